/*
 * Tests the arithmetic of schedules and the updater that runs by them. Schedule::next is checked
 * as a function of an instant and a time zone; AutoUpdate is then driven through runIfDue with
 * chosen times, on a Defaults file in a temporary folder and an update function that counts its
 * calls. What ties the runs together is `since`: the next run is computed from it, and both a run
 * and a changed schedule move it forward. The last two tests run the polling loop in real time.
 */
#include "store/AutoUpdate.h"

#include "platform/Defaults.h"
#include "support/Support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Test::run needs a result; this waits for a task without one.
void finish(QCoro::Task<> &&task)
{
    ::Test::run([](QCoro::Task<> task) -> QCoro::Task<bool> {
        // The task is a parameter of this coroutine, so it lives in the coroutine's frame for as
        // long as the wait lasts.
        co_await task;
        co_return true;
    }(std::move(task)));
}

// The text carries its own offset, so "2026-01-10T03:00:00+01:00" becomes 02:00 UTC and can be
// compared with an instant from another zone.
QDateTime utc(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC(); }

// A wall time in the machine's own zone, the one AutoUpdate plans in, so that 13:00 in a test
// means the same as hour 13 in a schedule.
QDateTime local(QDate date, QTime time) { return QDateTime(date, time, QTimeZone::systemTimeZone()); }

// The members are built in this order because each needs the one before: the folder, the file name
// in it, the Defaults on that file. updateAll captures `this`, so a Fixture has to stay in place
// and outlive an AutoUpdate that may still call it.
struct Fixture {
    QTemporaryDir dir;
    QString file = dir.filePath("defaults.ini");
    Defaults defaults{file};
    int calls = 0;
    // Handed out when the wait of updateAll is over, so a test can put another outcome here before
    // it starts a run.
    AutoUpdate::Outcome outcome{.date = utc("2026-01-15T12:05:00Z"), .updated = 3, .failed = 1};
    // Resolves after a short wait, so a run stays in progress for a while.
    AutoUpdate::UpdateAll updateAll = [this]() -> QCoro::Task<AutoUpdate::Outcome> {
        // Counted before the wait, so a run still in progress already shows in `calls`.
        ++calls;
        co_await QCoro::sleepFor(30ms);
        co_return AutoUpdate::Outcome(outcome); // QCoro moves from a plain lvalue
    };
};

