/*
 * Tests what the panel shows, and in which order, on the model alone: the tab and search filter,
 * counts, empty states, status line, main action and problem lines. A rig supplies tools, newest
 * versions and command results; a real Store reads them on refresh, and PanelModel derives its
 * answers from that store and from Launch. Many checks need a moment in the middle of work, so a
 * test sets listGate or runGate, starts the work, looks at the model and then finishes the gate.
 * The gate must be in place before the work starts, and finished before the test waits for the
 * result.
 */
#include "app/panel/PanelModel.h"

#include "app/DateText.h"
#include "app/Launch.h"
#include "support/StoreRig.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using Tab = PanelModel::Tab;
using EmptyState = PanelModel::EmptyState;
using MainAction = PanelModel::MainAction;

// The panel's rules without any widget: a real store on a fake inventory.
class PanelModelTest : public ::testing::Test {
protected:
    ::Test::StoreRig rig;
    // Launch gets a settings file of its own inside the rig's home, apart from the defaults that
    // hold the favourites. The rig is declared first because its home must exist by now.
    Defaults launchDefaults{rig.home.at("launch.ini")};
    Launch launch{launchDefaults};
    // Declared last and therefore destroyed first, while the store and the launch it was built on
    // still exist.
    std::unique_ptr<PanelModel> model;

    // The status line contains a time of day, whose form depends on the default locale.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Creates the store on the first call and reuses it later, but the model is new each time.
    // Passing false leaves the store as it is, for tests that look at it before or during a
    // refresh.
    PanelModel &make(bool refresh = true)
    {
        if (!rig.store)
            rig.make();
        if (refresh)
            rig.refresh();
        model = std::make_unique<PanelModel>(*rig.store, launch);
        return *model;
    }

    QStringList names() const
    {
        QStringList list;
        for (const Tool &tool : model->visibleTools())
            list.append(tool.name);
        return list;
    }
    // Returns the store's own entry, with the state it has now. After a miss the test is marked as
    // failed and goes on with the first tool, so the list must not be empty.
    Tool tool(const QString &name) const
    {
        for (const Tool &candidate : rig.store->tools()) {
            if (candidate.name == name)
                return candidate;
        }
        ADD_FAILURE() << "not listed: " << name.toStdString();
        return rig.store->tools().first();
    }
    // Reduces the sections to title and count, which can be compared and printed in one step.
    std::vector<std::pair<QString, int>> sections() const
    {
        std::vector<std::pair<QString, int>> list;
        for (const PanelModel::Section &section : model->sections())
            list.emplace_back(section.source.title(), section.count);
        return list;
    }
};

TEST_F(PanelModelTest, SearchMatchesNameOrSummaryAnyCaseOverEveryTab)
{
    rig.add(::Test::tool(Source::homebrew, "wget", "Internet file retriever"));
    rig.add(::Test::tool(Source::npm, "prettier", "An opinionated code formatter"));
    rig.add(::Test::tool(Source::npm, "fd", ""));
    rig.add(::Test::tool(Source::cargo, "ripgrep", "Search tool"));
    make();
    // The searches below must find tools although none of them is a favourite.
    model->setTab(Tab::favorites); // ignored while searching
    struct Case {
        QString search;
        QStringList names;
    };
    // The search text is not trimmed. One space matches the three tools whose summaries contain
    // one and leaves out fd, whose summary is empty; two spaces match nothing. The text "t f" is
    // found across the word border in "Internet file".
    const Case cases[] = {
        {" ", {"wget", "prettier", "ripgrep"}},
        {"RIPGREP", {"ripgrep"}},
        {"Formatter", {"prettier"}},
        {"t f", {"wget"}},
        {"  ", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search.toStdString());
        model->setSearch(c.search);
        EXPECT_EQ(names(), c.names);
        EXPECT_FALSE(model->share().shown);
    }
    // The last search, two spaces, is still set here.
    EXPECT_EQ(model->emptyState(), EmptyState::noMatch);
    model->setSearch("");
    // Clearing the search brings back the tab chosen before it, here the empty favourites.
    EXPECT_EQ(model->emptyState(), EmptyState::noFavorites);
}

