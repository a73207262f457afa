/*
 * Tests Store, which lists tools by source, looks up newer versions and runs updates and removals
 * through a queue. The StoreTest fixture replaces the inventory, the shell, the trash and the
 * clock with scripted effects: list, fail and lookup queue up answers, and each load takes the
 * next one for its source. Gates hold an answer back, so a test can look at the state halfway
 * through a load. Actions are followed by another listing, and comparing versions before and after
 * decides whether an update counts. The last test uses the real shell and trash instead of the
 * fakes.
 */
#include "store/Store.h"

#include "inventory/Reader.h"
#include "platform/Defaults.h"
#include "platform/Error.h"
#include "platform/Trash.h"
#include "store/FavoritesLink.h"
#include "store/Usage.h"

#include "support/Support.h"

#include <QCoreApplication>
#include <QSettings>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

// A tool that can be both updated and removed. The commands "updater" and "remover" turn up again
// in the expected failures, where they show which of the two was run.
Tool tool(Source source, QString name, std::optional<QString> version = "1.0")
{
    return Tool{.source = source,
                .name = std::move(name),
                .version = std::move(version),
                .registry = Registry(Registry::npm, "x"),
                .update = QStringList{"updater"},
                .removal = Removal::command({"remover"})};
}

// Answers of the fake inventory, per source, in call order; a gate holds
// an answer back until the test opens it.
struct Listing {
    // An error takes precedence over the tools, and a gate delays either of them.
    QList<Tool> tools;
    std::optional<QString> error;
    std::shared_ptr<Completion> gate;
};
// A lookup covers all the tools of one load; unlike listings, the queue isn't split by source.
struct Lookup {
    Inventory::Updates updates;
    std::shared_ptr<Completion> gate;
};

// The store is declared last and so destroyed first, while the members its effects reach through
// this still exist. A member the effects use must therefore be declared before store.
class StoreTest : public ::testing::Test {
protected:
    ::Test::TempHome home;
    Defaults defaults{home.at("defaults.ini")};
    QHash<Source, std::deque<Listing>> listings;
    std::deque<Lookup> lookups;
    QList<QStringList> commands;
    // By default each command succeeds with no output. The function may also throw, which stands
    // for a command that could not be run to its end.
    std::function<ShellResult(const QStringList &)> runner = [](const QStringList &) { return ShellResult{}; };
    // Stands still unless a test moves it, so times can be compared exactly.
    QDateTime clock = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    std::unique_ptr<Store> store;

    Store::Effects effects()
    {
        Store::Effects effects;
        effects.list = [this](Source source) -> QCoro::Task<QList<Tool>> {
            // A source without a script is empty, not failed. That matters because a refresh loads
            // more sources than a test scripts.
            if (listings[source].empty())
                co_return QList<Tool>{};
            // Copied and removed before the gate is awaited: a second load that starts meanwhile
            // gets the next answer, and no reference into the queue is held across the suspension.
            Listing listing = listings[source].front();
            listings[source].pop_front();
            if (listing.gate)
                co_await listing.gate->wait();
            if (listing.error)
                throw ShellError(*listing.error);
            co_return listing.tools;
        };
        // Scripted lookups answer the loads that listed something.
        effects.updates = [this](QList<Tool> tools) -> QCoro::Task<Inventory::Updates> {
            if (lookups.empty() || tools.isEmpty())
                co_return Inventory::Updates{};
            Lookup lookup = lookups.front();
            lookups.pop_front();
            if (lookup.gate)
                co_await lookup.gate->wait();
            co_return lookup.updates;
        };
        effects.run = [this](QStringList arguments, double) -> QCoro::Task<ShellResult> {
            // Recorded before the pause, so a command counts as soon as it starts.
            commands.append(arguments);
            // The pause suspends the action, which lets a test observe it while it is running.
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
            co_return runner(arguments);
        };
        // Fails for every path, so no test using these effects moves a file; the message carries
        // the path for comparison.
        effects.trash = [](const QString &path) { throw FileError("cannot trash " + path); };
        effects.now = [this] { return clock; };
        effects.lockPath = home.at(".cache/test/working.lock");
        return effects;
    }

    // The reference is valid until the store is reset or made again. Anything the constructor
    // reads, such as hidden sources or favorites, has to be in the defaults before this call.
    Store &make()
    {
        store = std::make_unique<Store>(defaults, effects());
        return *store;
    }

