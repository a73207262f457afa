/*
 * Tests Notifier against a settings file in a temporary directory and a permission prompt and
 * notification sink made of lambdas. Most tests build a Fixture, store switches in its defaults,
 * create a notifier from it and then compare the posted texts, the stored keys and the number of
 * permission requests. Switches are stored before the notifier is made, and the fixture has to
 * outlive it because the effects point back into the fixture. Times and zones are passed in, so no
 * test depends on the real clock.
 */
#include "store/Notifier.h"

#include "platform/Defaults.h"
#include "support/Support.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Equality lets whole lists of notifications be compared at once; the stream operator makes a
// failed comparison print readable text.
struct Posted {
    QString title;
    QString body;
    friend bool operator==(const Posted &, const Posted &) = default;
    friend std::ostream &operator<<(std::ostream &out, const Posted &p)
    {
        return out << '"' << p.title.toStdString() << "\" / \"" << p.body.toStdString() << '"';
    }
};

// The order of members matters: defaults takes its path from dir, so dir must be constructed
// before it and destroyed after it.
struct Fixture {
    QTemporaryDir dir;
    Defaults defaults{dir.filePath("defaults.ini")};
    QList<Posted> posted;
    bool grant = true;
    int asked = 0;

    // Can be called repeatedly: each notifier shares the same defaults, post list and counters.
    // The lambdas hold this, so the fixture must stay where it is while a notifier is in use.
    Notifier make()
    {
        Notifier::Effects effects;
        effects.authorize = [this]() -> QCoro::Task<bool> {
            // Counter and answer are both handled when the request runs, so a test can flip grant
            // between two calls on the same notifier.
            ++asked;
            co_return grant;
        };
        effects.post = [this](const QString &title, const QString &body) { posted.append({title, body}); };
        return Notifier(defaults, effects);
    }
};

// Finishes the whole switch change before returning, so the next line of a test can check its
// result. The inner lambda takes parameters instead of captures because a coroutine keeps its
// parameters in its own frame, while captures stay in the closure object.
void set(Notifier &notifier, Notifier::Kind kind, bool on)
{
    ::Test::run([](Notifier &notifier, Notifier::Kind kind, bool on) -> QCoro::Task<bool> {
        co_await notifier.set(kind, on);
        co_return true;
    }(notifier, kind, on));
}

// A moment in January 2026, when Berlin is one hour ahead of UTC: berlin(10, 9, 0) is 08:00 UTC on
// the 10th.
QDateTime berlin(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 1, day), QTime(hour, minute), QTimeZone("Europe/Berlin"));
}