TEST_F(PanelModelTest, UpdatesTabKeepsQueuedRunningAndFailedToolsAndCountsOnlyNewest)
{
    for (const char *name : {"prettier", "eslint"})
        rig.add(::Test::tool(Source::npm, name));
    rig.add(::Test::tool(Source::go, "gopls"));
    rig.add(::Test::tool(Source::cargo, "ripgrep"));
    rig.add(::Test::tool(Source::cargo, "tokei"));
    // Just prettier has a newer version; the other tools enter the Updates tab through their
    // activity or their failure.
    rig.latest.insert(::Test::tool(Source::npm, "prettier").id(), "2.0");
    make();
    Store &store = *rig.store;
    // gopls fails its update; ripgrep runs, eslint waits behind it.
    rig.runner = [](const QStringList &arguments) {
        return arguments.contains("gopls") ? ShellResult{1, {}, "go: broken"} : ShellResult{};
    };
    ::Test::run(store.perform(Store::Action::update, tool("gopls"))->wait());
    // Set after the update of gopls has failed, so it holds back just the two updates that follow.
    rig.runGate = std::make_shared<Completion>();
    store.perform(Store::Action::update, tool("ripgrep"));
    // Updates run one after another, so waiting for this last one covers ripgrep as well.
    auto last = store.perform(Store::Action::update, tool("eslint"));
    // Four of the five tools are listed: prettier is outdated, eslint waits, gopls has failed and
    // ripgrep runs. Nothing happens to tokei, so it stays out.
    EXPECT_EQ(names(), (QStringList{"prettier", "eslint", "gopls", "ripgrep"}));
    EXPECT_EQ(sections(), (std::vector<std::pair<QString, int>>{{"npm", 2}, {"Go", 1}, {"Cargo", 1}}));
    // The tab lists four tools but counts one, since the number stands for newer versions and not
    // for work in progress.
    EXPECT_EQ(model->counts(), (PanelModel::Counts{.updates = 1, .all = 5, .favorites = 0}));
    // Both updates install their new version.
    for (Tool &listed : rig.listed[Source::npm])
        listed.version = listed.name == "eslint" ? "2.0" : listed.version;
    // Index 0 is ripgrep, the first Cargo tool added.
    rig.listed[Source::cargo][0].version = "2.0";
    rig.runGate->finish();
    ::Test::run(last->wait());
    EXPECT_EQ(names(), (QStringList{"prettier", "gopls"})) << "the failure keeps gopls until it is dismissed";
    store.dismissFailure(tool("gopls"));
    EXPECT_EQ(names(), QStringList{"prettier"});
}

TEST_F(PanelModelTest, FavoritesCountOnlyInstalledVisibleTools)
{
    const Tool prettier = ::Test::tool(Source::npm, "prettier");
    const Tool ripgrep = ::Test::tool(Source::cargo, "ripgrep");
    rig.add(prettier);
    rig.add(ripgrep);
    // The third id has no installed tool behind it. It stays stored but must not raise the count
    // above 2.
    rig.defaults.setStringArray("favorites", {prettier.id(), ripgrep.id(), "npm/uninstalled"});
    make();
    EXPECT_EQ(model->counts(), (PanelModel::Counts{.updates = 0, .all = 2, .favorites = 2}));
    rig.store->setVisible(false, Source::cargo);
    EXPECT_EQ(model->counts(), (PanelModel::Counts{.updates = 0, .all = 1, .favorites = 1}));
    model->setTab(Tab::favorites);
    EXPECT_EQ(names(), QStringList{"prettier"});
}

