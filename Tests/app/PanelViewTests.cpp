/*
 * Drives the real panel widget on top of a rigged store and checks what a user can see, click,
 * type and reach by keyboard or screen reader. The usual path is to fill the rig, refresh the
 * store, open the panel, send input or change the store, and read the widgets back by their object
 * names. Some effects appear within the call and others after a few event loop turns, so spin or a
 * timed wait stands before the latter. Gates hold loads and commands halfway, and are finished
 * before the test ends so that no work is left waiting.
 */
#include "app/panel/PanelView.h"

#include "app/DateText.h"
#include "app/Launch.h"
#include "app/panel/ElidedLabel.h"
#include "app/panel/ToolList.h"
#include "store/FavoritesLink.h"
#include "store/SelfUpdate.h"
#include "support/Printing.h"
#include "support/StoreRig.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Lets queued events and short timers do their work. The waits are needed because processEvents
// alone returns as soon as nothing is pending, even if a timer is about to fire.
void spin(int times = 5)
{
    for (int i = 0; i < times; ++i) {
        QApplication::processEvents();
        QTest::qWait(2);
    }
}

} // namespace

// Outside the unnamed namespace: the class under test names it a friend.
class PanelViewTest : public ::testing::Test {
protected:
    ::Test::StoreRig rig;
    Defaults launchDefaults{rig.home.at("launch.ini")};
    Launch launch{launchDefaults};
    // Declared before the panel, which is built on it; members are destroyed in reverse order, so
    // the panel goes first.
    std::unique_ptr<SelfUpdate> selfUpdate;
    std::unique_ptr<PanelView> panel;
    int settingsShown = 0;
    int quits = 0;

    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // The store after one refresh of the rig's listing.
    Store &refreshed()
    {
        rig.make();
        rig.refresh();
        return *rig.store;
    }

    // Builds the panel without showing it, for tests that first change something or put it into
    // another window. A store that refreshed() has already made is kept.
    PanelView &make()
    {
        if (!rig.store)
            rig.make();
        selfUpdate = std::make_unique<SelfUpdate>("1.0.0", "14.0.0", false, rig.defaults, [] { return false; });
        panel = std::make_unique<PanelView>(*rig.store, *selfUpdate, launch, [this] { ++settingsShown; });
        // Replaces what Quit does, so that the menu item can be triggered without ending the test
        // program. The friendship mentioned above is needed for this private member.
        panel->m_quit = [this] { ++quits; };
        return *panel;
    }

    // Shows the panel and lets the work that showing sets off settle, so that a test starts from a
    // stable state.
    PanelView &open()
    {
        make();
        panel->show();
        spin();
        return *panel;
    }

    // Finds a widget by object name and type. The result is null when no widget under the panel
    // has both, so the callers have to know that the part exists.
    template <typename T = QWidget>
    T *part(const char *name) const
    {
        return panel->findChild<T *>(QString::fromLatin1(name));
    }
    bool shown(const char *name) const
    {
        QWidget *widget = part(name);
        if (!widget)
            ADD_FAILURE() << "no part named " << name;
        // Asks whether the part would be visible inside the panel, so it also works while the
        // panel itself is hidden. A missing part is reported as a failure, because otherwise a
        // mistyped name would pass as hidden.
        return widget && widget->isVisibleTo(panel.get());
    }

    QStringList listed() const
    {
        QStringList names;
        // Cuts the source off the id, so npm/prettier becomes prettier. Everything after the first
        // slash is kept, which leaves a name with a slash of its own whole.
        for (const QString &id : panel->list().ids())
            names.append(id.section('/', 1));
        return names;
    }

    // What the empty state says, its visible texts joined.
    QString emptyState() const
    {
        // A fixed text for the case that tools are listed, so that a comparison with an expected
        // message fails in a readable way.
        if (!shown("emptyState"))
            return "(list)";
        QStringList texts;
        for (const char *name : {"emptyTitle", "emptyMessage"}) {
            if (shown(name))
                texts.append(part<QLabel>(name)->text());
        }
        return texts.join(" / ");
    }
    QStringList tabTexts() const
    {
        auto *tabs = part<QTabBar>("tabs");
        return {tabs->tabText(0), tabs->tabText(1), tabs->tabText(2)};
    }
    QString status() const { return part<QLabel>("status")->text(); }
    // An empty text stands for a hidden button.
    QString mainAction() const { return shown("mainAction") ? part<QPushButton>("mainAction")->text() : QString(); }
    QLineEdit *searchField() const { return part<QLineEdit>("search"); }
    // After a miss the test has failed but goes on with the first tool, so at least one tool must
    // be listed.
    Tool tool(const QString &name) const
    {
        for (const Tool &candidate : rig.store->tools()) {
            if (candidate.name == name)
                return candidate;
        }
        ADD_FAILURE() << "not listed: " << name.toStdString();
        return rig.store->tools().first();
    }
};