// The next run is the first matching wall time strictly after the given instant. A time the spring
// change skips runs at the end of the gap: 02:30 in Berlin on 29 March becomes 03:00+02:00. A time
// that comes twice in autumn counts the first time only: at 02:45+02:00 on 25 October the second
// 02:30 is still to come, yet the next run is on the 26th.
TEST(Schedule, NextRunTable)
{
    const Schedule daily{.frequency = Schedule::Frequency::daily, .hour = 3, .minute = 0};
    // Takes the schedule by value, so `daily` and `weekly` stay unchanged for the other rows.
    const auto at = [](Schedule schedule, int hour, int minute) {
        schedule.hour = hour;
        schedule.minute = minute;
        return schedule;
    };
    // Weekdays count from 1 for Sunday, so 2 is Monday and 7 is Saturday.
    const Schedule weekly{.frequency = Schedule::Frequency::weekly, .hour = 3, .minute = 0, .weekday = 2};
    const auto weekday = [&](int day) {
        Schedule schedule = weekly;
        schedule.weekday = day;
        return schedule;
    };
    // A month that lacks the day is passed over, and the run does not move to its last day: the
    // 31st seen from 1 April gives 31 May.
    const auto monthly = [](int day, int hour = 3, int minute = 0) {
        return Schedule{.frequency = Schedule::Frequency::monthly, .hour = hour, .minute = minute, .day = day};
    };
    // Both times are written with the offset in force at that moment. Around a clock change the
    // offset alone tells the first 02:30 from the second.
    struct Case {
        const char *name;
        const char *zone;
        Schedule schedule;
        const char *after;
        const char *expected; // nullptr: no run
    };
    // In 2026 the clocks change in Berlin on 29 March and 25 October, in New York on 8 March and 1
    // November; the rows on those days cover the gaps and the repeated hours.
    const Case cases[] = {
        {"daily later today", "Europe/Berlin", daily, "2026-01-10T02:00:00+01:00", "2026-01-10T03:00:00+01:00"},
        {"daily exactly at the time goes to tomorrow", "Europe/Berlin", daily, "2026-01-10T03:00:00+01:00", "2026-01-11T03:00:00+01:00"},
        {"daily seconds after the time", "Europe/Berlin", daily, "2026-01-10T03:00:01+01:00", "2026-01-11T03:00:00+01:00"},
        {"daily keeps the wall time across spring forward", "Europe/Berlin", daily, "2026-03-28T04:00:00+01:00", "2026-03-29T03:00:00+02:00"},
        {"daily keeps the wall time across fall back", "Europe/Berlin", daily, "2026-10-24T04:00:00+02:00", "2026-10-25T03:00:00+01:00"},
        {"skipped time takes the end of the gap", "Europe/Berlin", at(daily, 2, 30), "2026-03-29T00:00:00+01:00", "2026-03-29T03:00:00+02:00"},
        {"after the gap goes to tomorrow", "Europe/Berlin", at(daily, 2, 30), "2026-03-29T03:00:00+02:00", "2026-03-30T02:30:00+02:00"},
        {"repeated time takes the first", "Europe/Berlin", at(daily, 2, 30), "2026-10-25T00:00:00+02:00", "2026-10-25T02:30:00+02:00"},
        {"between the repeats goes to tomorrow", "Europe/Berlin", at(daily, 2, 30), "2026-10-25T02:45:00+02:00", "2026-10-26T02:30:00+01:00"},
        {"New York skipped time", "America/New_York", at(daily, 2, 15), "2026-03-08T00:00:00-05:00", "2026-03-08T03:00:00-04:00"},
        {"New York repeated time", "America/New_York", at(daily, 1, 30), "2026-11-01T00:00:00-04:00", "2026-11-01T01:30:00-04:00"},
        {"New York second repeat skipped", "America/New_York", at(daily, 1, 30), "2026-11-01T01:10:00-05:00", "2026-11-02T01:30:00-05:00"},
        {"weekly Monday from a Thursday", "Europe/Berlin", weekly, "2026-01-08T12:00:00+01:00", "2026-01-12T03:00:00+01:00"},
        {"weekly Sunday", "Europe/Berlin", weekday(1), "2026-01-08T12:00:00+01:00", "2026-01-11T03:00:00+01:00"},
        {"weekly Saturday", "Europe/Berlin", weekday(7), "2026-01-08T12:00:00+01:00", "2026-01-10T03:00:00+01:00"},
        {"weekly on the day after the time", "Europe/Berlin", weekly, "2026-01-12T03:00:00+01:00", "2026-01-19T03:00:00+01:00"},
        {"weekly Sunday into the gap", "Europe/Berlin", at(weekday(1), 2, 30), "2026-03-23T00:00:00+01:00", "2026-03-29T03:00:00+02:00"},
        {"monthly next month", "Europe/Berlin", monthly(1), "2026-01-01T03:00:00+01:00", "2026-02-01T03:00:00+01:00"},
        {"monthly later this month", "Europe/Berlin", monthly(28), "2026-02-10T00:00:00+01:00", "2026-02-28T03:00:00+01:00"},
        {"monthly day into the gap", "Europe/Berlin", monthly(29, 2, 30), "2026-03-01T00:00:00+01:00", "2026-03-29T03:00:00+02:00"},
        {"monthly 31st skips a short month", "Europe/Berlin", monthly(31), "2026-04-01T00:00:00+02:00", "2026-05-31T03:00:00+02:00"},
        {"monthly 29th skips February", "Europe/Berlin", monthly(29), "2026-02-01T00:00:00+01:00", "2026-03-29T03:00:00+02:00"},
        {"never", "Europe/Berlin", Schedule{}, "2026-01-10T02:00:00+01:00", nullptr},
        {"hour out of range", "Europe/Berlin", at(daily, 24, 0), "2026-01-10T02:00:00+01:00", nullptr},
        {"weekday out of range", "Europe/Berlin", weekday(8), "2026-01-10T02:00:00+01:00", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QTimeZone zone(c.zone);
        // Without this zone's data on the machine the rows would mean nothing, so the test stops
        // here instead of reporting wrong instants.
        ASSERT_TRUE(zone.isValid());
        // The instant goes in as UTC, so next() itself has to convert it to the zone's wall time.
        const auto next = c.schedule.next(utc(c.after), zone);
        // The frequency `never`, hour 24 and weekday 8 give no run at all; a value out of range is
        // not wrapped round to a valid one.
        if (!c.expected) {
            EXPECT_FALSE(next);
            continue;
        }
        ASSERT_TRUE(next);
        EXPECT_EQ(next->toUTC(), utc(c.expected)) << next->toString(Qt::ISODate).toStdString();
    }
}

// The raw values are the words in the stored JSON, so another spelling would make saved schedules
// unreadable. Matching is exact: "Weekly" is no frequency.
TEST(Schedule, FrequencyRawValuesInOrder)
{
    QStringList raw;
    for (auto frequency : Schedule::Frequency::allCases())
        raw.append(frequency.rawValue());
    EXPECT_EQ(raw, (QStringList{"never", "daily", "weekly", "monthly"}));
    EXPECT_EQ(Schedule::Frequency::fromRawValue("weekly"), Schedule::Frequency::weekly);
    EXPECT_FALSE(Schedule::Frequency::fromRawValue("Weekly"));
}

// Without a stored `since` the object counts from its own start, so a time already past today is
// not caught up. Started at 14:20:35 with a schedule for 14:20, it does nothing now or tomorrow at
// 14:19 and runs tomorrow at 14:20.
TEST(AutoUpdate, FreshInstallationRunsFirstTomorrowAtAPastHour)
{
    Fixture f;
    const QDateTime localNow = QDateTime::currentDateTime().toTimeZone(QTimeZone::systemTimeZone());
    // The current minute has begun, so its time is already past today.
    const Schedule schedule{.frequency = Schedule::Frequency::daily, .hour = localNow.time().hour(), .minute = localNow.time().minute()};
    f.defaults.setData("autoUpdateSchedule", schedule.toJson());
    AutoUpdate autoUpdate(f.defaults, f.updateAll, {.networkAvailable = [] { return true; }});
    // Building the object does not write the starting time it took for itself.
    EXPECT_FALSE(f.defaults.contains("autoUpdateSince"));
    ASSERT_EQ(autoUpdate.schedule(), schedule);

    const QDateTime tomorrow = local(localNow.date().addDays(1), QTime(schedule.hour, schedule.minute));
    finish(autoUpdate.runIfDue(QDateTime::currentDateTimeUtc()));
    finish(autoUpdate.runIfDue(tomorrow.addSecs(-60)));
    EXPECT_EQ(f.calls, 0);
    finish(autoUpdate.runIfDue(tomorrow));
    EXPECT_EQ(f.calls, 1);
    // The new `since` is the time passed to runIfDue, not the time on the clock.
    EXPECT_EQ(autoUpdate.since(), tomorrow);
}

TEST(AutoUpdate, WeeklyCatchUpRunsOnceAndMovesSince)
{
    Fixture f;
    const Schedule weekly{.frequency = Schedule::Frequency::weekly, .hour = 3, .minute = 0, .weekday = 2};
    const QDateTime now = local(QDate(2026, 1, 15), QTime(12, 0)); // a Thursday
    f.defaults.setData("autoUpdateSchedule", weekly.toJson());
    // Ten days back is Monday 5 January at 12:00, nine hours after that day's run.
    f.defaults.setDate("autoUpdateSince", now.addDays(-10));
    AutoUpdate autoUpdate(f.defaults, f.updateAll);
    QSignalSpy running(&autoUpdate, &AutoUpdate::isRunningChanged);
    QSignalSpy lastRun(&autoUpdate, &AutoUpdate::lastRunChanged);

    // Two occurrences were missed (the 5th had passed at `since`, the 12th); one run catches up.
    auto first = autoUpdate.runIfDue(now);
    // The task starts at the call and goes on to its first wait, so the flag is set before
    // anything awaits it.
    EXPECT_TRUE(autoUpdate.isRunning());
    // `since` moves when the run starts, not when it ends. A later check therefore counts from 15
    // January and finds nothing due before Monday the 19th.
    EXPECT_EQ(autoUpdate.since(), now);
    finish(autoUpdate.runIfDue(now.addSecs(5))); // a second caller while it runs
    EXPECT_EQ(f.calls, 1);
    finish(std::move(first));
    EXPECT_FALSE(autoUpdate.isRunning());
    // Once to true and once to false; the call that came during the run adds no signal.
    EXPECT_EQ(running.count(), 2);
    EXPECT_EQ(lastRun.count(), 1);
    EXPECT_EQ(autoUpdate.lastRun(), f.outcome);

    finish(autoUpdate.runIfDue(now.addSecs(30)));
    EXPECT_EQ(f.calls, 1);
    EXPECT_EQ(weekly.next(autoUpdate.since(), QTimeZone::systemTimeZone()), local(QDate(2026, 1, 19), QTime(3, 0)));
    // Both results are in the defaults as well, where a new object picks them up.
    EXPECT_EQ(f.defaults.date("autoUpdateSince"), now);
    EXPECT_EQ(AutoUpdate::Outcome::fromJson(*f.defaults.data("autoUpdateLastRun")), f.outcome);
}

// The default schedule does not run even with `since` five years back. A daily run at 13:00 is not
// due at 12:59:59 and is due at 13:00:00, so the limit itself counts.
TEST(AutoUpdate, NothingRunsWhenNeverOrNotDue)
{
    Fixture f;
    const QDateTime now = local(QDate(2026, 1, 15), QTime(12, 0));
    f.defaults.setDate("autoUpdateSince", now.addYears(-5));
    {
        // Gone before the daily schedule is stored, so the object below is built from the new
        // values.
        AutoUpdate never(f.defaults, f.updateAll);
        finish(never.runIfDue(now));
    }
    const Schedule daily{.frequency = Schedule::Frequency::daily, .hour = 13, .minute = 0};
    f.defaults.setData("autoUpdateSchedule", daily.toJson());
    f.defaults.setDate("autoUpdateSince", now.addSecs(-3600)); // 11:00, next run 13:00
    AutoUpdate autoUpdate(f.defaults, f.updateAll);
    finish(autoUpdate.runIfDue(now));
    finish(autoUpdate.runIfDue(local(QDate(2026, 1, 15), QTime(12, 59, 59))));
    EXPECT_EQ(f.calls, 0);
    // Checks that find nothing due neither move `since` nor record a last run.
    EXPECT_EQ(autoUpdate.since(), now.addSecs(-3600));
    EXPECT_FALSE(autoUpdate.lastRun());
    finish(autoUpdate.runIfDue(local(QDate(2026, 1, 15), QTime(13, 0))));
    EXPECT_EQ(f.calls, 1);
}

// A new schedule counts from the moment it is set, so times missed under the old one are not
// caught up. Setting an equal schedule does nothing.
TEST(AutoUpdate, ChangingTheScheduleMovesSinceAndPersists)
{
    Fixture f;
    const QDateTime old = utc("2026-01-01T00:00:00Z");
    f.defaults.setDate("autoUpdateSince", old);
    const Schedule monthly{.frequency = Schedule::Frequency::monthly, .hour = 4, .minute = 30, .weekday = 5, .day = 12};
    // `since` will come from the clock, so it can only be held between two readings taken before
    // and after.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    {
        AutoUpdate autoUpdate(f.defaults, f.updateAll);
        QSignalSpy schedule(&autoUpdate, &AutoUpdate::scheduleChanged);
        QSignalSpy since(&autoUpdate, &AutoUpdate::sinceChanged);

        autoUpdate.setSchedule(Schedule{}); // equal to the default
        // An equal value sends no signal, keeps `since` and writes nothing, not even the default
        // schedule.
        EXPECT_EQ(schedule.count(), 0);
        EXPECT_EQ(autoUpdate.since(), old);
        EXPECT_FALSE(f.defaults.contains("autoUpdateSchedule"));

        autoUpdate.setSchedule(monthly);
        EXPECT_EQ(schedule.count(), 1);
        EXPECT_EQ(since.count(), 1);
        EXPECT_GE(autoUpdate.since(), before);
        EXPECT_LE(autoUpdate.since(), QDateTime::currentDateTimeUtc());
        autoUpdate.setSchedule(monthly);
        EXPECT_EQ(schedule.count(), 1);
    }
    const QJsonObject stored = QJsonDocument::fromJson(*f.defaults.data("autoUpdateSchedule")).object();
    // All five fields are written, the weekday of this monthly schedule too. Reading needs them
    // all: with one missing, the stored schedule is dropped for the default.
    EXPECT_EQ(stored, (QJsonObject{{"frequency", "monthly"}, {"hour", 4}, {"minute", 30}, {"weekday", 5}, {"day", 12}}));
    // The values have to be in the file before a second Defaults opens it.
    f.defaults.sync();

    Defaults reread(f.file);
    AutoUpdate again(reread, f.updateAll);
    EXPECT_EQ(again.schedule(), monthly);
    EXPECT_GE(again.since(), before);
    EXPECT_FALSE(again.lastRun());
}