TEST_F(PanelModelTest, EmptyStatesInTheirOrder)
{
    rig.defaults.setStringArray("favorites", {"npm/uninstalled"});
    // Holds the listing open, so that the state during the first load can be looked at.
    rig.listGate = std::make_shared<Completion>();
    Store &store = rig.make();
    auto loading = store.refresh();
    // Gives the refresh time to reach the gate; the next line makes sure that it has.
    QTest::qWait(5);
    ASSERT_GE(store.loading(), 1);
    // No second refresh here: the model is built on the store while the first one is still held.
    make(false);
    for (Tab tab : {Tab::updates, Tab::favorites}) {
        model->setTab(tab);
        EXPECT_EQ(model->emptyState(), EmptyState::loading);
    }
    // A favourite is stored, but with nothing listed yet there is none to count.
    EXPECT_EQ(model->counts().favorites, 0);
    rig.listGate->finish();
    ::Test::run(std::move(loading));
    // Without a gate, the refresh further down can finish by itself.
    rig.listGate.reset();
    // With no tools at all, each tab says so first, ahead of being up to date or having no
    // favourites.
    for (Tab tab : {Tab::updates, Tab::all, Tab::favorites}) {
        model->setTab(tab);
        EXPECT_EQ(model->emptyState(), EmptyState::noTools);
    }

    rig.add(::Test::tool(Source::npm, "prettier"));
    rig.refresh();
    model->setTab(Tab::updates);
    EXPECT_EQ(model->emptyState(), EmptyState::upToDate);
    model->setTab(Tab::all);
    EXPECT_EQ(model->emptyState(), EmptyState::none);
    model->setTab(Tab::favorites);
    EXPECT_EQ(model->emptyState(), EmptyState::noTools) << "favourites are stored, just not installed";
    // Source and name are enough to address the stored favourite, as they make up its id,
    // npm/uninstalled.
    store.setFavorite(false, Tool{.source = Source::npm, .name = "uninstalled"});
    EXPECT_EQ(model->emptyState(), EmptyState::noFavorites);
    model->setSearch("zzz");
    EXPECT_EQ(model->emptyState(), EmptyState::noMatch);
}

TEST_F(PanelModelTest, StatusLineAndMainActionFollowTheQueue)
{
    for (const char *name : {"prettier", "eslint", "typescript", "vercel"}) {
        rig.add(::Test::tool(Source::npm, name));
        // The tool vercel gets no newer version, so three of the four are pending.
        if (QString(name) != "vercel")
            rig.latest.insert(::Test::tool(Source::npm, name).id(), "9.0");
    }
    Store &store = rig.make();
    make(false);
    EXPECT_EQ(model->status(), "") << "before the first refresh";
    rig.listGate = std::make_shared<Completion>();
    auto loading = store.refresh();
    QTest::qWait(5);
    EXPECT_EQ(model->status(), "Checking…");
    EXPECT_FALSE(model->canCheckAgain());
    rig.listGate->finish();
    ::Test::run(std::move(loading));
    rig.listGate.reset();
    EXPECT_TRUE(model->canCheckAgain());
    EXPECT_EQ(model->status(), "Checked at " + DateText::shortTime(*store.lastRefresh()));
    EXPECT_EQ(model->mainAction(), MainAction::updateAll);
    EXPECT_EQ(model->pending().size(), 3);

    rig.runGate = std::make_shared<Completion>();
    // Starts all three updates. One runs and is named in the status line, and the other two are
    // the "2 to go".
    model->performMainAction();
    QTest::qWait(5);
    EXPECT_EQ(model->status(), "Updating prettier, 2 to go");
    EXPECT_EQ(model->mainAction(), MainAction::stop);

    // Stop leaves the running one alone and drops the count at once.
    model->performMainAction();
    EXPECT_EQ(model->status(), "Updating prettier");
    EXPECT_EQ(model->mainAction(), MainAction::updateAll) << "the two left the queue and are pending again";
    rig.runGate->finish();
    EXPECT_TRUE(QTest::qWaitFor([&store] { return store.activity().isEmpty(); }));

    // One outdated idle tool: no main action; it is updated from its row.
    rig.latest.remove(::Test::tool(Source::npm, "eslint").id());
    rig.latest.remove(::Test::tool(Source::npm, "typescript").id());
    rig.refresh();
    // The listing still reports the old version of prettier, so it stays outdated; the other two
    // lost their newer versions above.
    ASSERT_EQ(store.outdated().size(), 1);
    EXPECT_EQ(model->mainAction(), MainAction::none);
}

TEST_F(PanelModelTest, TheStatusLineTakesANameAsItIs)
{
    // A listed name may hold anything, placeholders included.
    rig.add(::Test::tool(Source::npm, "off%2by%1"));
    rig.add(::Test::tool(Source::npm, "eslint"));
    make();
    Store &store = *rig.store;
    rig.runGate = std::make_shared<Completion>();
    auto first = store.perform(Store::Action::update, tool("off%2by%1"));
    auto second = store.perform(Store::Action::update, tool("eslint"));
    QTest::qWait(5);
    // Filling in the name and then the count with two QString::arg calls would go wrong: the
    // second call would find the %1 inside the name and give "off%2by1", with no count at the end.
    EXPECT_EQ(model->status(), "Updating off%2by%1, 1 to go");
    rig.runGate->finish();
    ::Test::run(first->wait());
    ::Test::run(second->wait());
}

