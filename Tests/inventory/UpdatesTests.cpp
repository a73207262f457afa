/*
 * Checks how the newest versions of installed tools are found, first in the parsers for bulk
 * manager output and then in whole lookups through Inventory::updates. Homebrew, mise and gh tools
 * are answered by one command per manager, while npm, crates and Go tools are asked about one by
 * one. The fixture stands in for the outside world with a temporary home holding fake manager
 * scripts and a local HTTP server that the registry settings point to. Each lookup yields an
 * Updates value with newest versions and homepages keyed by tool id and a count of failures, and
 * the later tests put its time-outs, ordering and connection limits under load.
 */
#include "inventory/Inventory.h"
#include "inventory/Updates.h"

#include "inventory/Reader.h"
#include "platform/Error.h"
#include "support/Support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

using Inventory::Updates;

namespace {

Tool tool(Source source, const QString &name, std::optional<QString> version, std::optional<Registry> registry,
          std::optional<QString> installation = std::nullopt)
{
    // No test here looks at removal, so it is a fixed placeholder.
    return Tool{.source = source,
                .name = name,
                .version = std::move(version),
                .registry = std::move(registry),
                .removal = Removal::unavailable({}),
                .installation = std::move(installation)};
}

// The registry package equals the tool name, so a lookup for "a" requests "/a/latest" from the
// server.
Tool npmTool(const QString &name, std::optional<QString> version, std::optional<QString> installation = std::nullopt)
{
    return tool(Source::npm, name, std::move(version), Registry(Registry::npm, name), std::move(installation));
}

// Members are built before the constructor body runs, so the server already has an address when
// the settings are written. The destructor body clears those settings before the server goes away.
class Lookup : public testing::Test {
protected:
    Lookup()
    {
        // Both registries share one server; their paths tell them apart, "/name/latest" for npm
        // and "/api/v1/crates/name" for crates.
        qputenv("VANTIK_NPM_REGISTRY", server.base().toUtf8());
        qputenv("VANTIK_CRATES_REGISTRY", server.base().toUtf8());
    }
    ~Lookup() override
    {
        qunsetenv("VANTIK_NPM_REGISTRY");
        qunsetenv("VANTIK_CRATES_REGISTRY");
    }

    // Fake bulk managers that log how they were called and print the given text.
    void bulkManager(const QString &name, const QString &output, int status = 0) const
    {
        // The quoted 'END' keeps the shell from expanding anything in the output. The status is
        // filled in by a second arg() call, so the output must not itself contain a marker such as
        // "%1", which that call would replace first.
        home.manager(name, QStringLiteral("echo \"%1 $*\" >> \"$HOME/calls\"\ncat <<'END'\n%2\nEND\nexit %3")
                               .arg(name, output)
                               .arg(status));
    }
    // A missing log reads as an empty string, so "" means that no fake manager ran.
    QString calls() const { return Inventory::readText(home.at("calls")).value_or(QString()); }

    Updates lookUp(QList<Tool> tools, Network::Bounds bounds = {})
    {
        // The leading "::" is needed: inside this class plain Test names the base class
        // testing::Test, not the support namespace.
        return ::Test::run(Inventory::updates(std::move(tools), bounds));
    }

    ::Test::TempHome home;
    ::Test::HttpServer server;
};

// "node" is both a formula and a cask, with different versions, to show which one wins.
const char *const brewOutdated = R"({
  "formulae": [
    {"name": "wget", "installed_versions": ["1.21"], "current_version": "1.24.5", "pinned": false},
    {"name": "node", "installed_versions": ["21.0.0"], "current_version": "22.1.0"}
  ],
  "casks": [
    {"name": "node", "installed_versions": ["1"], "current_version": "99.0"},
    {"name": "firefox", "installed_versions": ["124.0"], "current_version": "125.0"}
  ]
})";

// "python" has a null version and must be left out; "go" is already current and must still be
// reported.
const char *const miseOutdated = R"({
  "node": {"name": "node", "requested": "20", "current": "20.1.0", "latest": "22.0.0"},
  "python": {"name": "python", "current": "3.12.0", "latest": null},
  "go": {"name": "go", "current": "1.22", "latest": "1.22"}
})";