namespace {

TEST_F(PanelViewTest, TheSearchFieldHidesTheTabsAndClears)
{
    rig.add(::Test::tool(Source::homebrew, "wget", "Internet file retriever"));
    rig.add(::Test::tool(Source::cargo, "ripgrep", "Search tool"));
    refreshed();
    open();
    QTest::keyClicks(searchField(), "RIPGREP");
    // Upper case finds the lower case name, and the tool is found from the tab the panel opened
    // with, although it has no update.
    EXPECT_EQ(listed(), QStringList{"ripgrep"});
    EXPECT_FALSE(shown("tabs"));
    EXPECT_FALSE(shown("share"));
    EXPECT_TRUE(shown("clearSearch"));
    // A search of spaces is still a search, so the clear button stays available.
    searchField()->setText("  ");
    EXPECT_EQ(emptyState(), "Nothing matches “  ”.") << "the spaces stand between the quotes";
    QTest::mouseClick(part("clearSearch"), Qt::LeftButton);
    EXPECT_EQ(panel->search(), "");
    EXPECT_TRUE(shown("tabs"));
    EXPECT_FALSE(shown("clearSearch"));
    EXPECT_EQ(part("clearSearch")->accessibleName(), "Clear search");
}

TEST_F(PanelViewTest, TabsShowTheirCounts)
{
    const Tool prettier = ::Test::tool(Source::npm, "prettier");
    rig.add(prettier);
    rig.add(::Test::tool(Source::cargo, "ripgrep"));
    rig.latest.insert(prettier.id(), "9.0");
    // One favourite is installed and one is not; the tab has to show 1.
    rig.defaults.setStringArray("favorites", {prettier.id(), "npm/uninstalled"});
    Store &store = refreshed();
    open();
    EXPECT_EQ(tabTexts(), (QStringList{"Updates (1)", "All (2)", "Favorites (1)"}));
    store.setVisible(false, Source::cargo);
    // Hiding a source changes the counts at once, without a refresh. The stored favourite is not
    // from Cargo, so that number stays.
    EXPECT_EQ(tabTexts(), (QStringList{"Updates (1)", "All (1)", "Favorites (1)"}));
    // The click lands in the middle of the second tab, found by its rectangle, so the test does
    // not depend on how wide the texts are.
    QTest::mouseClick(part<QTabBar>("tabs"), Qt::LeftButton, {},
                      part<QTabBar>("tabs")->tabRect(1).center());
    EXPECT_EQ(panel->tab(), PanelView::Tab::all);
}

TEST_F(PanelViewTest, EmptyStatesShowTheirTexts)
{
    // Holds the first listing, because "Looking for CLIs…" shows while that load runs.
    rig.listGate = std::make_shared<Completion>();
    Store &store = rig.make();
    auto loading = store.refresh();
    spin();
    open();
    EXPECT_EQ(emptyState(), "Looking for CLIs…");
    rig.listGate->finish();
    ::Test::run(std::move(loading));
    rig.listGate.reset();
    EXPECT_EQ(emptyState(), "No CLIs found.");
    panel->setTab(PanelView::Tab::favorites);
    // No favourite is stored here, so this tab has its own text even though no tools are listed
    // either.
    EXPECT_EQ(emptyState(), "No favorites yet / Click the star next to a CLI to see it here.");
    EXPECT_TRUE(shown("emptySymbol"));
    rig.add(::Test::tool(Source::npm, "prettier"));
    rig.refresh();
    panel->setTab(PanelView::Tab::updates);
    EXPECT_EQ(emptyState(), "Everything is up to date");
    EXPECT_TRUE(shown("emptySymbol"));
    searchField()->setText("zzz");
    EXPECT_EQ(emptyState(), "Nothing matches “zzz”.");
    // The symbol belongs to the states before; a search without a match shows its text alone.
    EXPECT_FALSE(shown("emptySymbol"));
}

TEST_F(PanelViewTest, StatusLineAndMainActionButton)
{
    for (const char *name : {"prettier", "eslint", "typescript"}) {
        rig.add(::Test::tool(Source::npm, name));
        rig.latest.insert(::Test::tool(Source::npm, name).id(), "9.0");
    }
    Store &store = refreshed();
    open();
    // Between the time and AM or PM there may be an ordinary space, the narrow no-break space
    // U+202F used by newer locale data, or nothing.
    EXPECT_TRUE(QRegularExpression("^Checked at \\d{1,2}:\\d{2}[\\s\\x{202F}]?[AP]M$").match(status()).hasMatch())
        << status().toStdString();
    EXPECT_EQ(mainAction(), "Update all");
    // The gate goes in before the click, so the first update stays in progress while the footer is
    // read.
    rig.runGate = std::make_shared<Completion>();
    QTest::mouseClick(part("mainAction"), Qt::LeftButton);
    spin();
    EXPECT_EQ(status(), "Updating prettier, 2 to go");
    EXPECT_EQ(mainAction(), "Stop");
    EXPECT_EQ(part("mainAction")->toolTip(), "The one in progress finishes; the others leave the queue.");
    QTest::mouseClick(part("mainAction"), Qt::LeftButton);
    // Read directly after the click: stopping empties the queue within the call, and the update
    // that is running keeps its line.
    EXPECT_EQ(status(), "Updating prettier");
    rig.runGate->finish();
    // Waits until the store is idle, so that no update is still running when the fixture is torn
    // down.
    EXPECT_TRUE(QTest::qWaitFor([&store] { return store.activity().isEmpty(); }));
}

// Follows the share button through its states in one sitting: hidden, disabled, ready, working,
// copied and failed. Later steps build on the tab, favourites and link left by earlier ones, so
// their order cannot be changed freely.
TEST_F(PanelViewTest, ShareButtonRules)
{
    ::Test::HttpServer server;
    // Sends the link's requests to the local server; set before the store is created, so that the
    // link cannot start with another address.
    qputenv("VANTIK_SERVICE_BASE_URL", server.base().toUtf8());
    server.route("/api/favs", ::Test::HttpServer::Response{
                                  201, R"({"url":"https://vantik.example/favs/abc","token":"t"})", 300});
    Tool prettier = ::Test::tool(Source::npm, "prettier");
    // The registry entry is what gives a tool a public page. The standalone tool below gets none,
    // which is the case of a favourite that cannot be published.
    prettier.registry = Registry(Registry::npm, "prettier");
    Tool local = ::Test::tool(Source::standalone, "mytool");
    rig.add(prettier);
    rig.add(local);
    Tool other = ::Test::tool(Source::npm, "other");
    other.registry = Registry(Registry::npm, "other");
    rig.add(other);
    rig.defaults.setBoolean("favoritesLinkEnabled", true);
    Store &store = refreshed();
    FavoritesLink &link = store.favoritesLink();
    open();

    panel->setTab(PanelView::Tab::favorites);
    EXPECT_FALSE(shown("share")) << "no visible favourite";
    // A visible favourite is enough to show the button, but not to enable it.
    store.setFavorite(true, tool("mytool"));
    ASSERT_TRUE(shown("share"));
    auto *button = part<QPushButton>("shareButton");
    EXPECT_FALSE(button->isEnabled()) << "no favourite has a public page";
    EXPECT_EQ(button->toolTip(), "None of your favorites has a public page.");
    EXPECT_EQ(button->text(), "Copy public link");

    store.setFavorite(true, tool("prettier"));
    EXPECT_TRUE(button->isEnabled());
    // The tooltip names the host that receives the data, which is the test server here.
    EXPECT_EQ(button->toolTip(), "Publishes the name and source of these CLIs on 127.0.0.1 and copies the address. "
                                 "The ones without a public page are left out.");
    link.setUsername("-not valid-");
    EXPECT_FALSE(button->isEnabled());
    link.setUsername("");

    // Three separate reasons to hide the button: another tab, a search in progress, and the link
    // turned off. The last round leaves Favorites open with no search, so turning the link on
    // again is all it takes to bring the button back.
    for (auto [tab, search, enabled] :
         {std::tuple{PanelView::Tab::all, "", true}, std::tuple{PanelView::Tab::favorites, "p", true},
          std::tuple{PanelView::Tab::favorites, "", false}}) {
        panel->setTab(tab);
        panel->setSearch(search);
        if (!enabled)
            ::Test::run(link.setEnabled(false));
        EXPECT_FALSE(shown("share"));
    }
    ::Test::run(link.setEnabled(true));
    ASSERT_TRUE(shown("share"));

    // Publishing: progress and disabled; then copied.
    QTest::mouseClick(button, Qt::LeftButton);
    spin();
    // The phase has to be caught while the request is under way, so it is asserted before the
    // progress parts are read.
    ASSERT_EQ(link.phase(), FavoritesLink::Phase::working);
    EXPECT_TRUE(shown("shareProgress"));
    EXPECT_EQ(part("shareProgress")->accessibleName(), "Updating the link…");
    EXPECT_FALSE(button->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(link.phase(), FavoritesLink::Phase::copied, 5000);
    EXPECT_EQ(button->text(), "Link copied");
    // The copied address is the one from the server's answer, not one put together by the app.
    EXPECT_EQ(rig.copied, QStringList{"https://vantik.example/favs/abc"});
    // The copy ends when its confirmation has had its time on screen.
    QTRY_COMPARE_WITH_TIMEOUT(link.phase(), FavoritesLink::Phase::idle, 5000);
    EXPECT_EQ(button->text(), "Copy public link");

    // A failure shows its text; a change of the list clears it.
    server.route("/api/favs/abc", 500, "{}");
    // Publishing again goes to the address of the existing link, which now answers with an error.
    // The changed list alone sends nothing and leaves the phase idle.
    store.setFavorite(true, tool("other"));
    EXPECT_EQ(link.phase(), FavoritesLink::Phase::idle) << "the list changed";
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(link.phase(), FavoritesLink::Phase::failed, 5000);
    EXPECT_TRUE(shown("shareProblem"));
    EXPECT_EQ(part<QLabel>("shareProblem")->text(), "Couldn’t update the link.");
    // Taking the favourite back is a change of the list too, and clears the message of the failed
    // attempt.
    store.setFavorite(false, tool("other"));
    EXPECT_EQ(link.phase(), FavoritesLink::Phase::idle);
    EXPECT_FALSE(shown("shareProblem"));
    // The environment belongs to the whole process, so tests that run later would otherwise see
    // this server's address.
    qunsetenv("VANTIK_SERVICE_BASE_URL");
}

TEST_F(PanelViewTest, AConfirmationAndTheBannerSurviveFocusLossButNotAHide)
{
    rig.add(::Test::tool(Source::npm, "prettier"));
    rig.add(::Test::tool(Source::npm, "eslint"));
    refreshed();
    launch.setShowsWelcome(true);
    open();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    EXPECT_TRUE(shown("welcome"));
    EXPECT_EQ(part("welcome")->accessibleName(),
              "Vantik is open, here in your tray\nClick this icon whenever you want to see your CLIs.");
    panel->setTab(PanelView::Tab::all);
    ToolRow *row = panel->list().row(tool("prettier").id());
    ASSERT_TRUE(row);
    // Puts the row into its hover state before its delete button is used, as a pointer over it
    // would.
    row->setHovering(true);
    QTest::mouseClick(row->findChild<QWidget *>("delete"), Qt::LeftButton);
    // The click just asks: the id waits for confirmation, and the tool is still installed.
    ASSERT_EQ(panel->confirming().value(), tool("prettier").id());

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // Nothing is expected to happen here, so the test has to wait a while; a delayed reaction to
    // the focus loss would show up in this time.
    QTest::qWait(450);
    EXPECT_EQ(panel->confirming().value(), tool("prettier").id());
    EXPECT_TRUE(launch.showsWelcome());
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    // Coming back must not end the confirmation either, again allowing for a late reaction.
    QTest::qWait(250);
    EXPECT_EQ(panel->confirming().value(), tool("prettier").id());

    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    // The panel is hidden after the focus has already gone, so the hiding alone has to end the
    // confirmation.
    panel->hide();
    // Waits up to a second, since the confirmation may be dropped shortly after the hide event and
    // not during it.
    QTRY_VERIFY_WITH_TIMEOUT(!panel->confirming().value().has_value(), 1000);
    EXPECT_FALSE(launch.showsWelcome());
    panel->show();
    spin();
    EXPECT_FALSE(shown("welcome")) << "the banner does not come back";
    QWidget *confirmation = panel->list().row(tool("prettier").id())->findChild<QWidget *>("confirmation");
    // Accepts both a row without a confirmation widget and one that keeps it hidden.
    EXPECT_FALSE(confirmation && confirmation->isVisible());
}

TEST_F(PanelViewTest, InsideAnotherWindowItWatchesThatWindow)
{
    rig.add(::Test::tool(Source::npm, "prettier"));
    refreshed();
    launch.setShowsWelcome(true);
    make();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the panel to the layout makes it a child of the window, so it no longer is a
    // top-level window that gets activated or hidden by itself.
    layout->addWidget(panel.get());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    panel->confirming().set(tool("prettier").id());

    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QTest::qWait(250);
    EXPECT_TRUE(panel->confirming().value().has_value()) << "still on screen";
    // Just the outer window is hidden; the panel has to take this as its own closing.
    window.hide();
    QTRY_VERIFY_WITH_TIMEOUT(!panel->confirming().value().has_value(), 1000);
    EXPECT_FALSE(launch.showsWelcome());
    // The window is destroyed at the end of the test and deletes its children. The panel belongs
    // to the fixture's unique_ptr, so it has to leave the window first or it would be deleted
    // twice.
    layout->removeWidget(panel.get());
    panel->setParent(nullptr);
}

TEST_F(PanelViewTest, ProblemLinesForVisibleSourcesOnly)
{
    rig.failing.insert(Source::npm, "npm: command failed");
    rig.failing.insert(Source::cargo, "cargo: broken");
    Store &store = refreshed();
    open();
    // Joins the visible text and the tooltip of each problem line. The last label in a line is the
    // one with the message.
    auto lines = [this] {
        QStringList texts;
        for (QWidget *line : panel->findChildren<QWidget *>("problem")) {
            if (line->isVisibleTo(panel.get()))
                texts.append(line->findChildren<QLabel *>().last()->text() + " | " + line->toolTip());
        }
        return texts;
    };
    EXPECT_EQ(lines(), (QStringList{"npm: npm: command failed | npm: command failed", "Cargo: cargo: broken | cargo: broken"}));
    store.setVisible(false, Source::cargo);
    // The line for Cargo goes away through the event loop, not necessarily within the call.
    spin();
    EXPECT_EQ(lines(), QStringList{"npm: npm: command failed | npm: command failed"});
}

TEST_F(PanelViewTest, ProblemsAndTheStatusLineShowMarkupAsWritten)
{
    const QString problem = "<b>npm</b> failed <img src=\"/tmp/x.png\">";
    rig.failing.insert(Source::npm, problem);
    rig.add(::Test::tool(Source::cargo, "<b>bold</b>"));
    Store &store = refreshed();
    open();
    QWidget *line = part("problem");
    ASSERT_TRUE(line);
    auto *text = line->findChildren<QLabel *>().last();
    // With its default format a QLabel guesses whether a text is markup; it would then show this
    // message in bold and try to load the image.
    EXPECT_EQ(text->textFormat(), Qt::PlainText);
    EXPECT_EQ(text->text(), "npm: " + problem);
    QTextDocument tip;
    tip.setHtml(line->toolTip());
    // A tooltip has no format setting, and Qt shows it as rich text when it looks like markup. So
    // either it does not look like markup and equals the message, or it is escaped and renders to
    // exactly the message.
    EXPECT_TRUE(!Qt::mightBeRichText(line->toolTip()) ? line->toolTip() == problem : tip.toPlainText() == problem)
        << line->toolTip().toStdString();

    rig.runGate = std::make_shared<Completion>();
    auto running = store.perform(Store::Action::update, tool("<b>bold</b>"));
    spin();
    EXPECT_EQ(part<QLabel>("status")->textFormat(), Qt::PlainText);
    // The name of a tool is foreign text as well, and the status line has to show its tags as
    // characters.
    EXPECT_EQ(status(), "Updating <b>bold</b>");
    rig.runGate->finish();
    ::Test::run(running->wait());
}

TEST_F(PanelViewTest, AProblemOfALongLineLaysOutOnlyWhatItsTwoLinesShow)
{
    // Nine characters repeated 7000 times make one line of 63,000. Laying out all of it for two
    // visible lines would make the panel slow.
    const QString problem = QString("npm ERR! ").repeated(7000);
    rig.failing.insert(Source::npm, problem);
    refreshed();
    open();
    QWidget *line = part("problem");
    ASSERT_TRUE(line);
    const QString text = line->findChildren<QLabel *>().last()->text();
    // What is shown must be an unchanged beginning of the message. The bounds below leave room for
    // different fonts: enough text for two lines, but far from the whole.
    EXPECT_TRUE(("npm: " + problem).startsWith(text));
    EXPECT_GE(text.size(), 80) << "two lines' worth";
    EXPECT_LE(text.size(), 400);
    EXPECT_TRUE(problem.startsWith(line->toolTip()));
    // The tooltip is cut as well, though it still begins like the message.
    EXPECT_LT(line->toolTip().size(), problem.size());
}

TEST_F(PanelViewTest, GearMenu)
{
    rig.add(::Test::tool(Source::npm, "prettier"));
    Store &store = refreshed();
    open();
    QMenu *menu = part<QToolButton>("gear")->menu();
    EXPECT_EQ(part("gear")->accessibleName(), "Settings");
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? "—" : action->text());
    EXPECT_EQ(texts, (QStringList{"Check again", "Settings…", "—", "Quit Vantik"}));
    // The same action is kept and checked before, during and after the load, so its state has to
    // follow the store while the menu exists.
    QAction *check = menu->actions().at(0);

    // Moves the rig's clock on by a minute, so that the new refresh time differs from the one of
    // the first refresh.
    rig.clock = rig.clock.addSecs(60);
    rig.listGate = std::make_shared<Completion>();
    check->trigger();
    spin();
    EXPECT_GE(store.loading(), 1);
    EXPECT_FALSE(check->isEnabled()) << "disabled while a load runs";
    rig.listGate->finish();
    QTRY_COMPARE(store.loading(), 0);
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(store.lastRefresh(), rig.clock);

    menu->actions().at(1)->trigger();
    EXPECT_EQ(settingsShown, 1);
    // Index 3, because the separator takes index 2.
    menu->actions().at(3)->trigger();
    EXPECT_EQ(quits, 1);
}

TEST_F(PanelViewTest, OpeningUpdatesUsageAndRefreshesWhenStale)
{
    rig.add(::Test::tool(Source::npm, "prettier"));
    rig.make();
    make();
    // Building the panel loads nothing; the first refresh has to come from showing it.
    EXPECT_FALSE(rig.store->lastRefresh());
    panel->show();
    QTRY_VERIFY(rig.store->lastRefresh().has_value());
    panel->setTab(PanelView::Tab::all);
    EXPECT_EQ(listed(), QStringList{"prettier"});

    const QDateTime first = *rig.store->lastRefresh();
    panel->hide();
    // Ten minutes after the first refresh the data still counts as fresh.
    rig.clock = rig.clock.addSecs(600);
    panel->show();
    spin();
    EXPECT_EQ(rig.store->lastRefresh(), first) << "not stale yet";
    panel->hide();
    // Together with the step before, 600 + 1300 = 1900 seconds have passed since the first
    // refresh. The limit lies somewhere between the two values, and passing it makes the opening
    // refresh again.
    rig.clock = rig.clock.addSecs(1300);
    panel->show();
    QTRY_COMPARE(rig.store->lastRefresh(), std::optional(rig.clock));
}

TEST_F(PanelViewTest, SectionsInSourceOrderWithHeadings)
{
    rig.add(::Test::tool(Source::cargo, "ripgrep"));
    rig.add(::Test::tool(Source::homebrew, "wget"));
    rig.add(::Test::tool(Source::npm, "prettier"));
    refreshed();
    open();
    panel->setTab(PanelView::Tab::all);
    spin();
    QStringList titles;
    for (QLabel *title : panel->list().shownTitles()) {
        titles.append(title->text());
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(title);
        ASSERT_TRUE(accessible);
        // Screen readers let their users jump from heading to heading, which needs this role and
        // not that of plain text.
        EXPECT_EQ(accessible->role(), QAccessible::Heading);
        EXPECT_EQ(accessible->text(QAccessible::Name), title->text());
    }
    EXPECT_EQ(titles, (QStringList{"Homebrew", "npm", "Cargo"}));
    EXPECT_EQ(listed(), (QStringList{"wget", "prettier", "ripgrep"}));
}

TEST_F(PanelViewTest, OneToolsActivityRedrawsOnlyItsOwnRow)
{
    for (const char *name : {"a", "b", "c", "d", "e"})
        rig.add(::Test::tool(Source::npm, name));
    Store &store = refreshed();
    open();
    panel->setTab(PanelView::Tab::all);
    spin();
    // Remembers the widget and its revision for each tool. The same pointer later shows that a row
    // was reused, and an unchanged revision that it was not redrawn.
    QHash<QString, std::pair<ToolRow *, int>> before;
    for (ToolRow *row : panel->list().shownRows())
        before.insert(row->tool().name, {row, row->revision()});
    ASSERT_EQ(before.size(), 5);
    // Keeps the update from finishing, so the comparison sees the start of one activity and no new
    // listing.
    rig.runGate = std::make_shared<Completion>();
    auto done = store.perform(Store::Action::update, tool("c"));
    spin();
    for (auto it = before.begin(); it != before.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ToolRow *now = panel->list().row(tool(it.key()).id());
        EXPECT_EQ(now, it->first) << "the row is reused";
        if (it.key() == "c")
            EXPECT_GT(now->revision(), it->second);
        else
            EXPECT_EQ(now->revision(), it->second);
    }
    rig.runGate->finish();
    ::Test::run(done->wait());
}

TEST_F(PanelViewTest, BadInputKeepsThePanelUsable)
{
    // A name of 200 characters without a space gives the layout no place to break it.
    const QString longName = QString("abcdefghij").repeated(20);
    rig.add(::Test::tool(Source::npm, longName));
    rig.add(::Test::tool(Source::npm, "prettier"));
    Store &store = refreshed();
    // Each command fails with an error text of about 10,000 characters, which ends up in the row
    // of prettier.
    rig.runner = [](const QStringList &) { return ShellResult{1, {}, QString("error ").repeated(1667)}; };
    ::Test::run(store.perform(Store::Action::update, tool("prettier"))->wait());
    open();
    panel->setTab(PanelView::Tab::all);
    spin();
    EXPECT_EQ(panel->width(), 380);
    // The long name must not push a row, and the buttons at its end, past the panel's width.
    for (ToolRow *row : panel->list().shownRows())
        EXPECT_LE(row->geometry().right(), 380);
    ToolRow *failed = panel->list().row(tool("prettier").id());
    ASSERT_TRUE(failed && failed->isVisible());
    auto *dismiss = failed->findChild<QPushButton *>("dismiss");
    EXPECT_TRUE(dismiss->isVisible());
    EXPECT_LT(failed->height(), 240) << "the message is cut, the row stays small";
    QTest::mouseClick(dismiss, Qt::LeftButton);
    EXPECT_TRUE(store.failures().isEmpty());

    // Typing while a refresh replaces the list.
    rig.listGate = std::make_shared<Completion>();
    // The refresh is held while the first letters are typed; the inventory is then exchanged under
    // it, and the last letter follows before the result arrives.
    auto refresh = store.refresh();
    QTest::keyClicks(searchField(), "pre");
    rig.listed.clear();
    rig.add(::Test::tool(Source::npm, "preact-cli"));
    rig.add(::Test::tool(Source::npm, "zx"));
    rig.listGate->finish();
    QTest::keyClicks(searchField(), "a");
    ::Test::run(std::move(refresh));
    spin();
    // The field holds "prea" by now. The new list has to be filtered by the search as it stands,
    // not as it stood when the refresh began.
    EXPECT_EQ(listed(), QStringList{"preact-cli"});
    QTest::keyClick(searchField(), Qt::Key_Backspace);
    EXPECT_EQ(listed(), QStringList{"preact-cli"});
    // The search hides zx, so no row was made for it, and the rows from the earlier list may not
    // pile up.
    EXPECT_EQ(panel->list().keptRows(), 1) << "rows of tools that are gone are dropped";
}

// Tools of four sources, more than the list shows at once.
QStringList fillBelowTheFold(::Test::StoreRig &rig)
{
    // Collects titles and names in the order in which the panel should show them. The sources give
    // 20 + 30 + 15 + 15 = 80 tools.
    QStringList display;
    for (auto [source, count] : {std::pair<Source, int>{Source::homebrew, 20}, std::pair<Source, int>{Source::npm, 30},
                                 std::pair<Source, int>{Source::cargo, 15}, std::pair<Source, int>{Source::pipx, 15}}) {
        display.append(source.title());
        for (int i = 0; i < count; ++i) {
            // Names have the form cargo-3, always with a hyphen. No section title has one, and a
            // test below tells the two apart by it.
            const QString name = QString("%1-%2").arg(source.rawValue()).arg(i);
            rig.add(::Test::tool(source, name));
            display.append(name);
        }
    }
    return display;
}

// The texts of an element and everything under it that is not hidden.
void collect(QAccessibleInterface *element, QStringList &texts)
{
    // An invisible element ends the descent, so nothing below it is collected.
    if (!element || element->state().invisible)
        return;
    if (const QString name = element->text(QAccessible::Name); !name.isEmpty())
        texts.append(name);
    for (int i = 0; i < element->childCount(); ++i)
        collect(element->child(i), texts);
}

TEST_F(PanelViewTest, TheAccessibleTreeHoldsEverySectionAndRowInDisplayOrder)
{
    const QStringList display = fillBelowTheFold(rig);
    refreshed();
    make();
    // A screen reader attaches.
    panel->rowEffects().isVoiceOverOn = [] { return true; };
    QAccessible::setActive(true);
    panel->show();
    panel->setTab(PanelView::Tab::all);
    // Waits for all 80 rows, which need not be made in one go.
    ASSERT_TRUE(QTest::qWaitFor([this] { return panel->list().keptRows() == 80; })) << panel->list().keptRows();
    spin();
    // Makes sure that the test reaches rows that are not on screen; if the whole list fitted, it
    // would prove nothing about them.
    ASSERT_LT(panel->list().shownRows().size(), 20) << "most rows are below the fold";

    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(panel->findChild<QWidget *>("rows"));
    ASSERT_TRUE(rows);
    QStringList order;
    for (int i = 0; i < rows->childCount(); ++i) {
        QAccessibleInterface *child = rows->child(i);
        if (child->state().invisible)
            continue;
        QStringList texts;
        collect(child, texts);
        ASSERT_FALSE(texts.isEmpty());
        // The first text of a child is the section title or the tool's name, so the collected list
        // can be compared with the display order.
        order.append(texts.first());
        if (child->role() == QAccessible::Heading)
            continue;
        SCOPED_TRACE(texts.first().toStdString());
        // Name, details and buttons, whether or not the row was on screen.
        for (const QString &text : {QString("1.0"), "Delete " + texts.first(), QString("Add to favorites")})
            EXPECT_TRUE(texts.contains(text)) << texts.join(" | ").toStdString();
    }
    EXPECT_EQ(order, display);
    // Accessibility is switched for the whole process and has to be off again for the tests that
    // follow.
    QAccessible::setActive(false);
}

TEST_F(PanelViewTest, TabAndShiftTabWalkEveryRowInDisplayOrder)
{
    QStringList display = fillBelowTheFold(rig);
    // Takes out the section titles, which have no hyphen and cannot get the focus.
    display.removeIf([](const QString &text) { return !text.contains('-'); });
    refreshed();
    open();
    panel->setTab(PanelView::Tab::all);
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    spin();
    // The walk has to start with rows missing; it then shows that moving the focus creates and
    // scrolls to the next row in time.
    ASSERT_LT(panel->list().keptRows(), 80) << "rows below the fold were never made";

    // One walk each way: the rows whose controls the focus visits, in order,
    // each in view while it has the focus.
    const auto walk = [this](Qt::KeyboardModifiers modifiers) {
        QStringList rows;
        searchField()->setFocus();
        // The walk ends when the focus is back in the search field. The limit of 400 steps stops
        // it if the focus gets stuck in a loop that leaves the field out.
        for (int step = 0; step < 400; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
            QWidget *focused = QApplication::focusWidget();
            if (focused == searchField())
                break;
            ToolRow *row = nullptr;
            // Climbs from the focused control to the row around it. Controls outside the list,
            // such as the tabs, have no row and are skipped.
            for (QWidget *at = focused; at && !row; at = at->parentWidget())
                row = qobject_cast<ToolRow *>(at);
            if (!row)
                continue;
            QWidget *viewport = panel->list().viewport();
            // The control's place in the coordinates of the visible part of the list; it has to
            // lie inside completely, not just touch it.
            const QRect place(focused->mapTo(viewport, QPoint(0, 0)), focused->size());
            EXPECT_TRUE(viewport->rect().contains(place)) << row->tool().name.toStdString() << " out of view";
            // A row with several controls is visited several times in succession and is noted
            // once. Coming back to it later would add it again and fail the comparison.
            if (rows.isEmpty() || rows.last() != row->tool().name)
                rows.append(row->tool().name);
        }
        return rows;
    };
    EXPECT_EQ(walk(Qt::NoModifier), display);
    std::reverse(display.begin(), display.end());
    EXPECT_EQ(walk(Qt::ShiftModifier), display);
}

TEST_F(PanelViewTest, UpdatingARowWhileSearchingKeepsTheFocusInTheRow)
{
    rig.add(::Test::tool(Source::npm, "prettier"));
    rig.add(::Test::tool(Source::npm, "eslint"));
    rig.latest.insert(::Test::tool(Source::npm, "prettier").id(), "9.0");
    Store &store = refreshed();
    open();
    panel->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    QTest::keyClicks(searchField(), "pre");
    ToolRow *row = panel->list().row(tool("prettier").id());
    ASSERT_TRUE(row);
    auto *update = row->findChild<QPushButton *>("update");
    update->setFocus(Qt::TabFocusReason);
    // Keeps the row in its updating state while the focus is checked.
    rig.runGate = std::make_shared<Completion>();
    QTest::keyClick(update, Qt::Key_Space);
    ASSERT_TRUE(store.activity().contains(tool("prettier").id()));
    QWidget *focused = QApplication::focusWidget();
    // The pressed button gives way to the progress of the update, and Qt moves the focus on when a
    // focused widget is hidden. It has to stay in the row, for example on the row itself.
    EXPECT_TRUE(focused == row || row->isAncestorOf(focused)) << (focused ? focused->objectName().toStdString() : "none");
    // A focus that jumps to the search field would select its text, and the next key would then
    // replace the search.
    EXPECT_EQ(searchField()->selectedText(), "");
    EXPECT_EQ(panel->search(), "pre");

    // Cancel in a confirmation leaves the focus on the row's delete button.
    QWidget *remove = panel->list().row(tool("prettier").id())->findChild<QWidget *>("delete");
    rig.runGate->finish();
    // The delete button is usable again when the tool is idle, so the store has to finish first.
    ASSERT_TRUE(QTest::qWaitFor([&store] { return store.activity().isEmpty(); }));
    ASSERT_TRUE(remove->isVisible());
    QTest::mouseClick(remove, Qt::LeftButton);
    auto *cancel = row->findChild<QPushButton *>("cancel");
    ASSERT_TRUE(cancel && cancel->isVisible());
    cancel->setFocus(Qt::TabFocusReason);
    QTest::keyClick(cancel, Qt::Key_Space);
    EXPECT_FALSE(panel->confirming().value().has_value());
    // Cancelling hides the button that has the focus, so the focus goes back to where the question
    // began.
    EXPECT_EQ(QApplication::focusWidget(), remove);
}

} // namespace

namespace {

TEST_F(PanelViewTest, ARowDroppedWhileItsContextMenuIsOpenTakesTheMenuAlong)
{
    rig.add(::Test::tool(Source::npm, "prettier"));
    rig.add(::Test::tool(Source::npm, "eslint"));
    Store &store = refreshed();
    open();
    panel->setTab(PanelView::Tab::all);
    spin();
    const QString id = tool("eslint").id();
    // A QPointer turns null when the row is deleted, which is how the test notices that the row is
    // gone.
    QPointer<ToolRow> row = panel->list().row(id);
    ASSERT_TRUE(row && row->isVisible());

    // While the menu is open a refresh finds the tool gone; the menu is
    // closed afterwards, by the user or with the row.
    bool dropped = false;
    // Queued before the menu is opened, so that it runs once the event loop turns again, with the
    // menu still open.
    QTimer::singleShot(0, [&] {
        // Takes away eslint, the last npm tool added.
        rig.listed[Source::npm].removeLast();
        ::Test::run(store.refresh());
        // The row may be deleted later than the refresh ends, so this gives it up to 200 turns and
        // stops as soon as it is gone.
        for (int i = 0; row && i < 200; ++i)
            spin(1);
        // Noted before the popup is closed by hand, since a row that waits for its menu to close
        // has not been dropped in time.
        dropped = !row;
        if (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), row->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(row, &event);
    // The menu has to be open when the event has been handled; a handler that blocked until the
    // menu closed would fail here.
    EXPECT_TRUE(qobject_cast<QMenu *>(QApplication::activePopupWidget())) << "the menu is open";
    spin();
    EXPECT_TRUE(dropped);
    EXPECT_FALSE(QApplication::activePopupWidget());
    EXPECT_EQ(listed(), QStringList{"prettier"});
}

} // namespace

namespace {

TEST_F(PanelViewTest, RowControlsStayPutWhenTheScrollBarComesAndCutLinesEndInAnEllipsis)
{
    Tool prettier = ::Test::tool(Source::npm, "prettier");
    rig.add(prettier);
    rig.latest.insert(prettier.id(), "9.0");
    Store &store = refreshed();
    open();
    panel->setTab(PanelView::Tab::all);
    spin();
    // One row needs no scroll bar, so the position measured next is the one without it.
    ASSERT_FALSE(panel->list().verticalScrollBar()->isVisible());
    QWidget *pill = panel->list().row(prettier.id())->findChild<QWidget *>("update");
    // Measured in the panel's coordinates, because a position inside the row would stay the same
    // even if the whole row moved or shrank.
    const int before = pill->mapTo(panel.get(), QPoint(0, 0)).x();
    for (int i = 0; i < 30; ++i)
        rig.add(::Test::tool(Source::npm, QString("tool-%1").arg(i)));
    rig.refresh();
    spin();
    ASSERT_TRUE(panel->list().verticalScrollBar()->isVisible());
    // The same button is measured again after 30 more tools came in, so its row has to survive the
    // refresh as well. Room for the scroll bar must be kept free from the start, or the button
    // would jump to the left.
    EXPECT_EQ(pill->mapTo(panel.get(), QPoint(0, 0)).x(), before);

    // A status line longer than the footer ends in an ellipsis.
    const QString name = QString("very-long-name-").repeated(10);
    // The name has 150 characters, too many for the footer of a panel 380 wide.
    rig.add(::Test::tool(Source::npm, name));
    rig.refresh();
    rig.runGate = std::make_shared<Completion>();
    auto done = store.perform(Store::Action::update, tool(name));
    spin();
    auto *line = part<ElidingLabel>("status");
    ASSERT_TRUE(line);
    // The label keeps the full text and cuts just what it paints, so text() and shownText() differ
    // here.
    EXPECT_TRUE(line->text().startsWith("Updating very-long-name-"));
    EXPECT_TRUE(line->shownText().endsWith(QChar(0x2026))) << line->shownText().toStdString();
    rig.runGate->finish();
    ::Test::run(done->wait());
}

} // namespace
