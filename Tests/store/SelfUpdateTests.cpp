/*
 * Drives SelfUpdate through checking, preparing, waiting and relaunching with fake effects, so
 * nothing is downloaded or replaced. Rig scripts the answers of the feed, the preparation, the
 * relaunch and the two tests for a quiet moment, and records each call. An automatic update waits
 * until the store is idle and no window is open, whereas a requested one waits for the store only.
 * Much of the checking concerns what remains afterwards: the phase, the failure text, the
 * discarded copy and the relaunchedByUpdate marker. The rig must outlive the object it makes,
 * which is why the tests declare it first.
 */
#include "store/SelfUpdate.h"

#include "platform/Defaults.h"
#include "platform/Error.h"
#include "support/Support.h"

#include <QTimer>

#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using Phase = SelfUpdate::Phase;

// Serves both as the thrown error and as the expected failure, which shows that the text reaches
// the user unchanged.
const QString signatureText = "The download isn’t signed by Vantik’s developer, so it wasn’t installed.";

// Fake selfUpdateEffects that record what they were asked; the installation's
// phases are recorded as they change.
struct Rig {
    ::Test::TempHome home;
    Defaults defaults{home.at("defaults.ini")};

    // The version offered and the oldest system it runs on; without a value the fetch throws, as
    // if the feed had failed.
    std::optional<AppInstaller::Release> release = AppInstaller::Release{"2.0.0", "14.0.0"};
    int fetches = 0;
    QStringList prepared;
    std::optional<QString> prepareFailure; // thrown once, then cleared
    QStringList relaunched;
    // The marker as it stood when relaunch was called, with no value for a missing key. A later
    // look at the defaults couldn't tell, since a failed relaunch removes the marker again.
    QList<std::optional<bool>> markerAtRelaunch;
    // Stays set, unlike prepareFailure, so every relaunch of this rig would fail.
    std::optional<QString> relaunchFailure;
    QStringList discarded;
    // Raised on every call, so the counts show how often, and whether at all, each condition was
    // asked.
    int busyTests = 0, windowTests = 0;
    std::function<bool(int)> busy = [](int) { return false; }; // by test number, from 1
    std::function<bool(int)> window = [](int) { return false; };
    bool network = true;
    QList<Phase> phases;

    // The defaults describe a supported copy of 1.0.0 on system 14.5.0, for which the rig's
    // release 2.0.0 is a usable update.
    std::unique_ptr<SelfUpdate> make(bool supported = true, QString current = "1.0.0", QString system = "14.5.0")
    {
        SelfUpdate::Effects selfUpdateEffects;
        selfUpdateEffects.fetch = [this]() -> QCoro::Task<AppInstaller::Release> {
            ++fetches;
            // Suspends the task, so callers meet a fetch that really finishes later, not within
            // the call.
            co_await QCoro::sleepFor(1ms);
            if (!release)
                throw URLError(URLError::badServerResponse);
            co_return AppInstaller::Release(*release);
        };
        selfUpdateEffects.prepare = [this](QString version) -> QCoro::Task<QString> {
            prepared.append(version);
            co_await QCoro::sleepFor(5ms);
            // The exchange clears the failure before throwing, so a second attempt succeeds
            // without any change by the test.
            if (auto failure = std::exchange(prepareFailure, std::nullopt))
                throw ShellError(*failure);
            // Only a path is handed on; no such application is created, as the other effects just
            // record it.
            co_return home.at("Applications/.work/Vantik.app");
        };
        selfUpdateEffects.relaunch = [this](QString copy) -> QCoro::Task<> {
            relaunched.append(copy);
            markerAtRelaunch.append(defaults.boolean("relaunchedByUpdate"));
            co_await QCoro::sleepFor(1ms);
            if (relaunchFailure)
                throw FileError(*relaunchFailure);
        };
        selfUpdateEffects.discard = [this](QString copy) { discarded.append(copy); };
        selfUpdateEffects.hasOpenWindow = [this] { return window(++windowTests); };
        selfUpdateEffects.networkAvailable = [this] { return network; };
        auto update = std::make_unique<SelfUpdate>(
            current, system, supported, defaults, [this] { return busy(++busyTests); }, 10ms, selfUpdateEffects);
        // Connected after construction, so phases holds changes only and not the initial idle. The
        // lambda takes the raw pointer because the local unique_ptr ends with this function; with
        // the object itself as context, the connection ends when the object does.
        QObject::connect(update.get(), &SelfUpdate::phaseChanged, update.get(),
                         [this, u = update.get()] { phases.append(u->phase()); });
        return update;
    }
};