// The date is stored as seconds since the start of 2001 in UTC, with the fraction kept:
// 00:01:40.250 on that day is 60 + 40 + 0.25 = 100.25.
TEST(AutoUpdate, LastRunIsStoredAsSecondsSince2001)
{
    Fixture f;
    f.outcome = {.date = utc("2001-01-01T00:01:40.250Z"), .updated = 2, .failed = 0};
    f.defaults.setData("autoUpdateSchedule", Schedule{.frequency = Schedule::Frequency::daily}.toJson());
    f.defaults.setDate("autoUpdateSince", utc("2000-12-30T00:00:00Z"));
    {
        AutoUpdate autoUpdate(f.defaults, f.updateAll);
        // This time makes the run due, but the date stored below is the one in the outcome.
        finish(autoUpdate.runIfDue(utc("2026-01-01T00:00:00Z")));
    }
    const QJsonObject stored = QJsonDocument::fromJson(*f.defaults.data("autoUpdateLastRun")).object();
    EXPECT_EQ(stored, (QJsonObject{{"date", 100.25}, {"updated", 2}, {"failed", 0}}));
    f.defaults.sync();
    Defaults reread(f.file);
    AutoUpdate again(reread, f.updateAll);
    EXPECT_EQ(again.lastRun(), f.outcome);
    // Having no outcome is written as JSON null, and null reads back as no outcome.
    EXPECT_EQ(AutoUpdate::Outcome::toJson(std::nullopt), "null");
    EXPECT_FALSE(AutoUpdate::Outcome::fromJson("null"));
}

