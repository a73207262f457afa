/*
 * Drives an AppDelegate whose effects are replaced by recorders and checks what it builds, starts,
 * announces and shows. The effects append to `events` and `posted`, so a test compares those lists
 * instead of looking at real windows or notifications. A gate put into cargoGate or runGate holds
 * a listing or an update command open until finish(), which lets a test look at the state in
 * between. make() replaces the fixture's delegate, so a reference from an earlier make() is no
 * longer valid after it.
 */
#include "DelegateFixture.h"

#include "app/Launch.h"

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QSignalSpy>

namespace {

// Reads the delegate's direct QObject children, which Qt keeps in the order they were added. The
// result therefore shows both what has been built and in which order, as long as the objects have
// the delegate as their parent.
QStringList built(const AppDelegate &delegate)
{
    QStringList names;
    for (QObject *child : delegate.children())
        names.append(QString::fromLatin1(child->metaObject()->className()));
    return names;
}

// Each accessor also builds what it depends on: reading selfUpdate() on a new delegate adds Store,
// AutoUpdate and SelfUpdate, in that order.
TEST_F(DelegateTest, LazyObjectsAreBuiltOnFirstReadInTheirOrder)
{
    const QStringList eager{"SelectedTab", "Launch", "Notifier"};
    const struct {
        const char *first;
        std::function<QObject *(AppDelegate &)> read;
        QStringList lazy;
    } cases[] = {
        {"store", [](AppDelegate &d) -> QObject * { return &d.store(); }, {"Store"}},
        {"autoUpdate", [](AppDelegate &d) -> QObject * { return &d.autoUpdate(); }, {"Store", "AutoUpdate"}},
        {"selfUpdate", [](AppDelegate &d) -> QObject * { return &d.selfUpdate(); },
         {"Store", "AutoUpdate", "SelfUpdate"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        // A new delegate per case, as objects built by an earlier read would stay.
        AppDelegate &d = make();
        EXPECT_EQ(built(d), eager);
        EXPECT_EQ(d.tab().current(), SettingsTab::general);
        QObject *first = c.read(d);
        EXPECT_EQ(built(d), eager + c.lazy);
        // Kept: a second read builds nothing new.
        EXPECT_EQ(c.read(d), first);
        EXPECT_EQ(built(d), eager + c.lazy);
    }
}

// The type of the stored value counts, not just its content: the text "false" and the number 0
// leave the automatic check on, as a missing value does.
TEST_F(DelegateTest, SelfUpdateStartsAutomaticUnlessAFalseBooleanIsStored)
{
    const struct {
        const char *name;
        std::function<void(Defaults &)> store;
        bool automatic;
    } cases[] = {
        {"absent", [](Defaults &) {}, true},
        {"true", [](Defaults &d) { d.setBoolean("selfUpdateAutomatic", true); }, true},
        {"false", [](Defaults &d) { d.setBoolean("selfUpdateAutomatic", false); }, false},
        {"a text", [](Defaults &d) { d.setString("selfUpdateAutomatic", "false"); }, true},
        {"a number", [](Defaults &d) { d.setInteger("selfUpdateAutomatic", 0); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The defaults outlive each delegate, so the value of the case before has to go first.
        defaults.remove("selfUpdateAutomatic");
        c.store(defaults);
        EXPECT_EQ(make().selfUpdate().isAutomatic(), c.automatic);
    }
}

TEST_F(DelegateTest, StartUpOpensThePanelThenStartsTheLoopsInOrder)
{
    AppDelegate &d = make();
    d.applicationDidFinishLaunching();
    // No event loop runs between the call and this check, so all four steps start within the call.
    // The listing effect drops repeated "refresh" entries, so listing several sources in a row
    // leaves one. The last two entries come from the loops asking for the network, which is
    // answered with false.
    EXPECT_EQ(events, (QStringList{"openPanel", "refresh", "autoUpdate", "selfUpdate"}));
    // First plain launch: the welcome is asked for.
    EXPECT_TRUE(d.launch().showsWelcome());
}

TEST_F(DelegateTest, StartUpAtLoginLeavesThePanelClosed)
{
    defaults.setBoolean("relaunchedByUpdate", true);
    // make() takes the effects as they are, with isAtLogin false, so this test changes a copy and
    // builds its own delegate. The fixture's pointer stays null, and TearDown() then skips the
    // wait for the store.
    AppDelegate::Effects atLogin = delegateEffects();
    atLogin.isAtLogin = [] { return true; };
    AppDelegate d(atLogin);
    d.applicationDidFinishLaunching();
    EXPECT_EQ(events.first(), "refresh");
    EXPECT_FALSE(events.contains("openPanel"));
    // Start-up uses up the stored flag even when the panel stays closed.
    EXPECT_FALSE(defaults.contains("relaunchedByUpdate"));
}

TEST_F(DelegateTest, SuccessfulUpdatesAreAnnounced)
{
    defaults.setBoolean("notifyUpdated", true);
    AppDelegate &d = make();
    // Reported before start-up, an update posts nothing, and the single title expected at the end
    // shows that it isn't posted later either.
    d.store().onUpdated({{"jq", "1.6", "1.7"}});
    EXPECT_TRUE(posted.isEmpty());
    d.applicationDidFinishLaunching();
    d.store().onUpdated({{"jq", "1.6", "1.7"}});
    EXPECT_EQ(posted, QStringList{"jq updated"});
}

// The reminder waits while a refresh loads or an update is queued or runs,
// and comes within one interval of the store becoming idle.
TEST_F(DelegateTest, DailyReminderWaitsForTheStoreToBeIdle)
{
    defaults.setBoolean("notifyDaily", true);
    cargoGate = std::make_shared<Completion>();
    // The listing effect takes the gate out of cargoGate when it uses it, so the test needs its
    // own pointer to open it.
    auto cargo = cargoGate;
    runGate = std::make_shared<Completion>();
    AppDelegate &d = make();
    d.applicationDidFinishLaunching();
    Store &store = d.store();

    // npm's outdated tool is counted while Cargo's listing still waits, so there is something to
    // remind of although loading goes on.
    ASSERT_TRUE(waitFor([&] { return store.updateCount() == 1; }));
    ASSERT_GE(store.loading(), 1);
    // 150 ms covers several reminder intervals of 20 ms, so a reminder that didn't wait would have
    // been posted by now.
    spin(150);
    EXPECT_TRUE(posted.isEmpty()) << "reminded while loading";

    store.perform(Store::Action::update, store.outdated().first());
    ASSERT_FALSE(store.activity().isEmpty());
    cargo->finish();
    ASSERT_TRUE(waitFor([&] { return store.loading() == 0; }));
    spin(150);
    EXPECT_TRUE(posted.isEmpty()) << "reminded while an update was queued";

    runGate->finish();
    ASSERT_TRUE(waitFor([&] { return store.activity().isEmpty() && store.loading() == 0; }));
    // The fake npm lists 5.0.0 with 5.4.0 as the latest even after the update has run, so one
    // update remains to be announced.
    ASSERT_EQ(store.updateCount(), 1);
    EXPECT_TRUE(waitFor([&] { return !posted.isEmpty(); }, 200));
    EXPECT_EQ(posted, QStringList{"1 CLI has an update"});
}

// Follows isBusy() through both of its causes, with each gate holding one of them: first the
// listing, then the update command.
TEST_F(DelegateTest, BusyWhileTheStoreLoadsOrActs)
{
    runGate = std::make_shared<Completion>();
    cargoGate = std::make_shared<Completion>();
    auto cargo = cargoGate;
    AppDelegate &d = make();
    EXPECT_FALSE(d.isBusy());
    d.checkAgain();
    EXPECT_TRUE(d.isBusy());
    // perform() below needs an outdated tool, which exists once npm's listing is in.
    ASSERT_TRUE(waitFor([&] { return d.store().updateCount() == 1; }));
    cargo->finish();
    ASSERT_TRUE(waitFor([&] { return d.store().loading() == 0; }));
    EXPECT_FALSE(d.isBusy());
    d.store().perform(Store::Action::update, d.store().outdated().first());
    EXPECT_TRUE(d.isBusy());
    runGate->finish();
    EXPECT_TRUE(waitFor([&] { return !d.isBusy(); }));
}

TEST_F(DelegateTest, MenuHoldsItsItemsInOrderAndIsBuiltAnew)
{
    AppDelegate &d = make();
    QMenu menu;
    // An entry that must disappear, as menu() replaces what the menu held. The second round shows
    // the same for the delegate's own items.
    menu.addAction("left over");
    for (int showing = 0; showing < 2; ++showing) {
        d.menu(menu);
        QStringList items;
        for (QAction *action : menu.actions())
            items.append(action->isSeparator() ? "—" : action->text() + " " + action->shortcut().toString());
        // "About Vantik " ends with a space because the action has no shortcut to put after it.
        EXPECT_EQ(items, (QStringList{"Check again Ctrl+R", "—", "Settings… Ctrl+,", "About Vantik ", "—",
                                      "Quit Vantik Ctrl+Q"}));
    }

    QSignalSpy tabChanged(&d.tab(), &SelectedTab::currentChanged);
    // Positions count the separators: 2 is the settings, 3 the about item, 5 quit. About goes
    // first because General is already selected; the other way round, the tab would change once,
    // not twice.
    menu.actions()[3]->trigger();
    EXPECT_EQ(d.tab().current(), SettingsTab::about);
    menu.actions()[2]->trigger();
    EXPECT_EQ(d.tab().current(), SettingsTab::general);
    EXPECT_EQ(tabChanged.count(), 2);
    EXPECT_EQ(events, (QStringList{"openSettings", "openSettings"}));

    // Set just before the trigger, so that the listing is still waiting when loading() is read.
    // TearDown() opens the gate.
    cargoGate = std::make_shared<Completion>();
    menu.actions()[0]->trigger();
    EXPECT_EQ(events.last(), "refresh");
    EXPECT_GE(d.store().loading(), 1);
    menu.actions()[5]->trigger();
    EXPECT_EQ(events.last(), "quit");
}

// Selecting the current tab again emits no change, so opening the settings must not depend on that
// signal.
TEST_F(DelegateTest, ShowingTheSelectedTabStillOpensTheSettings)
{
    AppDelegate &d = make();
    QSignalSpy tabChanged(&d.tab(), &SelectedTab::currentChanged);
    d.showSettings(SettingsTab::general);
    EXPECT_EQ(tabChanged.count(), 0);
    EXPECT_EQ(events, QStringList{"openSettings"});
}

// Reopening opens the panel, or the settings at General when it cannot.
TEST_F(DelegateTest, ReopenOpensThePanelOrElseTheSettingsAtGeneral)
{
    for (const bool opens : {true, false}) {
        SCOPED_TRACE(opens);
        // The events and the defaults are shared by both rounds; the delegate isn't.
        events.clear();
        panelOpens = opens;
        AppDelegate &d = make();
        // Any tab but General would do: it shows whether reopening moved the selection.
        d.tab().setCurrent(SettingsTab::sources);
        EXPECT_FALSE(d.applicationShouldHandleReopen());
        // Gives the answer of openPanel time to arrive, as the settings are opened after it.
        spin(10);
        if (opens) {
            EXPECT_EQ(events, QStringList{"openPanel"});
            EXPECT_EQ(d.tab().current(), SettingsTab::sources);
        } else {
            EXPECT_EQ(events, (QStringList{"openPanel", "openSettings"}));
            EXPECT_EQ(d.tab().current(), SettingsTab::general);
        }
    }
}

} // namespace

namespace {

TEST_F(DelegateTest, TheMenusShortcutsWorkInTheApplicationsWindows)
{
    AppDelegate &d = make();
    QWidget window;
    d.addShortcuts(&window);
    window.show();
    // Qt matches a window's shortcuts while that window is active, so the keys are sent after
    // activation.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::keyClick(&window, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_EQ(events, QStringList{"openSettings"});
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(events.last(), "refresh");
    // Quitting is just recorded here, so the test process goes on.
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(events.last(), "quit");
}

} // namespace