TEST_F(PanelModelTest, ARemovalShowsNoUpdatingLine)
{
    rig.add(::Test::tool(Source::npm, "prettier"));
    make();
    rig.runGate = std::make_shared<Completion>();
    auto done = rig.store->perform(Store::Action::remove, tool("prettier"));
    QTest::qWait(5);
    // Makes sure that the removal is really under way; otherwise the unchanged status line would
    // prove nothing.
    ASSERT_EQ(rig.store->activity().value(tool("prettier").id()), Store::Activity::removing);
    EXPECT_TRUE(model->status().startsWith("Checked at")) << model->status().toStdString();
    rig.runGate->finish();
    ::Test::run(done->wait());
}

TEST_F(PanelModelTest, ProblemLinesForVisibleSourcesOnly)
{
    rig.failing.insert(Source::npm, "npm: command failed");
    rig.failing.insert(Source::cargo, "cargo: broken");
    make();
    using P = PanelModel::Problem;
    // Each entry has the source, the line to show and the message as it came. The line puts the
    // source's title in front, so a message that already starts with "npm:" shows it twice.
    EXPECT_EQ(model->problems(), (QList<P>{{Source::npm, "npm: npm: command failed", "npm: command failed"},
                                           {Source::cargo, "Cargo: cargo: broken", "cargo: broken"}}));
    rig.store->setVisible(false, Source::cargo);
    EXPECT_EQ(model->problems(), (QList<P>{{Source::npm, "npm: npm: command failed", "npm: command failed"}}));
}

TEST_F(PanelModelTest, SectionsInSourceOrder)
{
    // Added in another order than the one expected, so the result cannot simply be the order of
    // adding. Inside a source the tools keep the order of the listing.
    rig.add(::Test::tool(Source::cargo, "ripgrep"));
    rig.add(::Test::tool(Source::homebrew, "wget"));
    rig.add(::Test::tool(Source::npm, "prettier"));
    rig.add(::Test::tool(Source::npm, "eslint"));
    make();
    model->setTab(Tab::all);
    EXPECT_EQ(sections(), (std::vector<std::pair<QString, int>>{{"Homebrew", 1}, {"npm", 2}, {"Cargo", 1}}));
    EXPECT_EQ(names(), (QStringList{"wget", "prettier", "eslint", "ripgrep"}));
    // Just eslint contains "es"; sections without a match disappear instead of staying with a
    // count of 0.
    model->setSearch("es");
    EXPECT_EQ(sections(), (std::vector<std::pair<QString, int>>{{"npm", 1}}));
}

TEST_F(PanelModelTest, OneToolsChangeIsOneDataChangedForThatTool)
{
    for (const char *name : {"a", "b", "c", "d", "e"})
        rig.add(::Test::tool(Source::npm, name));
    make();
    model->setTab(Tab::all);
    // Both spies are attached after the tab is set, so the change of tab does not count.
    QSignalSpy changed(&model->tools(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model->tools(), &QAbstractItemModel::modelReset);
    rig.runGate = std::make_shared<Completion>();
    auto done = rig.store->perform(Store::Action::update, tool("c"));
    // Checked right after the call: the tool turns to waiting at once, before its command gets to
    // run. Row 2 as first and last index means that no other row was touched.
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 2);
    EXPECT_EQ(changed.first().at(1).toModelIndex().row(), 2);
    EXPECT_EQ(model->tools().item(2).activity, Store::Activity::waiting);
    changed.clear();
    rig.store->setFavorite(true, tool("e"));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 4);
    EXPECT_TRUE(model->tools().item(4).isFavorite);
    rig.runGate->finish();
    ::Test::run(done->wait());
    // A reset would make a view throw away its rows, and with them focus and scroll position, on
    // each change of activity.
    EXPECT_EQ(reset.size(), 0) << "the same tools stay the same items";
}

TEST_F(PanelModelTest, ClosingDropsTheConfirmationAndTheBanner)
{
    rig.add(::Test::tool(Source::npm, "prettier"));
    make();
    launch.setShowsWelcome(true);
    // Stands in for a click on a row's delete button, which leaves a tool waiting for its
    // confirmation.
    model->confirming().set(tool("prettier").id());
    model->closed();
    EXPECT_FALSE(model->confirming().value().has_value());
    EXPECT_FALSE(launch.showsWelcome());
}

} // namespace