// Covers padding inside the brackets, versions with and without "v", a repeated extension and a
// line that names no upgrade.
const char *const ghDryRun = "[gh-dash]: would have upgraded from v4.0.0 to v4.1.0\n"
                             "[  gh-copilot]: would have upgraded from 1.0.0 to 1.0.1\n"
                             "[gh-dash]: would have upgraded from v4.0.0 to v9.9.9\n"
                             "✓ Successfully checked extension upgrades\n";

TEST(BulkParsers, Homebrew)
{
    const QHash<QString, QString> newest = Inventory::parseHomebrewOutdated(brewOutdated);
    // The formula's 22.1.0 is kept for "node", not the cask's 99.0.
    EXPECT_EQ(newest, (QHash<QString, QString>{{"wget", "1.24.5"}, {"node", "22.1.0"}, {"firefox", "125.0"}}));
    EXPECT_TRUE(Inventory::parseHomebrewOutdated(R"({"formulae":[],"casks":[]})").isEmpty());

    // Both lists must be present, and each entry must be an object with a text version. Anything
    // else throws instead of giving an empty result, because an empty result means that nothing is
    // outdated.
    for (const char *bad : {R"({"formulae":[]})", R"({"casks":[]})", R"({"formulae":[{"name":"a"}],"casks":[]})",
                            R"({"formulae":[{"name":"a","current_version":null}],"casks":[]})",
                            R"({"formulae":["a"],"casks":[]})", "[]", "", "Error: no network"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Inventory::parseHomebrewOutdated(bad), DecodingError);
    }
}

TEST(BulkParsers, Mise)
{
    EXPECT_EQ(Inventory::parseMiseOutdated(miseOutdated),
              (QHash<QString, QString>{{"node", "22.0.0"}, {"go", "1.22"}}));
    EXPECT_TRUE(Inventory::parseMiseOutdated("{}").isEmpty());
    // A null version is skipped, but a version of the wrong type, such as the number 22, rejects
    // the whole answer.
    for (const char *bad : {R"({"node":{"latest":22}})", R"({"node":"22.0.0"})", "[]", "mise: command failed"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Inventory::parseMiseOutdated(bad), DecodingError);
    }
}

TEST(BulkParsers, GhDryRun)
{
    // The first line for an extension counts, so "gh-dash" is 4.1.0 and not 9.9.9.
    EXPECT_EQ(Inventory::parseGhOutdated(ghDryRun),
              (QHash<QString, QString>{{"gh-dash", "4.1.0"}, {"gh-copilot", "1.0.1"}}));
    // The pattern may sit anywhere in a line, and just one "v" is removed: "vv2" becomes "v2".
    EXPECT_EQ(Inventory::parseGhOutdated("noise [x]: would have upgraded from 1 to vv2 tail"),
              (QHash<QString, QString>{{"x", "v2"}}));
    // Text without a match is no error here, unlike in the two JSON parsers.
    EXPECT_TRUE(Inventory::parseGhOutdated("[gh-dash]: already up to date\n").isEmpty());
    EXPECT_TRUE(Inventory::parseGhOutdated("").isEmpty());
}