    // Adds one answer for one load; a test that loads a source twice has to script it twice, or
    // the second load finds it empty.
    void list(Source source, QList<Tool> tools, std::shared_ptr<Completion> gate = nullptr)
    {
        listings[source].push_back({std::move(tools), std::nullopt, std::move(gate)});
    }
    void fail(Source source, QString error) { listings[source].push_back({{}, std::move(error), nullptr}); }
    // The keys have the form source/name, such as "npm/same". The failures are the number of tools
    // whose check didn't succeed.
    void lookup(QHash<QString, QString> latest, int failures = 0, std::shared_ptr<Completion> gate = nullptr)
    {
        lookups.push_back({Inventory::Updates{std::move(latest), {}, failures}, std::move(gate)});
    }

    static QStringList names(const Store &s, Source source)
    {
        QStringList list;
        for (const Tool &tool : s.toolsBySource().value(source))
            list.append(tool.name);
        return list;
    }

    // Handles events that are already due without waiting for later ones. Work held by a gate
    // stays held, so this brings a load up to its gate and no further.
    static void spin()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(StoreTest, PeriodicRefreshEndsWithTheStore)
{
    Store &s = make();
    auto loop = s.refreshPeriodically(std::chrono::hours(1));
    spin();
    ASSERT_TRUE(s.lastRefresh()); // the first round is done; the loop waits
    EXPECT_FALSE(loop.isReady());
    // The loop is in its pause of an hour, so only the end of the store can finish it, and it must
    // do so without another event.
    store.reset();
    EXPECT_TRUE(loop.isReady());
}

TEST_F(StoreTest, InterimKeepsKnownNewestVersionsAndFinalFollowsTheLookup)
{
    Store &s = make();
    list(Source::npm, {tool(Source::npm, "same", "1.0"), tool(Source::npm, "changed", "1.0"), tool(Source::npm, "gone", "1.0")});
    // Gives all three tools 2.0 as their newest version, the knowledge that the next refresh
    // starts from.
    lookup({{"npm/same", "2.0"}, {"npm/changed", "2.0"}, {"npm/gone", "2.0"}});
    ::Test::run(s.refresh());
    ASSERT_EQ(s.updateCount(), 3);

    auto gate = std::make_shared<Completion>();
    list(Source::npm, {tool(Source::npm, "same", "1.0"), tool(Source::npm, "changed", "1.5"), tool(Source::npm, "gone", "1.0")});
    // The second lookup names only one tool and is held back, which opens a stretch where the
    // listing is known and the versions aren't.
    lookup({{"npm/changed", "2.0"}}, 0, gate);
    auto refresh = s.refresh();
    spin();
    // Interim: unchanged version keeps 2.0, the changed one shows none yet.
    const QList<Tool> interim = s.toolsBySource().value(Source::npm);
    EXPECT_EQ(interim[0].latest, "2.0");
    EXPECT_EQ(interim[1].latest, std::nullopt);
    EXPECT_EQ(interim[2].latest, "2.0");
    // From here the lookup's answer replaces the interim values, including those kept from the
    // first round.
    gate->finish();
    ::Test::run(std::move(refresh));
    const QList<Tool> final = s.toolsBySource().value(Source::npm);
    EXPECT_EQ(final[0].latest, std::nullopt); // the lookup no longer names it
    EXPECT_EQ(final[1].latest, "2.0");
    EXPECT_EQ(final[2].latest, std::nullopt);
    EXPECT_EQ(s.loading(), 0);
}

TEST_F(StoreTest, BackToBackRefreshesApplyOnlyTheNewest)
{
    Store &s = make();
    auto first = std::make_shared<Completion>();
    // Each source hands out its answers in order: the first refresh gets "old" and the stale
    // failure, the second "new" and "fresh".
    list(Source::npm, {tool(Source::npm, "old")}, first);
    list(Source::npm, {tool(Source::npm, "new")});
    fail(Source::go, "stale failure");
    list(Source::go, {tool(Source::go, "fresh")});
    auto one = s.refresh();
    auto two = s.refresh();
    spin();
    // The second refresh shows its result without waiting for the first one, which is still held
    // at the gate.
    EXPECT_EQ(names(s, Source::npm).value(0), "new");
    EXPECT_EQ(s.loading(), 1); // the held-back first load still counts
    // Lets "old" arrive last. It must be dropped, since a newer load of the same source has
    // already been applied.
    first->finish();
    ::Test::run(std::move(one));
    ::Test::run(std::move(two));
    EXPECT_EQ(names(s, Source::npm).value(0), "new");
    EXPECT_EQ(names(s, Source::go).value(0), "fresh");
    EXPECT_FALSE(s.problems().contains(Source::go));
    EXPECT_EQ(s.loading(), 0);
}

TEST_F(StoreTest, FailuresBecomeProblemsAndKeepEarlierTools)
{
    Store &s = make();
    list(Source::cargo, {tool(Source::cargo, "ripgrep")});
    // A lookup can fail for some tools while the listing works; the tools stay and the count goes
    // into the problem text.
    lookup({}, 2);
    ::Test::run(s.refresh());
    EXPECT_EQ(s.problems().value(Source::cargo), "couldn’t check 2 CLIs for updates.");

    fail(Source::cargo, "cargo: broken");
    ::Test::run(s.refresh());
    // The listing error replaces the earlier problem, and the tool from the last good listing
    // stays visible.
    EXPECT_EQ(s.problems().value(Source::cargo), "cargo: broken");
    EXPECT_EQ(s.toolsBySource().value(Source::cargo).size(), 1);

    // No lookup is scripted, so none fails, and a clean round clears the problem.
    list(Source::cargo, {tool(Source::cargo, "ripgrep")});
    ::Test::run(s.refresh());
    EXPECT_FALSE(s.problems().contains(Source::cargo));
}

TEST_F(StoreTest, RefreshIfStaleAfterMoreThan1800Seconds)
{
    Store &s = make();
    EXPECT_FALSE(s.lastRefresh());
    // A store that has never refreshed counts as stale, whatever the time.
    list(Source::npm, {tool(Source::npm, "a")});
    ::Test::run(s.refreshIfStale());
    EXPECT_EQ(s.lastRefresh(), clock);

    list(Source::npm, {tool(Source::npm, "b")});
    // Exactly 1800 seconds is still fresh: "b" stays in the script and "a" in the list. One
    // millisecond more makes it stale, and the same scripted answer is then used.
    clock = clock.addSecs(1800);
    ::Test::run(s.refreshIfStale());
    EXPECT_EQ(names(s, Source::npm).value(0), "a");
    clock = clock.addMSecs(1);
    ::Test::run(s.refreshIfStale());
    EXPECT_EQ(names(s, Source::npm).value(0), "b");

    // Never while a load runs.
    auto gate = std::make_shared<Completion>();
    list(Source::npm, {tool(Source::npm, "c")}, gate);
    // Far past the limit, so only the running load can keep refreshIfStale from starting another.
    clock = clock.addSecs(4000);
    auto running = s.refresh();
    spin();
    list(Source::npm, {tool(Source::npm, "d")});
    ::Test::run(s.refreshIfStale());
    gate->finish();
    ::Test::run(std::move(running));
    // A second refresh would have taken "d" and, being newer, won over "c".
    EXPECT_EQ(names(s, Source::npm).value(0), "c");
}

TEST_F(StoreTest, HiddenSourcesAndFavoritesPersist)
{
    {
        // The inner block destroys this QSettings, and so writes the file, before the store is
        // made and reads it.
        QSettings raw(home.at("defaults.ini"), QSettings::IniFormat);
        raw.setValue("hiddenSources", "a:[\"NoSuchSource\",\"Go\"]");
    }
    Store &s = make();
    // The unknown name is skipped without losing the valid one beside it.
    EXPECT_EQ(s.hiddenSources(), QSet<Source>{Source::go});
    // Nothing has been listed yet; Go is known only because it is hidden. If it were left out,
    // there would be no way to show it again.
    EXPECT_EQ(s.knownSources(), QList<Source>{Source::go});

    Tool outdated = tool(Source::npm, "a");
    list(Source::npm, {outdated});
    list(Source::pipx, {});
    lookup({{"npm/a", "2.0"}});
    ::Test::run(s.refresh());
    EXPECT_EQ(s.updateCount(), 1);
    EXPECT_EQ(s.outdated().size(), 1);

    s.setVisible(false, Source::npm);
    EXPECT_TRUE(s.tools().isEmpty());
    EXPECT_EQ(s.updateCount(), 0);
    EXPECT_TRUE(s.outdated().isEmpty());
    // Stored in sorted order, and the unknown name is gone because the whole list is written anew.
    EXPECT_EQ(defaults.stringArray("hiddenSources"), (QStringList{"Go", "npm"}));
    // npm is hidden but stays known. pipx was listed without tools and is missing. The order is
    // that of the sources, not of the stored names.
    EXPECT_EQ(s.knownSources(), (QList<Source>{Source::npm, Source::go}));

    // Scripted for the load that starts when the source is shown again; the second tool proves
    // that it is loaded anew and not merely uncovered.
    list(Source::npm, {tool(Source::npm, "a"), tool(Source::npm, "b")});
    s.setVisible(true, Source::npm);
    spin();
    EXPECT_EQ(s.tools().size(), 2);
    EXPECT_EQ(defaults.stringArray("hiddenSources"), QStringList{"Go"});

    s.setFavorite(true, tool(Source::npm, "b"));
    // Not in any listing, yet it can be a favorite and is stored.
    s.setFavorite(true, tool(Source::cargo, "a"));
    // Removing a favorite that was never set leaves the stored list as it is.
    s.setFavorite(false, tool(Source::npm, "zzz"));
    EXPECT_EQ(defaults.stringArray("favorites"), (QStringList{"Cargo/a", "npm/b"}));
    // Only "b" is published: the Cargo tool is stored as a favorite but not listed.
    EXPECT_EQ(s.publicFavorites(), FavoritesLink::list({tool(Source::npm, "b")}));
    // Rules out that the comparison above held merely because both sides were empty.
    EXPECT_TRUE(s.publicFavorites());
}

TEST_F(StoreTest, PublicFavoritesWaitForTheFirstRefresh)
{
    defaults.setStringArray("favorites", {"npm/a"});
    Store &s = make();
    list(Source::npm, {tool(Source::npm, "a")});
    // The favorite is stored, but before a listing the store can't know which tools exist, so
    // there is no link yet instead of one with nothing in it.
    EXPECT_EQ(s.publicFavorites(), std::nullopt);
    ::Test::run(s.refresh());
    EXPECT_EQ(s.publicFavorites(), FavoritesLink::list({tool(Source::npm, "a")}));
}

TEST_F(StoreTest, ActionsRunOneAtATimeInOrder)
{
    Store &s = make();
    QList<UpdatedTool> reported;
    s.onUpdated = [&](const QList<UpdatedTool> &list) { reported.append(list); };
    const Tool a = tool(Source::npm, "a", "1.0"), b = tool(Source::npm, "b", "1.0"), c = tool(Source::npm, "c", "1.0");
    list(Source::npm, {a, b, c});
    ::Test::run(s.refresh());

    runner = [](const QStringList &) { return ShellResult{0, "", ""}; };
    Tool a2 = a, b2 = b;
    a2.version = "2.0";
    b2.version = "2.0";
    // Each update is followed by one listing. In the first, "b" still has 1.0, so its own update
    // has to wait for the second to count as a success.
    list(Source::npm, {a2, b, c});          // after a's update
    list(Source::npm, {a2, b2, c});         // after b's update

    auto first = s.perform(Store::Action::update, a);
    auto second = s.perform(Store::Action::update, b);
    ASSERT_TRUE(first && second);
    // A tool can be in the queue only once; the null pointer tells the caller that no new action
    // was added.
    EXPECT_EQ(s.perform(Store::Action::update, a), nullptr); // already waiting or running
    EXPECT_EQ(s.activity().value(a.id()), Store::Activity::waiting); // starts from the event loop
    EXPECT_EQ(s.activity().value(b.id()), Store::Activity::waiting);
    ::Test::run(second->wait());
    // Only the second action was awaited, so the first being done shows that they ran in order.
    EXPECT_TRUE(first->isDone());
    EXPECT_TRUE(s.activity().isEmpty());
    // The old version comes from the listing before the action and the new one from the listing
    // after it.
    EXPECT_EQ(reported, (QList<UpdatedTool>{{"a", "1.0", "2.0"}, {"b", "1.0", "2.0"}}));
    EXPECT_TRUE(s.failures().isEmpty());
}

TEST_F(StoreTest, CancelWaitingDropsQueuedActions)
{
    Store &s = make();
    const Tool a = tool(Source::npm, "a"), b = tool(Source::npm, "b"), c = tool(Source::npm, "c");
    list(Source::npm, {a, b, c});
    ::Test::run(s.refresh());
    // A nonzero exit code with text on the error output, which becomes the failure's message.
    runner = [](const QStringList &) { return ShellResult{1, "", "nope"}; };
    auto first = s.perform(Store::Action::remove, a);
    auto second = s.perform(Store::Action::update, b);
    auto third = s.perform(Store::Action::update, c);
    // Lets the first action start; the other two stay in the queue behind it.
    spin();
    EXPECT_EQ(s.activity().value(a.id()), Store::Activity::removing);
    s.cancelWaiting();
    // The running removal isn't interrupted; only the actions that haven't started leave the
    // activity.
    EXPECT_EQ(s.activity().keys(), QStringList{a.id()});
    ::Test::run(third->wait());
    // The dropped action's completion finishes although its command never ran; otherwise anyone
    // waiting for it would hang.
    EXPECT_EQ(commands.size(), 1);
    EXPECT_EQ(s.failures().value(a.id()), (Store::Failure{"nope", "remover"}));
    // Being dropped is not a failure, so nothing is shown for it.
    EXPECT_FALSE(s.failures().contains(b.id()));
    // New requests run again.
    ::Test::run(s.perform(Store::Action::update, b)->wait());
    EXPECT_EQ(commands.size(), 2);
}

TEST_F(StoreTest, FailureKinds)
{
    Store &s = make();
    QList<UpdatedTool> reported;
    s.onUpdated = [&](const QList<UpdatedTool> &list) { reported.append(list); };
    // Without a known version, the message below has to put a question mark in its place.
    Tool same = tool(Source::npm, "same", std::nullopt);
    same.update = QStringList{"npm", "install", "-g", "same@latest"};
    Tool trashed = tool(Source::standalone, "t");
    trashed.removal = Removal::trash(QUrl::fromLocalFile("/nowhere/t"));
    Tool locked = tool(Source::gem, "g");
    locked.removal = Removal::unavailable("Part of macOS.");
    Tool gone = tool(Source::npm, "gone", "1.0");
    list(Source::npm, {same, gone});
    list(Source::standalone, {trashed});
    list(Source::gem, {locked});
    ::Test::run(s.refresh());

    // The same listing again: exit code 0 isn't enough, and an update that leaves the version as
    // it was counts as a failure.
    list(Source::npm, {same, gone});
    ::Test::run(s.perform(Store::Action::update, same)->wait());
    EXPECT_EQ(s.failures().value(same.id()),
              (Store::Failure{"The command finished without errors, but the version is still ?.",
                              "npm install -g same@latest"}));
    EXPECT_TRUE(reported.isEmpty());

    ::Test::run(s.perform(Store::Action::remove, trashed)->wait());
    // No command is named, because moving to the trash doesn't run one.
    EXPECT_EQ(s.failures().value(trashed.id()), (Store::Failure{"cannot trash /nowhere/t", std::nullopt}));
    ::Test::run(s.perform(Store::Action::remove, locked)->wait());
    // For a tool that can't be removed, the stored reason itself is the message.
    EXPECT_EQ(s.failures().value(locked.id()), (Store::Failure{"Part of macOS.", std::nullopt}));

    runner = [](const QStringList &) -> ShellResult { throw ShellError("updater didn’t respond within 1800 seconds."); };
    ::Test::run(s.perform(Store::Action::update, gone)->wait());
    // The command is kept even if running it throws, so the user can see what was tried.
    EXPECT_EQ(s.failures().value(gone.id()).command, "updater");

    runner = [](const QStringList &) { return ShellResult{}; };
    list(Source::npm, {same}); // gone is no longer listed after its update
    ::Test::run(s.perform(Store::Action::update, gone)->wait());
    EXPECT_FALSE(s.failures().contains(gone.id()));
    // A tool that vanished after its update is reported without a new version. The failed update
    // of "same" isn't in the list.
    EXPECT_EQ(reported, (QList<UpdatedTool>{{"gone", "1.0", std::nullopt}}));
    s.dismissFailure(same);
    EXPECT_FALSE(s.failures().contains(same.id()));
}

TEST_F(StoreTest, UpdateAllCollectsOneBatch)
{
    Store &s = make();
    QList<QList<UpdatedTool>> reports;
    s.onUpdated = [&](const QList<UpdatedTool> &list) { reports.append(list); };
    // An empty batch still reports, with an empty list, and returns an outcome with the current
    // time.
    EXPECT_EQ(::Test::run(s.updateAll({})), (AutoUpdate::Outcome{clock, 0, 0}));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports[0].isEmpty());

