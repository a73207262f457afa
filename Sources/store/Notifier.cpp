/*
 * Keeps the on/off switch of each notification kind in the defaults and passes finished titles and
 * bodies to the injected effects. The constructor loads the switches into a list that the
 * announcing methods consult before they post. Switching a kind on suspends while permission is
 * asked for, so the object may be gone or the list changed when it resumes. The defaults are
 * written before the list, so a failed write leaves both as they were.
 */
#include "store/Notifier.h"

#include "platform/Localized.h"

#include "platform/Defaults.h"

#include <QCoreApplication>
#include <QLocale>
#include <QPointer>

#include <unicode/listformatter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace {

const QString lastDailyKey = QStringLiteral("lastDailyNotification");

QString text(const char *english) { return localized(english); }

icu::UnicodeString unicode(const QString &text)
{
    // The length is passed explicitly, so the text is copied whole even if it holds a null
    // character.
    return icu::UnicodeString(reinterpret_cast<const char16_t *>(text.utf16()), int32_t(text.size()));
}

} // namespace

const QList<Notifier::Kind> &Notifier::Kind::allCases()
{
    // This order is also the order of the enabled list, in the constructor and in set().
    static const QList<Kind> cases = {daily, updated};
    return cases;
}

QString Notifier::Kind::rawValue() const
{
    switch (m_case) {
    case daily: return QStringLiteral("notifyDaily");
    case updated: return QStringLiteral("notifyUpdated");
    }
    return {};
}

std::optional<Notifier::Kind> Notifier::Kind::fromRawValue(const QString &text)
{
    for (Kind kind : allCases()) {
        if (kind.rawValue() == text)
            return kind;
    }
    return std::nullopt;
}

Notifier::Notifier(Defaults &defaults, Effects effects, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_effects(std::move(effects))
{
    // A switch that was never stored compares unequal to true, so it starts off.
    for (Kind kind : Kind::allCases()) {
        if (defaults.boolean(kind.rawValue()) == true)
            m_enabled.append(kind);
    }
}

void Notifier::setDenied(bool denied)
{
    if (denied == m_isDenied)
        return;
    m_isDenied = denied;
    emit isDeniedChanged();
}

QCoro::Task<std::optional<QString>> Notifier::set(Kind kind, bool on)
{
    if (!on) {
        if (auto error = m_defaults.setBoolean(kind.rawValue(), false))
            co_return error;
        if (m_enabled.removeAll(kind) > 0)
            emit enabledChanged();
        co_return std::nullopt;
    }
    // Members may be touched after the wait only if this pointer is still set.
    QPointer<Notifier> self(this);
    bool granted = false;
    try {
        granted = co_await m_effects.authorize();
    } catch (...) {
        // An error while asking counts as refused.
    }
    if (!self)
        co_return std::nullopt;
    setDenied(!granted);
    if (!granted)
        co_return std::nullopt;
    if (auto error = m_defaults.setBoolean(kind.rawValue(), true))
        co_return error;
    // Another call for the same kind may have finished during the wait; adding it again would
    // duplicate the entry.
    if (m_enabled.contains(kind))
        co_return std::nullopt;
    // Rebuilt rather than appended to, which keeps the fixed order: with updated on, switching on
    // daily gives daily, updated.
    QList<Kind> enabled;
    for (Kind each : Kind::allCases()) {
        if (each == kind || m_enabled.contains(each))
            enabled.append(each);
    }
    m_enabled = enabled;
    emit enabledChanged();
    co_return std::nullopt;
}

QString Notifier::conjunction(const QStringList &items)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(QLocale().bcp47Name().toStdString(), status);
    if (U_FAILURE(status)) {
        locale = icu::Locale::getDefault();
        // ICU calls do nothing when handed a failed status, so it must be reset before the
        // formatter is created.
        status = U_ZERO_ERROR;
    }
    std::unique_ptr<icu::ListFormatter> formatter(
        icu::ListFormatter::createInstance(locale, ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, status));
    if (U_FAILURE(status) || !formatter)
        return items.join(QStringLiteral(", "));
    std::vector<icu::UnicodeString> strings;
    strings.reserve(items.size());
    for (const QString &item : items)
        strings.push_back(unicode(item));
    icu::UnicodeString result;
    formatter->format(strings.data(), int32_t(strings.size()), result, status);
    if (U_FAILURE(status))
        return items.join(QStringLiteral(", "));
    // The ICU buffer need not be null-terminated, hence the explicit length.
    return QString(reinterpret_cast<const QChar *>(result.getBuffer()), result.length());
}

void Notifier::announce(const QList<UpdatedTool> &updated)
{
    if (!isEnabled(Kind::updated) || updated.isEmpty())
        return;
    QString title;
    QString body;
    if (updated.size() == 1) {
        const UpdatedTool &tool = updated.first();
        title = text("%1 updated").arg(tool.name);
        // From 1.2 to 1.3 reads "1.2 → 1.3"; with one version known it stands alone, without an
        // arrow, and with none the body is empty.
        QStringList versions;
        if (tool.from)
            versions.append(*tool.from);
        if (tool.to)
            versions.append(*tool.to);
        body = versions.join(QStringLiteral(" → "));
    } else {
        title = text("%1 CLIs updated").arg(updated.size());
        QStringList names;
        for (const UpdatedTool &tool : updated)
            names.append(tool.name);
        body = conjunction(names);
    }
    m_effects.post(title, body);
}

void Notifier::remindDaily(qint64 updateCount, const QDateTime &now, const QTimeZone &calendar)
{
    if (updateCount <= 0 || !isEnabled(Kind::daily))
        return;
    // Hour and day are both taken in the given time zone. After a reminder at 23:50 on Monday the
    // next can come at 09:00 on Tuesday, as dates are compared and not elapsed hours.
    const QDateTime localNow = now.toTimeZone(calendar);
    if (localNow.time().hour() < 9)
        return;
    const auto last = m_defaults.date(lastDailyKey);
    if (last && last->toTimeZone(calendar).date() == localNow.date())
        return;
    // Stored first, so a reminder the desktop fails to show still counts.
    m_defaults.setDate(lastDailyKey, now);
    const QString title = updateCount == 1 ? text("1 CLI has an update") : text("%1 CLIs have updates").arg(updateCount);
    m_effects.post(title, text("Click the Vantik icon in the tray to see them."));
}