// The values are present but of no use: the wrong kind of entry, broken JSON, a missing key or a
// field of the wrong type. One bad field discards the whole value, so the schedule becomes the
// default, the last run none and `since` the present.
TEST(AutoUpdate, WrongShapedValuesFallBackToDefaults)
{
    struct Case {
        const char *name;
        std::function<void(Defaults &)> store;
    };
    const Case cases[] = {
        {"a text instead of data", [](Defaults &d) {
             // The JSON itself is well formed; it fails because it is stored as text and not as
             // data.
             d.setString("autoUpdateSchedule", R"({"frequency":"daily","hour":1,"minute":2,"weekday":3,"day":4})");
             d.setString("autoUpdateLastRun", R"({"date":1,"updated":1,"failed":1})");
             d.setString("autoUpdateSince", "2026-01-01T00:00:00Z");
         }},
        {"not JSON", [](Defaults &d) {
             d.setData("autoUpdateSchedule", "{frequency");
             d.setData("autoUpdateLastRun", "\x01\x02");
             d.setInteger("autoUpdateSince", 12);
         }},
        {"a key missing", [](Defaults &d) {
             d.setData("autoUpdateSchedule", R"({"frequency":"daily","hour":1,"minute":2,"weekday":3})");
             d.setData("autoUpdateLastRun", R"({"date":1,"updated":1})");
         }},
        {"unknown frequency and wrong types", [](Defaults &d) {
             d.setData("autoUpdateSchedule", R"({"frequency":"hourly","hour":1,"minute":2,"weekday":3,"day":4})");
             d.setData("autoUpdateLastRun", R"({"date":"2026-01-01","updated":1,"failed":1})");
         }},
        {"a number as text and a fraction", [](Defaults &d) {
             // Numbers are not coerced: the text "1" is no hour, and 1.5 is not rounded to a
             // count.
             d.setData("autoUpdateSchedule", R"({"frequency":"daily","hour":"1","minute":2,"weekday":3,"day":4})");
             d.setData("autoUpdateLastRun", R"({"date":1,"updated":1.5,"failed":1})");
         }},
        {"an array", [](Defaults &d) {
             d.setData("autoUpdateSchedule", R"(["daily",1,2,3,4])");
             d.setData("autoUpdateLastRun", "[]");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        Defaults defaults(dir.filePath("defaults.ini"));
        c.store(defaults);
        // Reads the schedule both as text and as data, so a write in either form would show in the
        // comparison.
        const auto stored = [&] { return QStringList{defaults.string("autoUpdateSchedule").value_or(""), QString::fromLatin1(defaults.data("autoUpdateSchedule").value_or(""))}; };
        const QStringList before = stored();
        const QDateTime start = QDateTime::currentDateTimeUtc();
        AutoUpdate autoUpdate(defaults, [] () -> QCoro::Task<AutoUpdate::Outcome> { co_return {}; });
        EXPECT_EQ(autoUpdate.schedule(), Schedule{});
        EXPECT_FALSE(autoUpdate.lastRun());
        EXPECT_GE(autoUpdate.since(), start);
        EXPECT_LE(autoUpdate.since(), QDateTime::currentDateTimeUtc());
        EXPECT_EQ(stored(), before); // the fallback is not written back
        // The present time taken for `since` is not stored either.
        EXPECT_FALSE(defaults.date("autoUpdateSince"));
    }
}

// A run is overdue while the network is away: the loop has to ask again at each interval and start
// the update once the answer is yes.
TEST(AutoUpdate, LoopWaitsForTheNetwork)
{
    Fixture f;
    f.defaults.setData("autoUpdateSchedule", Schedule{.frequency = Schedule::Frequency::daily}.toJson());
    // Two days back hold at least one daily time, whatever the hour at which the test runs.
    f.defaults.setDate("autoUpdateSince", QDateTime::currentDateTimeUtc().addDays(-2));
    bool online = false;
    int checks = 0;
    AutoUpdate autoUpdate(f.defaults, f.updateAll, {.networkAvailable = [&] {
                              ++checks;
                              return online;
                          }});
    std::stop_source stop;
    // At 20 ms an interval, several checks fit into the first 150 ms, while `calls` has to stay at
    // 0.
    auto loop = autoUpdate.runOnSchedule(stop.get_token(), 20ms);
    // The lambda is a temporary that lives to the end of this whole expression. finish waits
    // inside it, so the captures stay valid while the coroutine is suspended.
    finish([&]() -> QCoro::Task<> {
        co_await QCoro::sleepFor(150ms);
        EXPECT_EQ(f.calls, 0);
        EXPECT_GT(checks, 2);
        online = true;
        // Long enough for the next check and the 30 ms update, and for further checks that must
        // not start a second one.
        co_await QCoro::sleepFor(150ms);
        EXPECT_EQ(f.calls, 1);
        stop.request_stop();
    }());
    // The loop task has to finish because of the stop request, since nothing else here ends it.
    finish(std::move(loop));
    EXPECT_EQ(f.calls, 1);
    EXPECT_EQ(autoUpdate.lastRun(), f.outcome);
}

TEST(AutoUpdate, LoopEndsWithItsObject)
{
    Fixture f;
    auto autoUpdate = std::make_unique<AutoUpdate>(f.defaults, f.updateAll,
                                                   AutoUpdate::Effects{.networkAvailable = [] { return false; }});
    // A default stop token can never ask for a stop, so only the end of the object can end this
    // loop.
    auto loop = autoUpdate->runOnSchedule({}, std::chrono::hours(1));
    EXPECT_FALSE(loop.isReady());
    // Gone with the application: the loop does not wait out its hour.
    autoUpdate.reset();
    // No event loop runs between the reset and this line, so the destructor itself has to finish
    // the waiting task.
    EXPECT_TRUE(loop.isReady());
}

} // namespace