TEST_F(Lookup, NothingToAskRunsNothing)
{
    bulkManager("brew", brewOutdated);
    bulkManager("mise", miseOutdated);
    bulkManager("gh", ghDryRun);
    server.route("/a/latest", 200, R"({"version":"1.0.0"})");

    EXPECT_EQ(lookUp({}), Updates{});
    // "a" is already at the newest version and "b" has no registry, so there is one request and no
    // update. The bulk managers stay idle because none of their tools is in the list.
    const Updates npmOnly = lookUp({npmTool("a", "1.0.0"), tool(Source::npm, "b", "1.0", std::nullopt)});
    EXPECT_EQ(npmOnly, Updates{});
    EXPECT_EQ(calls(), "");
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(Lookup, BulkQueriesRunInOrderAndNameTheirVersions)
{
    bulkManager("brew", brewOutdated);
    bulkManager("mise", miseOutdated);
    bulkManager("gh", ghDryRun);
    // The sources are listed in the reverse of the order in which their commands are expected, so
    // the order of the calls cannot come from the input.
    const QList<Tool> tools = {
        tool(Source::gh, "gh-dash", "4.0.0", Registry(Registry::ghExtensions)),
        tool(Source::gh, "gh-copilot", std::nullopt, Registry(Registry::ghExtensions)),
        tool(Source::mise, "node", "20.1.0", Registry(Registry::mise), "20"),
        tool(Source::mise, "python", "3.12.0", Registry(Registry::mise)),
        tool(Source::mise, "go", "1.22", Registry(Registry::mise)),
        tool(Source::homebrew, "wget", "1.21", Registry(Registry::homebrew)),
        tool(Source::homebrew, "node", "21.0.0", Registry(Registry::homebrew)),
        tool(Source::homebrew, "firefox", std::nullopt, Registry(Registry::homebrew)),
        tool(Source::homebrew, "owner/tap/tool", "1.0", Registry(Registry::homebrew)),
    };

    const Updates updates = lookUp(tools);

    EXPECT_EQ(calls(), "brew outdated --json=v2\nmise outdated --json\ngh extension upgrade --all --dry-run\n");
    // "python" and "owner/tap/tool" are absent: the bulk answers give no version for them, which
    // is neither an update nor a failure. Tools without an installed version are included, and the
    // two "node" tools each take the version from their own manager.
    const QHash<QString, QString> expected = {
        {tools[0].id(), "4.1.0"},  {tools[1].id(), "1.0.1"}, {tools[2].id(), "22.0.0"},
        {tools[4].id(), "1.22"}, // named by the bulk answer, compared with nothing
        {tools[5].id(), "1.24.5"}, {tools[6].id(), "22.1.0"}, {tools[7].id(), "125.0"},
    };
    EXPECT_EQ(updates.latest, expected);
    EXPECT_TRUE(updates.homepages.isEmpty());
    EXPECT_EQ(updates.failures, 0);
}

TEST_F(Lookup, AFailedBulkQueryCountsEachOfItsTools)
{
    // The ways a bulk query can fail: no program, a bad exit status despite good output, text that
    // is not JSON, and JSON without a required list.
    const std::pair<const char *, std::function<void()>> cases[] = {
        {"brew missing", [] {}},
        {"brew exits 1", [this] { bulkManager("brew", brewOutdated, 1); }},
        {"brew prints garbage", [this] { bulkManager("brew", "Error: Permission denied"); }},
        {"brew without casks", [this] { bulkManager("brew", R"({"formulae":[]})"); }},
    };
    const QList<Tool> tools = {
        tool(Source::homebrew, "wget", "1.21", Registry(Registry::homebrew)),
        tool(Source::mise, "node", "20.1.0", Registry(Registry::mise)),
        tool(Source::homebrew, "node", "21.0.0", Registry(Registry::homebrew)),
    };
    for (const auto &[name, prepare] : cases) {
        SCOPED_TRACE(name);
        // Removes the script left by the previous case, so each case starts without brew.
        QFile::remove(home.at(".local/bin/brew"));
        prepare();
        bulkManager("mise", miseOutdated);

        const Updates updates = lookUp(tools);
        // One failed command counts twice because two Homebrew tools depended on it; the mise tool
        // between them is still answered.
        EXPECT_EQ(updates.failures, 2);
        EXPECT_EQ(updates.latest, (QHash<QString, QString>{{tools[1].id(), "22.0.0"}}));
    }
}

TEST_F(Lookup, IndividualAnswersAreComparedWithTheInstalledVersion)
{
    auto answer = [this](const char *name, const char *version) {
        server.route("/" + QByteArray(name) + "/latest", 200,
                     QByteArray(R"({"version":")") + version + R"(","homepage":"https://)" + name + R"(.example/"})");
    };
    answer("newer", "2.0.0");
    answer("same", "1.5.0");
    answer("older", "2.0.0");
    answer("unversioned", "9.0.0");
    answer("twice", "3.1.0");
    // A homepage that is not text is ignored without spoiling the version beside it.
    server.route("/bare/latest", 200, R"({"version":"1.1.0","homepage":{"url":"https://bare.example"}})");
    // The body is well formed, so only the 404 status can make this lookup fail.
    server.route("/gone/latest", 404, R"({"version":"9.0.0"})");

    // "twice" is one package in two installations. The ids differ, so against 3.1.0 the copy at
    // 3.0.0 gets an update and the copy at 3.1.0 does not.
    const QList<Tool> tools = {
        npmTool("newer", "1.0.0"),
        npmTool("same", "1.5.0"),
        npmTool("older", "3.0.0"),
        npmTool("unversioned", std::nullopt),
        npmTool("twice", "3.0.0", "Node 20"),
        npmTool("twice", "3.1.0", "Node 22"),
        npmTool("bare", "1.0.0"),
        npmTool("gone", "1.0.0"),
    };
    const Updates updates = lookUp(tools);

    EXPECT_EQ(updates.latest,
              (QHash<QString, QString>{{tools[0].id(), "2.0.0"}, {tools[4].id(), "3.1.0"}, {tools[6].id(), "1.1.0"}}));
    // Homepages are kept even where there is no update, as for "same" and "older".
    EXPECT_EQ(updates.homepages, (QHash<QString, QUrl>{
                                     {tools[0].id(), QUrl("https://newer.example/")},
                                     {tools[1].id(), QUrl("https://same.example/")},
                                     {tools[2].id(), QUrl("https://older.example/")},
                                     {tools[4].id(), QUrl("https://twice.example/")},
                                     {tools[5].id(), QUrl("https://twice.example/")},
                                 }));
    EXPECT_EQ(updates.failures, 1);
    // Without an installed version there is nothing to compare, so no request is sent. The two
    // "twice" tools each send their own, and the 404 is not tried again.
    EXPECT_EQ(server.count("/unversioned/latest"), 0);
    EXPECT_EQ(server.count("/twice/latest"), 2);
    EXPECT_EQ(server.count("/gone/latest"), 1);
}

TEST_F(Lookup, BadRegistriesCountOneFailureEach)
{
    // 10 MiB of pseudo-random bytes from a fixed seed, so each run sends the same data. The
    // unsigned state wraps at 32 bits, and the top byte is used because the low bits of such a
    // generator repeat quickly.
    QByteArray garbage(10 * 1024 * 1024, Qt::Uninitialized);
    quint32 state = 12345;
    for (char &byte : garbage) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    server.route("/closes/latest", {200, "", 0, ::Test::HttpServer::Mode::Close});
    server.route("/fails/latest", 500, R"({"version":"9.0.0"})");
    server.route("/garbage/latest", 200, garbage);
    server.route("/fine/latest", 200, R"({"version":"2.0.0"})");
    // Answers 300 ms late, so the failures around it must not end the whole lookup early.
    server.route("/api/v1/crates/late", {200, R"({"crate":{"max_stable_version":"1.1.0"}})", 300});
    home.manager("go", "echo 'go: module example.com/x: no matching versions' >&2; exit 1");

    const QList<Tool> tools = {
        npmTool("closes", "1.0.0"),
        npmTool("fails", "1.0.0"),
        npmTool("garbage", "1.0.0"),
        tool(Source::go, "x", "v1.0.0", Registry(Registry::goModule, "example.com/x")),
        tool(Source::cargo, "late", "1.0.0", Registry(Registry::crates, "late")),
        npmTool("fine", "1.0.0"),
    };
    const Updates updates = lookUp(tools);

    // The closed connection, the 500, the garbage and the failing go command count one each.
    EXPECT_EQ(updates.failures, 4);
    EXPECT_EQ(updates.latest, (QHash<QString, QString>{{tools[4].id(), "1.1.0"}, {tools[5].id(), "2.0.0"}}));
}

TEST_F(Lookup, AllLookupsAreInFlightTogether)
{
    // The go query answers only once the npm request has reached the
    // server, which happens only if the npm lookup starts before the go
    // lookup has ended.
    home.manager("go", R"(i=0
while [ ! -e "$HOME/released" ] && [ $i -lt 50 ]; do sleep 0.1; i=$((i+1)); done
[ -e "$HOME/released" ] || exit 1
echo v2.0.0)");
    const QString released = home.at("released");
    // The first request to arrive creates the file that the go script is waiting for.
    server.fallback([released](const ::Test::HttpServer::Request &) {
        ::Test::writeFile(released, "");
        return ::Test::HttpServer::Response{200, R"({"version":"5.0.0"})"};
    });

    const QList<Tool> tools = {
        tool(Source::go, "tool", "v1.0.0", Registry(Registry::goModule, "example.com/tool")),
        npmTool("later", "1.0.0"),
    };
    const Updates updates = lookUp(tools);

    EXPECT_EQ(updates.failures, 0);
    // The "v" printed by go is dropped from the reported version.
    EXPECT_EQ(updates.latest, (QHash<QString, QString>{{tools[0].id(), "2.0.0"}, {tools[1].id(), "5.0.0"}}));
}

TEST_F(Lookup, ASilentRegistryEndsAtTheTransferTimeout)
{
    // The server takes the request and never answers, so only the client's own time-out can end
    // it.
    server.route("/silent/latest", {200, "", 0, ::Test::HttpServer::Mode::Hang});
    server.route("/fine/latest", 200, R"({"version":"2.0.0"})");

    const QList<Tool> tools = {npmTool("silent", "1.0.0"), npmTool("fine", "1.0.0")};
    const Updates updates = lookUp(tools);

    EXPECT_EQ(updates.failures, 1);
    EXPECT_EQ(updates.latest, (QHash<QString, QString>{{tools[1].id(), "2.0.0"}}));
    // A timed-out request is not sent a second time.
    EXPECT_EQ(server.count("/silent/latest"), 1);
}

// Names run from prefix0 upwards, each at version 1.0.0, so an answer of 2.0.0 is an update.
QList<Tool> numberedTools(int count, const QString &prefix = "t")
{
    QList<Tool> tools;
    for (int i = 0; i < count; ++i)
        tools.append(npmTool(prefix + QString::number(i), "1.0.0"));
    return tools;
}

QByteArray version(const char *text) { return QByteArray(R"({"version":")") + text + R"("})"; }

TEST_F(Lookup, WaitingForAPlaceDoesNotCountAgainstTheTimeOut)
{
    // 60 answers of 2.5 s each, with a 20 s time-out: only requests that are
    // already sent may be timed.
    server.fallback([](const ::Test::HttpServer::Request &) {
        return ::Test::HttpServer::Response{200, version("2.0.0"), 2500};
    });
    const QList<Tool> tools = numberedTools(60);
    const Updates updates = lookUp(tools);

    // No failure and exactly 60 requests together show that nothing timed out and nothing was sent
    // twice.
    EXPECT_EQ(updates.failures, 0);
    EXPECT_EQ(updates.latest.size(), 60);
    EXPECT_EQ(server.requests().size(), 60);
}

TEST_F(Lookup, ManyLookupsAreAppliedInInputOrderAndEachFailureCountsOnce)
{
    // Tools 0 to 249 are t<i>; tools 250 to 299 repeat the ids of t0 to t49
    // with another package. t0 to t7 answer late, so their repeats finish
    // first; the repeats must still be applied last.
    using Response = ::Test::HttpServer::Response;
    server.fallback([](const ::Test::HttpServer::Request &request) {
        // The path "/t13/latest" gives the name "t13" and the number 13.
        const QString name = QString::fromUtf8(request.path).section('/', 1, 1);
        const int i = name.mid(1).toInt();
        if (name.startsWith('d')) {
            const QByteArray body = QByteArray(R"({"version":")") + (i % 2 ? "1.0.0" : "3.0.0")
                                  + R"(","homepage":"https://d)" + QByteArray::number(i) + R"(.example/"})";
            return Response{200, body};
        }
        // The last digit picks the outcome: 3 is a 404, 7 has a version of the wrong type, 5 names
        // the installed version and so gives only a homepage, and the rest name 2.0.0.
        if (i % 10 == 3)
            return Response{404, version("9.0.0")};
        if (i % 10 == 7)
            return Response{200, R"({"version":7})"};
        const QByteArray body = QByteArray(R"({"version":")") + (i % 10 == 5 ? "1.0.0" : "2.0.0")
                              + R"(","homepage":"https://t)" + QByteArray::number(i) + R"(.example/"})";
        // The first eight wait 300 ms and the others 0 to 3 ms, so answers finish out of input
        // order.
        return Response{200, body, i < 8 ? 300 : i % 4};
    });
    QList<Tool> tools = numberedTools(250);
    for (int i = 0; i < 50; ++i) {
        // The copy keeps the id of t<i> while its registry asks for d<i>, so two different answers
        // compete for one id.
        Tool repeat = tools[i];
        repeat.registry = Registry(Registry::npm, QStringLiteral("d%1").arg(i));
        tools.append(repeat);
    }
    const Updates updates = lookUp(tools);

    // Builds the expected result by applying the answers in input order. For tool 4 the repeat
    // replaces 2.0.0 with 3.0.0. For tool 1 the repeat names 1.0.0, which is not newer, so 2.0.0
    // stays and only the homepage changes. For tool 13 the first answer fails, yet the repeat
    // still supplies a homepage.
    QHash<QString, QString> latest;
    QHash<QString, QUrl> homepages;
    int failures = 0;
    for (int i = 0; i < 250; ++i) {
        const QString id = tools[i].id();
        if (i % 10 == 3 || i % 10 == 7) {
            ++failures;
        } else {
            homepages.insert(id, QUrl(QStringLiteral("https://t%1.example/").arg(i)));
            if (i % 10 != 5)
                latest.insert(id, "2.0.0");
        }
        if (i < 50) {
            // The repeat: its homepage wins; only an even one names a newer version.
            homepages.insert(id, QUrl(QStringLiteral("https://d%1.example/").arg(i)));
            if (i % 2 == 0)
                latest.insert(id, "3.0.0");
        }
    }
    EXPECT_EQ(updates.failures, failures);
    EXPECT_EQ(updates.latest, latest);
    EXPECT_EQ(updates.homepages, homepages);
    // 250 tools and 50 repeats: a shared id does not merge requests.
    EXPECT_EQ(server.requests().size(), 300);
    EXPECT_EQ(server.count("/t3/latest"), 1);
}

TEST_F(Lookup, RequestsThatNeverAnswerHoldBackOthersOnlyUntilTheirTimeOut)
{
    // More silent requests than the window has places: the others wait for
    // the silent ones' time-out, and that wait must not time them out.
    using Response = ::Test::HttpServer::Response;
    server.fallback([](const ::Test::HttpServer::Request &request) {
        if (request.path.startsWith("/silent"))
            return Response{.mode = ::Test::HttpServer::Mode::Hang};
        return Response{200, version("2.0.0")};
    });
    // Four more than the window holds, so a second round of silent requests is certain.
    const int silent = Network::connectionsPerHost + 4;
    QList<Tool> tools = numberedTools(silent, "silent");
    tools += numberedTools(40, "fine");
    // Only the idle limit is shortened; the other bounds keep their defaults.
    const Network::Bounds bounds{.idle = std::chrono::milliseconds(600)};

    QElapsedTimer clock;
    clock.start();
    const Updates updates = lookUp(tools, bounds);
    const qint64 elapsed = clock.elapsed();

    EXPECT_EQ(updates.failures, silent);
    EXPECT_EQ(updates.latest.size(), 40);
    for (int i = silent; i < tools.size(); ++i)
        EXPECT_TRUE(updates.latest.contains(tools[i].id())) << i;
    EXPECT_EQ(server.count("/silent0/latest"), 1);
    // Two rounds of silent requests (a full window, then 4), each ended by
    // its time-out.
    EXPECT_GE(elapsed, 2 * 600 - 100); // coarse timers
    EXPECT_LT(elapsed, 4 * 600);
}

// The application quits while lookups are sent and others wait for a
// place: every one of them ends, as a failure, instead of staying suspended
// past the clients; the waiting ones are never sent, and a lookup after
// the quit is answered.
TEST_F(Lookup, QuittingEndsTheLookupsUnderWay)
{
    using Response = ::Test::HttpServer::Response;
    server.fallback([](const ::Test::HttpServer::Request &request) {
        if (request.path.startsWith("/silent"))
            return Response{.mode = ::Test::HttpServer::Mode::Hang};
        return Response{200, version("2.0.0")};
    });
    // Counts the silent requests that have reached the server, which leaves out those still
    // waiting for a place.
    const auto silentRequests = [this] {
        int count = 0;
        for (const auto &request : server.requests())
            count += request.path.startsWith("/silent") ? 1 : 0;
        return count;
    };
    const int silent = Network::connectionsPerHost + 4;
    std::optional<Updates> ended;
    // The list and the result are passed as parameters, not captured: the lambda object is gone
    // after this statement, while parameters live on in the coroutine. The result is a reference,
    // so ended has to outlive the task and is declared before it.
    auto lookingUp = [](QList<Tool> tools, std::optional<Updates> &ended) -> QCoro::Task<> {
        ended = co_await Inventory::updates(std::move(tools));
    }(numberedTools(silent, "silent"), ended);
    QElapsedTimer clock;
    clock.start();
    // Runs the event loop by hand until the window is full, giving up after 10 s.
    while (silentRequests() < Network::connectionsPerHost && clock.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // The quit must come with a full window sent and four lookups waiting, or the counts below
    // would prove nothing.
    ASSERT_EQ(silentRequests(), Network::connectionsPerHost);

    // Posted to the loop because quit() has no effect before exec() is running.
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    ASSERT_TRUE(ended);
    // Sent and waiting lookups both end as failures, and they have done so by the time exec()
    // returns.
    EXPECT_EQ(ended->failures, silent);
    EXPECT_TRUE(ended->latest.isEmpty());

    const Updates later = lookUp(numberedTools(3, "fine"));
    EXPECT_EQ(later.failures, 0);
    EXPECT_EQ(later.latest.size(), 3);
    // The count has not moved since before the quit, so the four waiting requests were never sent.
    EXPECT_EQ(silentRequests(), Network::connectionsPerHost);
}

TEST_F(Lookup, NoMoreConnectionsToAHostThanItsCeiling)
{
    // With connections kept open, the total ever opened equals the number used side by side. The
    // 20 ms delay keeps requests overlapping so that the window fills.
    server.keepAlive(true);
    server.fallback([](const ::Test::HttpServer::Request &) {
        return ::Test::HttpServer::Response{200, version("2.0.0"), 20};
    });
    const Updates updates = lookUp(numberedTools(200));

    EXPECT_EQ(updates.failures, 0);
    EXPECT_EQ(updates.latest.size(), 200);
    // Kept open and reused: every connection ever opened counts.
    EXPECT_EQ(server.connections(), Network::connectionsPerHost);

    ::Test::HttpServer closing;
    // The next lookup picks up the new address, and the fixture's destructor clears it as usual.
    qputenv("VANTIK_NPM_REGISTRY", closing.base().toUtf8());
    closing.fallback([](const ::Test::HttpServer::Request &) {
        return ::Test::HttpServer::Response{200, version("2.0.0"), 20};
    });
    EXPECT_EQ(lookUp(numberedTools(200)).failures, 0);
    // A connection per answer (Qt may open one more when it resends a
    // request the server closed under it): the window caps how many are
    // open at once.
    EXPECT_GE(closing.connections(), 200);
    EXPECT_LE(closing.peakConnections(), Network::connectionsPerHost);
}

TEST_F(Lookup, AnAnswerPastItsBoundsFailsOnlyItsLookup)
{
    using Mode = ::Test::HttpServer::Mode;
    // A byte every 20 ms means the connection is never idle for long, so the limit on total time
    // has to end this one.
    server.route("/trickle/latest", {200, "{", 20, Mode::Endless});
    server.route("/flood/latest", {200, QByteArray(1024 * 1024, ' '), 0, Mode::Endless});
    server.route("/huge/latest", 200, QByteArray(40 * 1024 * 1024, ' '));
    server.fallback([](const ::Test::HttpServer::Request &) {
        return ::Test::HttpServer::Response{200, version("2.0.0")};
    });
    QList<Tool> tools = {npmTool("trickle", "1.0.0"), npmTool("flood", "1.0.0"), npmTool("huge", "1.0.0")};
    tools += numberedTools(10);
    // Sets the total limit to 1.5 s, far above what the ten ordinary answers need.
    const Updates updates = lookUp(tools, {.total = std::chrono::milliseconds(1500)});

    EXPECT_EQ(updates.failures, 3);
    EXPECT_EQ(updates.latest.size(), 10);
    // Starts at 3 to skip the three tools that are meant to fail.
    for (int i = 3; i < tools.size(); ++i)
        EXPECT_TRUE(updates.latest.contains(tools[i].id())) << i;

    // Each aborted answer's connection is closed, not left reading.
    QElapsedTimer clock;
    clock.start();
    // Closed sockets are noticed through the event loop, so it is run for up to 1 s before
    // checking.
    while (server.openConnections() > 0 && clock.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(server.openConnections(), 0);
}

} // namespace