TEST(Notifier, SwitchesAreReadFromTheDefaults)
{
    using Kind = Notifier::Kind;
    struct Case {
        const char *name;
        std::function<void(Defaults &)> store;
        QList<Kind> expected;
    };
    // Only a stored Boolean true turns a kind on; a missing key, false and the text "true" all
    // leave it off. The second case stores updated first and still expects daily first, so the
    // result follows the order of kinds, not of storing.
    const Case cases[] = {
        {"nothing stored", [](Defaults &) {}, {}},
        {"both on, stored in reverse order", [](Defaults &d) {
             d.setBoolean("notifyUpdated", true);
             d.setBoolean("notifyDaily", true);
         }, {Kind::daily, Kind::updated}},
        {"one off", [](Defaults &d) {
             d.setBoolean("notifyDaily", false);
             d.setBoolean("notifyUpdated", true);
         }, {Kind::updated}},
        {"a text is not a switch", [](Defaults &d) { d.setString("notifyDaily", "true"); }, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        c.store(f.defaults);
        Notifier notifier = f.make();
        EXPECT_EQ(notifier.enabled(), c.expected);
        EXPECT_FALSE(notifier.isDenied());
    }
    // The raw values are the keys in the settings file. After a rename, switches stored under the
    // old key would no longer be found.
    EXPECT_EQ(Kind(Kind::daily).rawValue(), "notifyDaily");
    EXPECT_EQ(Kind(Kind::updated).rawValue(), "notifyUpdated");
}

TEST(Notifier, SwitchingOnAsksForPermissionEveryTime)
{
    using Kind = Notifier::Kind;
    Fixture f;
    Notifier notifier = f.make();
    QSignalSpy enabled(&notifier, &Notifier::enabledChanged);
    QSignalSpy denied(&notifier, &Notifier::isDeniedChanged);

    set(notifier, Kind::updated, true);
    EXPECT_EQ(notifier.enabled(), QList<Kind>{Kind::updated});
    EXPECT_EQ(f.defaults.boolean("notifyUpdated"), true);
    set(notifier, Kind::updated, true);
    // The second request asks again although the kind is already on, but the list of enabled kinds
    // doesn't change, hence one signal for two calls.
    EXPECT_EQ(f.asked, 2);
    EXPECT_EQ(enabled.count(), 1);
    EXPECT_EQ(denied.count(), 0);

    f.grant = false;
    set(notifier, Kind::daily, true);
    EXPECT_EQ(f.asked, 3);
    EXPECT_TRUE(notifier.isDenied());
    EXPECT_EQ(notifier.enabled(), QList<Kind>{Kind::updated});
    // A refusal writes nothing, not even false, and leaves the kind that was already on untouched.
    EXPECT_FALSE(f.defaults.contains("notifyDaily"));
    EXPECT_EQ(denied.count(), 1);

    f.grant = true;
    set(notifier, Kind::daily, true);
    EXPECT_FALSE(notifier.isDenied());
    EXPECT_EQ(notifier.enabled(), (QList<Kind>{Kind::daily, Kind::updated}));
    EXPECT_EQ(f.defaults.boolean("notifyDaily"), true);
    // One signal for becoming denied and one for the later grant that lifts it.
    EXPECT_EQ(denied.count(), 2);
    EXPECT_EQ(enabled.count(), 2);
}

TEST(Notifier, AnErrorWhileAskingCountsAsRefused)
{
    QTemporaryDir dir;
    Defaults defaults(dir.filePath("defaults.ini"));
    Notifier::Effects effects;
    // The co_return after the throw is never reached, but it makes the lambda a coroutine. The
    // exception is then kept in the task and appears when the task is awaited, not when authorize
    // is called.
    effects.authorize = []() -> QCoro::Task<bool> { throw std::runtime_error("no answer"); co_return true; };
    effects.post = [](const QString &, const QString &) {};
    Notifier notifier(defaults, effects);
    set(notifier, Notifier::Kind::daily, true);
    EXPECT_TRUE(notifier.isDenied());
    EXPECT_TRUE(notifier.enabled().isEmpty());
    EXPECT_FALSE(defaults.contains("notifyDaily"));
}

TEST(Notifier, SwitchingOffNeverAsksAndStoresFalse)
{
    using Kind = Notifier::Kind;
    Fixture f;
    f.defaults.setBoolean("notifyUpdated", true);
    Notifier notifier = f.make();
    f.grant = false;
    set(notifier, Kind::daily, true);
    // The refusal is the starting state for the rest: it accounts for the single request counted
    // below and has to survive both switch-offs.
    ASSERT_TRUE(notifier.isDenied());

    set(notifier, Kind::daily, false); // never on
    // boolean gives an optional, so this demands a stored false; a missing key would not be equal
    // to it.
    EXPECT_EQ(f.defaults.boolean("notifyDaily"), false);
    set(notifier, Kind::updated, false);
    EXPECT_EQ(f.defaults.boolean("notifyUpdated"), false);
    EXPECT_TRUE(notifier.enabled().isEmpty());
    EXPECT_EQ(f.asked, 1);
    EXPECT_TRUE(notifier.isDenied());
}

TEST(Notifier, AnnounceTitlesAndBodies)
{
    // The default locale applies to the whole process and decides the list punctuation, here the
    // comma before "and" in "zx, ab, and jq".
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        const char *name;
        QList<UpdatedTool> tools;
        Posted expected;
    };
    // A single tool gives its name to the title and its versions to the body, with an arrow only
    // if both are known. Several tools give a count and the joined names, and their versions are
    // left out.
    const Case cases[] = {
        {"both versions", {{"ripgrep", "1.0", "1.1"}}, {"ripgrep updated", "1.0 → 1.1"}},
        {"no old version", {{"ripgrep", std::nullopt, "1.1"}}, {"ripgrep updated", "1.1"}},
        {"tool gone after the update", {{"ripgrep", "1.0", std::nullopt}}, {"ripgrep updated", "1.0"}},
        {"no versions", {{"ripgrep", std::nullopt, std::nullopt}}, {"ripgrep updated", ""}},
        {"two tools", {{"ripgrep", "1", "2"}, {"fd", "3", "4"}}, {"2 CLIs updated", "ripgrep and fd"}},
        {"three tools in the order given", {{"zx", {}, {}}, {"ab", {}, {}}, {"jq", {}, {}}}, {"3 CLIs updated", "zx, ab, and jq"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.defaults.setBoolean("notifyUpdated", true);
        Notifier notifier = f.make();
        notifier.announce(c.tools);
        EXPECT_EQ(f.posted, QList<Posted>{c.expected});
    }

    Fixture f;
    f.defaults.setBoolean("notifyDaily", true);
    Notifier notifier = f.make();
    notifier.announce({{"ripgrep", "1.0", "1.1"}}); // switched off
    f.defaults.setBoolean("notifyUpdated", true);
    Notifier on = f.make();
    // With the switch on, the empty list is the only reason left for posting nothing.
    on.announce({});
    EXPECT_TRUE(f.posted.isEmpty());
}

TEST(Notifier, ConjunctionFollowsTheCurrentLocale)
{
    const QStringList names{"ripgrep", "fd", "jq"};
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(Notifier::conjunction(names), "ripgrep, fd und jq");
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    EXPECT_EQ(Notifier::conjunction(names), "ripgrep, fd y jq");
    // British English drops the comma before "and" that American English sets, so the region
    // counts as well as the language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    EXPECT_EQ(Notifier::conjunction(names), "ripgrep, fd and jq");
}

TEST(Notifier, DailyReminderFrom9OncePerDay)
{
    const QTimeZone zone("Europe/Berlin");
    const QString body = "Click the Vantik icon in the tray to see them.";
    Fixture f;
    f.defaults.setBoolean("notifyDaily", true);
    Notifier notifier = f.make();

    notifier.remindDaily(2, berlin(10, 8, 59), zone);
    EXPECT_TRUE(f.posted.isEmpty());
    // Had this call stored the day, the reminder at the same minute two lines below would be
    // suppressed.
    notifier.remindDaily(0, berlin(10, 9, 0), zone); // nothing to tell, nothing stored
    EXPECT_FALSE(f.defaults.contains("lastDailyNotification"));
    notifier.remindDaily(2, berlin(10, 9, 0), zone);
    EXPECT_EQ(f.posted, (QList<Posted>{{"2 CLIs have updates", body}}));
    // The moment passed in is stored, not the time of the system clock.
    EXPECT_EQ(f.defaults.date("lastDailyNotification"), berlin(10, 9, 0));
    notifier.remindDaily(5, berlin(10, 23, 59), zone);
    // A new day alone isn't enough: at 08:30 the hour still holds the reminder back, and at 09:10
    // it goes out.
    notifier.remindDaily(5, berlin(11, 8, 30), zone);
    EXPECT_EQ(f.posted.size(), 1);
    notifier.remindDaily(1, berlin(11, 9, 10), zone);
    EXPECT_EQ(f.posted.last(), (Posted{"1 CLI has an update", body}));
    EXPECT_EQ(f.posted.size(), 2);

    // The calendar decides hour and day: 09:30 in Berlin is 08:30 in UTC.
    notifier.remindDaily(3, berlin(12, 9, 30), QTimeZone::utc());
    EXPECT_EQ(f.posted.size(), 2);
    // The same instant as in the call before; only the zone differs.
    notifier.remindDaily(3, berlin(12, 9, 30), zone);
    EXPECT_EQ(f.posted.size(), 3);
}

TEST(Notifier, DailyReminderNeedsItsSwitchAndIgnoresAWrongStoredDate)
{
    const QTimeZone zone("Europe/Berlin");
    Fixture f;
    f.defaults.setBoolean("notifyUpdated", true);
    // A date stored as text, on the same day as the calls below. If it were accepted as a date,
    // the reminder at 12:00 would count as already given.
    f.defaults.setString("lastDailyNotification", berlin(10, 10, 0).toString(Qt::ISODate));
    Notifier off = f.make();
    off.remindDaily(4, berlin(10, 12, 0), zone);
    EXPECT_TRUE(f.posted.isEmpty());

    f.defaults.setBoolean("notifyDaily", true);
    Notifier on = f.make();
    on.remindDaily(4, berlin(10, 12, 0), zone);
    EXPECT_EQ(f.posted.size(), 1);
    // The reminder replaces the unusable text with a real date.
    EXPECT_EQ(f.defaults.date("lastDailyNotification"), berlin(10, 12, 0));
}

} // namespace
