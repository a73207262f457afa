/*
 * Works out when the next scheduled update falls, keeps the schedule and the last result in the
 * settings, and starts the update once its time has come. The polling loop calls runIfDue, which
 * looks for the first occurrence after m_since and compares it with the present. m_since ties the
 * parts together: it moves to now when the schedule changes and when a run starts, so an
 * occurrence already dealt with is not found again. Stored JSON is parsed strictly, and a schedule
 * that does not parse leaves the default in place.
 */
#include "store/AutoUpdate.h"

#include "platform/Defaults.h"
#include "platform/Pause.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

const QString scheduleKey = QStringLiteral("autoUpdateSchedule");
const QString lastRunKey = QStringLiteral("autoUpdateLastRun");
const QString sinceKey = QStringLiteral("autoUpdateSince");

// 1 January 2001 00:00:00 UTC, the reference of stored dates.
constexpr qint64 referenceMSecs = 978'307'200'000;

QDateTime utc(qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC); }

// Qt counts Monday = 1 ... Sunday = 7, the schedule Sunday = 1 ... Saturday = 7.
int scheduleWeekday(const QDate &date) { return date.dayOfWeek() % 7 + 1; }

// The first instant at which the zone's clock shows `time` on `date`; when
// the clock skips that time, the moment it lands after the gap.
QDateTime firstInstant(const QDate &date, const QTime &time, const QTimeZone &zone)
{
    // The wall-clock time is read as if it were UTC; subtracting a zone offset from it then gives
    // a real instant.
    const qint64 local = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
    // The offsets in force on either side of that day cover any change on it.
    constexpr qint64 margin = 36LL * 3600 * 1000;
    const int before = zone.offsetFromUtc(utc(local - margin));
    const int after = zone.offsetFromUtc(utc(local + margin));
    std::optional<qint64> first;
    for (int offset : {before, after}) {
        const qint64 instant = local - offset * 1000LL;
        // An offset counts only if it is in force at the instant it yields. When clocks go back
        // from +2 to +1 at 01:00 UTC, 02:30 fits both 00:30 UTC and 01:30 UTC, and the earlier one
        // is kept.
        if (zone.offsetFromUtc(utc(instant)) == offset && (!first || instant < *first))
            first = instant;
    }
    if (first)
        return utc(*first);
    // Neither offset fits, so the time lies in a gap. When clocks go from +1 to +2 at 01:00 UTC,
    // 02:30 less the larger offset is 00:30 UTC; the next transition after that is 01:00 UTC,
    // which the clock shows as 03:00.
    const QTimeZone::OffsetData transition = zone.nextTransition(utc(local - std::max(before, after) * 1000LL));
    return transition.atUtc;
}

std::optional<int> integer(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // JSON numbers are doubles: 3.0 passes, 3.5 does not. The range is checked before the
    // conversion because converting a double that int cannot hold is undefined.
    if (number != std::floor(number) || number < INT_MIN || number > INT_MAX)
        return std::nullopt;
    return int(number);
}