    const Tool a = tool(Source::npm, "a", "1"), b = tool(Source::npm, "b", "1");
    list(Source::npm, {a, b});
    ::Test::run(s.refresh());
    Tool a2 = a;
    a2.version = "2";
    list(Source::npm, {a2, b});
    list(Source::npm, {a2, b}); // b unchanged: a failure
    auto run = s.updateAll({a, b});
    // The first batch is still under way, so this one does nothing and returns zero for both
    // counts.
    auto second = s.updateAll({a});
    EXPECT_EQ(::Test::run(std::move(second)), (AutoUpdate::Outcome{clock, 0, 0}));
    // "a" went from 1 to 2 and counts as updated; "b" stayed at 1 and counts as failed.
    EXPECT_EQ(::Test::run(std::move(run)), (AutoUpdate::Outcome{clock, 1, 1}));
    // One report from the empty batch and one from the first full batch; the rejected call added
    // none. Both tools were handled, but only the updated one is in the report.
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[1], (QList<UpdatedTool>{{"a", "1", "2"}}));
}

// Real programs and the real Trash: the queue runs one command at a time in
// order, and every kind of failure leaves the next action running.
TEST_F(StoreTest, QueueRunsRealCommandsOneAfterAnother)
{
    // Logs its start and its end with a pause between them, so two commands running at once would
    // mix their lines in the log.
    home.manager("record", "echo \"start $1\" >> \"$HOME/log\"; sleep 0.3; echo \"end $1\" >> \"$HOME/log\"");
    // exec puts sleep in the place of the shell, so there is only one process to end when the time
    // runs out.
    home.manager("sleeper", "exec sleep 30");
    // Three million characters are far more than a pipe holds: the command could not reach its
    // exit unless the output is read while it runs.
    home.manager("shouter", "head -c 3000000 /dev/zero | tr '\\0' 'e' >&2; exit 1");
    // Only the command, the trash and the time limit change. Listings still come from the empty
    // script, so none of these tools is ever found installed.
    Store::Effects real = effects();
    real.run = Shell::run;
    real.trash = Trash::move;
    // In seconds: long enough for the 0.3 of "record", far too short for the 30 of "sleeper".
    real.actionTimeout = 1;
    store = std::make_unique<Store>(defaults, real);
    Store &s = *store;

    auto make = [](QString name, QStringList update) {
        Tool t = tool(Source::npm, std::move(name));
        t.update = std::move(update);
        return t;
    };
    // The three failing commands stand between the two that log, so "b" is reached only if none of
    // them stops the queue.
    const QList<Tool> tools = {
        make("a", {"record", "a"}),
        make("missing", {"no-such-updater", "x"}),
        make("hung", {"sleeper"}),
        make("loud", {"shouter"}),
        make("b", {"record", "b"}),
    };
    Tool trashed = tool(Source::standalone, "gone");
    // A path that doesn't exist, so the real trash has to fail and nothing is moved.
    trashed.removal = Removal::trash(QUrl::fromLocalFile(home.at("not-there")));
    QList<std::shared_ptr<Completion>> queued;
    for (const Tool &t : tools)
        queued.append(s.perform(Store::Action::update, t));
    // Queued last, so waiting for this one means that all the others have finished.
    queued.append(s.perform(Store::Action::remove, trashed));
    ::Test::run(queued.last()->wait());

    // "a" ends before "b" starts, and the failures between them left no gap in the queue.
    EXPECT_EQ(QString::fromUtf8(*Inventory::readFile(home.at("log"))), "start a\nend a\nstart b\nend b\n");
    EXPECT_EQ(s.failures().value("npm/missing"),
              (Store::Failure{"Command not found: no-such-updater", "no-such-updater x"}));
    EXPECT_EQ(s.failures().value("npm/hung"), (Store::Failure{"sleeper didn’t respond within 1 seconds.", "sleeper"}));
    // The end of the output is kept, after the mark of the cut.
    EXPECT_EQ(s.failures().value("npm/loud").message, QChar(0x2026) + QString(ShellResult::failureTextLimit, 'e'));
    EXPECT_EQ(s.failures().value("npm/loud").command, "shouter");
    const Store::Failure trashFailure = s.failures().value(trashed.id());
    // The wording comes from the system and may differ, so only its presence is checked.
    EXPECT_FALSE(trashFailure.message.isEmpty());
    EXPECT_EQ(trashFailure.command, std::nullopt);
    // a and b were never listed, so their successful runs count as updates.
    EXPECT_FALSE(s.failures().contains("npm/a"));
    EXPECT_FALSE(s.failures().contains("npm/b"));
}

} // namespace