TEST(SelfUpdate, CheckPublishesOnlyUsableNewerVersions)
{
    struct Case {
        const char *name;
        std::optional<AppInstaller::Release> release;
        std::optional<QString> expected;
    };
    // Each release is judged against the running 1.0.0 and system 14.5.0. A minimum equal to the
    // system is accepted, as in 1.0.1 for 14.5.0, while 14.6 is too new.
    const Case cases[] = {
        {"newer", AppInstaller::Release{"2.0.0", "14.0.0"}, "2.0.0"},
        {"newer for this very system", AppInstaller::Release{"1.0.1", "14.5.0"}, "1.0.1"},
        {"needs a newer system", AppInstaller::Release{"2.0.0", "14.6"}, std::nullopt},
        {"the running version", AppInstaller::Release{"1.0.0", "10.0"}, std::nullopt},
        {"older", AppInstaller::Release{"0.9.0", "10.0"}, std::nullopt},
        {"feed failed: kept", std::nullopt, "3.0.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.defaults.setBoolean("selfUpdateAutomatic", false);
        auto update = rig.make();
        // Every case starts with 3.0.0 already published. This shows that an unusable release
        // withdraws the earlier offer, that 2.0.0 may replace 3.0.0, and that only a failed fetch
        // keeps what was known.
        rig.release = AppInstaller::Release{"3.0.0", "10.0"};
        ::Test::run(update->check());
        rig.release = c.release;
        ::Test::run(update->check());
        EXPECT_EQ(update->available(), c.expected);
        EXPECT_EQ(update->failure(), std::nullopt);
        // Not automatic: nothing is downloaded.
        EXPECT_TRUE(rig.prepared.isEmpty());
        EXPECT_EQ(update->phase(), Phase::idle);
    }
}

TEST(SelfUpdate, UnsupportedCopyDoesNothing)
{
    Rig rig;
    auto update = rig.make(false);
    EXPECT_FALSE(update->isSupported());
    ::Test::run(update->runPeriodically());
    ::Test::run(update->check());
    ::Test::run(update->install());
    // The periodic loop got neither a stop token nor an interval and still returned, so an
    // unsupported copy leaves it at once and doesn't reach the feed.
    EXPECT_EQ(rig.fetches, 0);
    EXPECT_EQ(update->available(), std::nullopt);
    EXPECT_TRUE(rig.prepared.isEmpty());
}

TEST(SelfUpdate, RequestedUpdateWaitsForTheStoreButNotForWindows)
{
    Rig rig;
    rig.defaults.setBoolean("selfUpdateAutomatic", false);
    // A marker left from an earlier update; the requested installation has to remove it before
    // relaunching.
    rig.defaults.setBoolean("relaunchedByUpdate", true);
    rig.busy = [](int n) { return n <= 3; }; // a tool update runs for three tests
    rig.window = [](int) { return true; }; // the panel is open
    auto update = rig.make();
    ::Test::run(update->check());
    // With automatic off, the check only publishes the version; nothing is prepared until install
    // is called.
    ASSERT_EQ(update->available(), "2.0.0");
    EXPECT_TRUE(rig.prepared.isEmpty());

    update->setRequested(true);
    ::Test::run(update->install());

    EXPECT_EQ(rig.prepared, QStringList{"2.0.0"});
    EXPECT_EQ(rig.phases, (QList<Phase>{Phase::downloading, Phase::waiting, Phase::idle}));
    // Three busy answers and the first idle one, which ends the wait.
    EXPECT_EQ(rig.busyTests, 4);
    // Zero although the window is always open: for a requested update the window isn't even asked
    // about.
    EXPECT_EQ(rig.windowTests, 0);
    EXPECT_EQ(rig.relaunched, QStringList{rig.home.at("Applications/.work/Vantik.app")});
    // The user asked: no marker, so the next launch shows the panel as usual.
    EXPECT_EQ(rig.markerAtRelaunch, (QList<std::optional<bool>>{std::nullopt}));
    EXPECT_TRUE(rig.discarded.isEmpty());
    // The request is used up by the installation, so it can't carry over to a later automatic one.
    EXPECT_FALSE(update->isRequested());
    EXPECT_EQ(update->failure(), std::nullopt);
}

TEST(SelfUpdate, AutomaticUpdateWaitsForClosedWindowsAndAnIdleStore)
{
    Rig rig;
    // The store is asked first, and the window only if the store is idle. Round 1: idle, window
    // open. Round 2: busy, window not asked. Round 3: idle, window open. Round 4: idle, window
    // closed. That makes four store tests and three window tests.
    rig.busy = [](int n) { return n == 2; };
    rig.window = [](int n) { return n <= 2; };
    auto update = rig.make();
    EXPECT_TRUE(update->isAutomatic());

    // An automatic check installs at once.
    ::Test::run(update->check());

    EXPECT_EQ(rig.prepared, QStringList{"2.0.0"});
    // Tests: window open, busy, window open, all quiet.
    EXPECT_EQ(rig.busyTests, 4);
    EXPECT_EQ(rig.windowTests, 3);
    // Nobody asked for this relaunch, so the marker is set before it starts.
    EXPECT_EQ(rig.markerAtRelaunch, (QList<std::optional<bool>>{true}));
    EXPECT_EQ(update->phase(), Phase::idle);
}

TEST(SelfUpdate, TurningAutomaticOffEndsAnUnrequestedWait)
{
    Rig rig;
    // The window never closes, so only the change of the setting can end this wait.
    rig.window = [](int) { return true; };
    auto update = rig.make();
    QObject::connect(update.get(), &SelfUpdate::phaseChanged, update.get(), [&] {
        // Acts a little after the wait has begun, so the setting changes in the middle of it and
        // not during the phase signal.
        if (update->phase() == Phase::waiting)
            QTimer::singleShot(30, update.get(), [&] { update->setAutomatic(false); });
    });
    ::Test::run(update->check());

    EXPECT_TRUE(rig.relaunched.isEmpty());
    // The prepared copy is not kept for later.
    EXPECT_EQ(rig.discarded, QStringList{rig.home.at("Applications/.work/Vantik.app")});
    EXPECT_EQ(rig.phases, (QList<Phase>{Phase::downloading, Phase::waiting, Phase::idle}));
    // Giving up the wait is not an error, so nothing is shown to the user.
    EXPECT_EQ(update->failure(), std::nullopt);
    EXPECT_FALSE(rig.defaults.contains("relaunchedByUpdate"));
    EXPECT_EQ(rig.defaults.boolean("selfUpdateAutomatic"), false);
}

TEST(SelfUpdate, FailedPreparationThenUpdateAndReopen)
{
    Rig rig;
    rig.defaults.setBoolean("relaunchedByUpdate", true);
    rig.prepareFailure = signatureText;
    // Irrelevant to the first attempt, which fails before any wait. The second is requested and
    // must relaunch in spite of the open window.
    rig.window = [](int) { return true; };
    auto update = rig.make();
    ::Test::run(update->check());

    EXPECT_EQ(update->failure(), signatureText);
    EXPECT_EQ(update->phase(), Phase::idle);
    EXPECT_FALSE(rig.defaults.contains("relaunchedByUpdate"));
    EXPECT_TRUE(rig.relaunched.isEmpty());

    // "Update and reopen": the failure goes at once and a new preparation starts.
    update->setRequested(true);
    // The task runs at once up to its first suspension, so failure and phase have changed before
    // the event loop gets a turn.
    auto installing = update->install();
    EXPECT_EQ(update->failure(), std::nullopt);
    EXPECT_EQ(update->phase(), Phase::downloading);
    ::Test::run(std::move(installing));

    // The failed copy isn't reused: the same version is prepared a second time.
    EXPECT_EQ(rig.prepared, (QStringList{"2.0.0", "2.0.0"}));
    EXPECT_EQ(rig.relaunched.size(), 1);
    EXPECT_TRUE(rig.discarded.isEmpty());
    EXPECT_EQ(update->failure(), std::nullopt);
    EXPECT_FALSE(update->isRequested());
}

TEST(SelfUpdate, FailedRelaunchIsShown)
{
    Rig rig;
    rig.relaunchFailure = "Couldn’t replace the application.";
    auto update = rig.make();
    ::Test::run(update->check());
    EXPECT_EQ(rig.markerAtRelaunch, (QList<std::optional<bool>>{true}));
    EXPECT_EQ(update->failure(), "Couldn’t replace the application.");
    EXPECT_EQ(rig.discarded, QStringList{rig.home.at("Applications/.work/Vantik.app")});
    // The marker was set for the relaunch and is taken back when that fails; otherwise the next
    // ordinary launch would pass for one made by an update.
    EXPECT_FALSE(rig.defaults.contains("relaunchedByUpdate"));
    EXPECT_EQ(update->phase(), Phase::idle);
}

TEST(SelfUpdate, AutomaticSettingIsPersistedAndStartsOneInstallation)
{
    Rig rig;
    rig.defaults.setString("selfUpdateAutomatic", "yes"); // not a Boolean: the default
    rig.window = [](int n) { return n <= 3; };
    auto update = rig.make();
    EXPECT_TRUE(update->isAutomatic());

    // Written past the object, which still holds true. The assignment below is therefore no change
    // for the object, yet it has to bring the stored value back to true.
    rig.defaults.setBoolean("selfUpdateAutomatic", false);
    QList<bool> notified;
    QObject::connect(update.get(), &SelfUpdate::isAutomaticChanged, update.get(),
                     [&] { notified.append(update->isAutomatic()); });
    // Assigning the unchanged value still persists it and installs.
    QObject::connect(update.get(), &SelfUpdate::phaseChanged, update.get(), [&] {
        // Assigning true starts an installation, here while another one is waiting. The single
        // entry in prepared further down shows that the two don't run side by side.
        if (update->phase() == Phase::waiting)
            update->setAutomatic(true); // the extra installation returns at once
    });
    update->setAutomatic(true);
    EXPECT_EQ(rig.defaults.boolean("selfUpdateAutomatic"), true);
    EXPECT_TRUE(notified.isEmpty());
    // Nothing known yet: the installation it starts ends at once.
    ::Test::run(QCoro::sleepFor(20ms));
    // No check has run yet, so there is no version to install.
    EXPECT_TRUE(rig.prepared.isEmpty());

    ::Test::run(update->check()); // installs, being automatic
    ::Test::run(QCoro::sleepFor(20ms));
    EXPECT_EQ(rig.prepared, QStringList{"2.0.0"});
    EXPECT_EQ(rig.relaunched.size(), 1);

    update->setAutomatic(false);
    update->setAutomatic(false);
    // Two assignments of false but one signal, since only the first is a change.
    EXPECT_EQ(notified, QList<bool>{false});
    EXPECT_EQ(rig.defaults.boolean("selfUpdateAutomatic"), false);

    // A new assignment of true starts a new installation.
    update->setAutomatic(true);
    ::Test::run(QCoro::sleepFor(100ms));
    // The version found by the earlier check is still known, so no new check is needed for the
    // second preparation.
    EXPECT_EQ(rig.prepared, (QStringList{"2.0.0", "2.0.0"}));
}

TEST(SelfUpdate, PeriodicCheckRunsOncePerSixHoursWhileOnline)
{
    Rig rig;
    rig.defaults.setBoolean("selfUpdateAutomatic", false);
    rig.network = false;
    auto update = rig.make();
    std::stop_source stop;
    // The first rounds find no network and must not use up the six hours; otherwise the fetch
    // after 30 ms would be missing.
    QTimer::singleShot(30, [&] { rig.network = true; });
    QTimer::singleShot(150, [&] { stop.request_stop(); });
    ::Test::run(update->runPeriodically(stop.get_token(), 5ms));
    // Rounds 5 ms apart leave room for about two dozen of them between going online and the stop,
    // yet only one fetches.
    EXPECT_EQ(rig.fetches, 1);
    EXPECT_EQ(update->available(), "2.0.0");
}

TEST(SelfUpdate, LoopEndsWithItsObject)
{
    Rig rig;
    rig.network = false;
    auto update = rig.make();
    // The empty token can't request a stop and the next round is an hour away, so only destroying
    // the object can end the loop.
    auto loop = update->runPeriodically({}, std::chrono::hours(1));
    EXPECT_FALSE(loop.isReady());
    update.reset();
    // Checked without processing events in between: the destructor itself has to let the loop
    // finish.
    EXPECT_TRUE(loop.isReady());
}

// A prepared copy waiting for a quiet moment ends its wait with its object,
// also when no event comes after it.
TEST(SelfUpdate, AWaitingInstallationEndsWithItsObject)
{
    Rig rig;
    rig.busy = [](int) { return true; };
    auto update = rig.make();
    // Keeps the check from installing by itself, so the installation below is the only one.
    update->setAutomatic(false);
    ::Test::run(update->check());
    update->setRequested(true);
    auto installing = update->install();
    // The preparation finishes through a timer, so events have to be processed until the wait
    // begins. Since the store is always busy, the wait can't end before the reset.
    while (update->phase() != Phase::waiting)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    update.reset();
    EXPECT_TRUE(installing.isReady());
}

} // namespace