std::optional<QJsonObject> object(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

const QList<Schedule::Frequency> &Schedule::Frequency::allCases()
{
    static const QList<Frequency> cases = {never, daily, weekly, monthly};
    return cases;
}

QString Schedule::Frequency::rawValue() const
{
    switch (m_case) {
    case never: return QStringLiteral("never");
    case daily: return QStringLiteral("daily");
    case weekly: return QStringLiteral("weekly");
    case monthly: return QStringLiteral("monthly");
    }
    return {};
}

std::optional<Schedule::Frequency> Schedule::Frequency::fromRawValue(const QString &text)
{
    for (Frequency frequency : allCases()) {
        if (frequency.rawValue() == text)
            return frequency;
    }
    return std::nullopt;
}

// Walks day by day from the date `after` has in the given zone and takes the first matching day
// whose instant is later. Months without the wanted day are passed over: monthly on the 31st, the
// run after 31 March is 31 May.
std::optional<QDateTime> Schedule::next(const QDateTime &after, const QTimeZone &calendar) const
{
    if (frequency == Frequency::never || !after.isValid())
        return std::nullopt;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return std::nullopt;
    if (frequency == Frequency::weekly && (weekday < 1 || weekday > 7))
        return std::nullopt;
    if (frequency == Frequency::monthly && (day < 1 || day > 31))
        return std::nullopt;
    const QTime time(hour, minute);
    QDate date = after.toTimeZone(calendar).date();
    // A month day up to 31 recurs within two months; a year is ample.
    for (int i = 0; i < 400; ++i, date = date.addDays(1)) {
        if (frequency == Frequency::weekly && scheduleWeekday(date) != weekday)
            continue;
        if (frequency == Frequency::monthly && date.day() != day)
            continue;
        const QDateTime candidate = firstInstant(date, time, calendar);
        // On the first day the time may be past already, or equal to `after`; the search then goes
        // on to the next matching day.
        if (candidate.isValid() && candidate > after)
            return candidate.toTimeZone(calendar);
    }
    return std::nullopt;
}

QByteArray Schedule::toJson() const
{
    const QJsonObject object{
        {"frequency", frequency.rawValue()}, {"hour", hour}, {"minute", minute}, {"weekday", weekday}, {"day", day},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Ranges are not checked here: an hour of 24 is read as it stands, and next() then gives no
// occurrence for it.
std::optional<Schedule> Schedule::fromJson(const QByteArray &json)
{
    const auto value = object(json);
    if (!value)
        return std::nullopt;
    const QJsonValue frequencyValue = value->value("frequency");
    const auto frequency = frequencyValue.isString() ? Frequency::fromRawValue(frequencyValue.toString()) : std::nullopt;
    const auto hour = integer(*value, "hour");
    const auto minute = integer(*value, "minute");
    const auto weekday = integer(*value, "weekday");
    const auto day = integer(*value, "day");
    if (!frequency || !hour || !minute || !weekday || !day)
        return std::nullopt;
    return Schedule{.frequency = *frequency, .hour = *hour, .minute = *minute, .weekday = *weekday, .day = *day};
}

QByteArray AutoUpdate::Outcome::toJson(const std::optional<Outcome> &outcome)
{
    // This is not a JSON object, so fromJson reads it back as no outcome.
    if (!outcome)
        return QByteArrayLiteral("null");
    const QJsonObject object{
        {"date", double(outcome->date.toMSecsSinceEpoch() - referenceMSecs) / 1000.0},
        {"updated", outcome->updated},
        {"failed", outcome->failed},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<AutoUpdate::Outcome> AutoUpdate::Outcome::fromJson(const QByteArray &json)
{
    const auto value = object(json);
    if (!value)
        return std::nullopt;
    const QJsonValue date = value->value("date");
    const auto updated = integer(*value, "updated");
    const auto failed = integer(*value, "failed");
    if (!date.isDouble() || !std::isfinite(date.toDouble()) || !updated || !failed)
        return std::nullopt;
    // Seconds held as a double can come back slightly off, hence the rounding to whole
    // milliseconds. The bound below also keeps the conversion and the sum within qint64.
    const double msecs = std::round(date.toDouble() * 1000.0);
    // Beyond this the date cannot be a real run's.
    if (std::fabs(msecs) > 1e16)
        return std::nullopt;
    return Outcome{.date = utc(qint64(msecs) + referenceMSecs), .updated = *updated, .failed = *failed};
}

AutoUpdate::AutoUpdate(Defaults &defaults, UpdateAll updateAll, Effects effects, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_updateAll(std::move(updateAll)), m_effects(std::move(effects))
{
    if (const auto data = defaults.data(scheduleKey)) {
        if (const auto schedule = Schedule::fromJson(*data))
            m_schedule = *schedule;
    }
    if (const auto data = defaults.data(lastRunKey))
        m_lastRun = Outcome::fromJson(*data);
    // With no stored mark, counting starts now, so occurrences before this start are not made up
    // for.
    m_since = defaults.date(sinceKey).value_or(QDateTime::currentDateTimeUtc());
}

std::optional<QString> AutoUpdate::setSchedule(const Schedule &schedule)
{
    if (schedule == m_schedule)
        return std::nullopt;
    if (auto error = m_defaults.setData(scheduleKey, schedule.toJson()))
        return error;
    // With the old mark, a change at 15:00 to daily at 03:00 could find this morning's 03:00 due
    // and start a run at once. Counted from now, the first run is tomorrow's.
    setSince(QDateTime::currentDateTimeUtc());
    m_schedule = schedule;
    emit scheduleChanged();
    return std::nullopt;
}

void AutoUpdate::setLastRun(const std::optional<Outcome> &outcome)
{
    m_defaults.setData(lastRunKey, Outcome::toJson(outcome));
    if (outcome == m_lastRun)
        return;
    m_lastRun = outcome;
    emit lastRunChanged();
}

void AutoUpdate::setRunning(bool running)
{
    if (running == m_isRunning)
        return;
    m_isRunning = running;
    emit isRunningChanged();
}

void AutoUpdate::setSince(const QDateTime &since)
{
    m_defaults.setDate(sinceKey, since);
    if (since == m_since)
        return;
    m_since = since;
    emit sinceChanged();
}

QCoro::Task<> AutoUpdate::runIfDue(QDateTime now)
{
    if (m_isRunning)
        co_return;
    const auto next = m_schedule.next(m_since, QTimeZone::systemTimeZone());
    if (!next || *next > now)
        co_return;
    // The mark moves before the run, so a run that fails is not repeated until the next
    // occurrence, and several missed ones become a single run. Daily at 03:00 with the mark on
    // Monday at 04:00, a check on Thursday at 09:00 runs once and the next is due on Friday.
    setSince(now);
    setRunning(true);
    // The update is awaited and this object may be destroyed meanwhile; members may be used
    // afterwards only while this pointer is set.
    QPointer<AutoUpdate> self(this);
    Outcome outcome;
    try {
        outcome = co_await m_updateAll();
    } catch (...) {
        // The function is not meant to fail; if it does, the next run may still start.
        if (self)
            self->setRunning(false);
        throw;
    }
    if (!self)
        co_return;
    setLastRun(outcome);
    setRunning(false);
}

QCoro::Task<> AutoUpdate::runOnSchedule(std::stop_token stop, std::chrono::milliseconds interval)
{
    QPointer<AutoUpdate> self(this);
    while (!stop.stop_requested() && self) {
        // Without a network the mark stays where it is, so a due run is kept and starts at the
        // first check that finds one.
        if (self->m_effects.networkAvailable())
            co_await self->runIfDue(QDateTime::currentDateTimeUtc());
        // Tested again after the run because pause needs a living object. A stop request does not
        // interrupt a run; it is noticed here or after the pause.
        if (stop.stop_requested() || !self)
            break;
        co_await pause(*self, interval);
    }
}
