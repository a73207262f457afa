/*
 * Checks how the newest published version of a package is found, first over HTTP and then in the
 * parsers alone. The fixture points the registry settings at one local server, so a test registers
 * routes, runs a lookup to its end and then counts the requests that arrived. A lookup that must
 * fail goes through a helper that hands the caught exception back as a value, so its code or
 * message can be compared. The parser tests at the end need neither server nor home: they pass
 * literal documents in and compare the version and homepage that come out, or the kind of
 * exception.
 */
#include "inventory/Registries.h"

#include "inventory/Reader.h"
#include "platform/Error.h"
#include "support/Support.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

using Inventory::Published;

namespace {

// The constructor and the destructor both walk this one list, so a name added here is set and also
// unset again. A registry whose variable is missing here would not be redirected to the local
// server by this fixture.
const char *const registrySettings[] = {
    "VANTIK_NPM_REGISTRY",      "VANTIK_PYPI_REGISTRY", "VANTIK_CRATES_REGISTRY", "VANTIK_RUBYGEMS_REGISTRY",
    "VANTIK_PACKAGIST_REGISTRY", "VANTIK_NUGET_REGISTRY", "VANTIK_KREW_INDEX",     "VANTIK_RUSTUP_RELEASES",
};

// A temporary home and every registry pointed at one local server.
class Registries : public testing::Test {
protected:
    // Members are constructed before this body runs, so the server already has its base address
    // when the variables are set.
    Registries()
    {
        for (const char *name : registrySettings)
            qputenv(name, server.base().toUtf8());
    }
    // The body runs before the members are destroyed, so the variables are gone before the server
    // they point at. Without this step they would stay set for later tests in the same process.
    ~Registries() override
    {
        for (const char *name : registrySettings)
            qunsetenv(name);
    }

    ::Test::TempHome home;
    ::Test::HttpServer server;
};

// Runs a task that must fail with the given exception type and returns a copy of that exception.
// Each other outcome is recorded as a test failure and then leaves by an exception, because there
// is no value to return. The template argument has to be named at the call, as it can't be deduced
// from the task.
template <typename Failure>
Failure failureOf(QCoro::Task<Published> &&task)
{
    // Handlers are tried in order, so the wanted type stands before the general one.
    try {
        ::Test::run(std::move(task));
    } catch (const Failure &failure) {
        return failure;
    } catch (const std::exception &other) {
        ADD_FAILURE() << "another failure: " << other.what();
        throw;
    }
    // Reached only when the task completed normally.
    ADD_FAILURE() << "no failure";
    throw std::logic_error("no failure");
}

// Like failureOf, but for a raw fetch of a full address, with optional limits on its time. An
// exception that is not a URLError passes through unchanged and ends the calling test.
URLError fetchFailure(const QString &address, Network::Bounds bounds = {})
{
    try {
        ::Test::run(Inventory::fetch(address, bounds));
    } catch (const URLError &failure) {
        return failure;
    }
    ADD_FAILURE() << "no URLError for " << address.toStdString();
    throw std::logic_error("no failure");
}

// One lookup: the package asked for, the path the request must arrive at, the body served there
// and what must be read from it. The path serves twice, as the route and as the key for counting
// requests.
struct PathCase {
    Registry registry;
    QByteArray path;
    QByteArray body;
    Published expected;
};

TEST_F(Registries, EachRegistryIsAskedAtItsPath)
{
    // The names show how each path is built. The slash in an npm scope is sent as %2F, while the
    // one in a Packagist name stays a separator, and NuGet gets "Dotnet-EF" in lower case. The
    // expected values differ from the bodies on purpose in places: "v5.6.0" becomes "5.6.0", and
    // the homepages offered by RubyGems and Packagist are not taken over.
    const PathCase cases[] = {
        {{Registry::npm, "@scope/pkg"}, "/@scope%2Fpkg/latest",
         R"({"version":"2.0.0","homepage":"https://pkg.example/"})", {"2.0.0", QUrl("https://pkg.example/")}},
        {{Registry::npm, "left-pad"}, "/left-pad/latest", R"({"version":"1.3.0"})", {"1.3.0", std::nullopt}},
        {{Registry::pypi, "httpie"}, "/pypi/httpie/json",
         R"({"info":{"version":"3.2.2","home_page":"https://httpie.io"}})", {"3.2.2", QUrl("https://httpie.io")}},
        {{Registry::crates, "ripgrep"}, "/api/v1/crates/ripgrep",
         R"({"crate":{"max_stable_version":"14.1.0","homepage":"https://rg.example"}})",
         {"14.1.0", QUrl("https://rg.example")}},
        {{Registry::rubygem, "rails"}, "/api/v1/gems/rails.json",
         R"({"version":"7.1.3","homepage_uri":"https://rubyonrails.org"})", {"7.1.3", std::nullopt}},
        {{Registry::packagist, "laravel/installer"}, "/p2/laravel/installer.json",
         R"({"packages":{"laravel/installer":[{"version":"v5.6.0","homepage":"https://laravel.com"}]}})",
         {"5.6.0", std::nullopt}},
        {{Registry::nuget, "Dotnet-EF"}, "/v3-flatcontainer/dotnet-ef/index.json", R"({"versions":["8.0.1"]})",
         {"8.0.1", std::nullopt}},
        {{Registry::krew, "ctx"}, "/kubernetes-sigs/krew-index/master/plugins/ctx.yaml",
         "apiVersion: krew.googlecontainertools.github.com/v1alpha2\nkind: Plugin\nspec:\n  version: v0.9.5\n",
         {"0.9.5", std::nullopt}},
        {{Registry::rustup}, "/rustup/release-stable.toml", "schema-version = '1'\nversion = '1.27.1'\n",
         {"1.27.1", std::nullopt}},
    };
    // All routes exist before the first lookup, so a lookup that strays to another case's path
    // shows up as a wrong count there.
    for (const PathCase &c : cases)
        server.route(c.path, 200, c.body);

    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(::Test::run(Inventory::newest(c.registry)), c.expected);
        EXPECT_EQ(server.count(c.path), 1);
    }
    // Together with the single request counted for each path, an equal total rules out extra
    // requests to paths that no case names.
    ASSERT_EQ(server.requests().size(), qsizetype(std::size(cases)));
    for (const auto &request : server.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.headers.value("user-agent"), "Vantik/1.0");
    }
}

TEST_F(Registries, OnlyStatus200IsAcceptedAndNothingIsRepeated)
{
    // The 404, 500 and 301 answers carry a body that would parse, so it is the status alone that
    // must make the lookup fail.
    server.route("/gone/latest", 404, R"({"version":"1.0.0"})");
    server.route("/broken/latest", 500, R"({"version":"1.0.0"})");
    server.route("/moved/latest", 301, R"({"version":"1.0.0"})"); // no Location: nothing to follow
    server.route("/empty/latest", 204, "");

    for (const char *name : {"gone", "broken", "moved", "empty"}) {
        SCOPED_TRACE(name);
        const URLError failure = failureOf<URLError>(Inventory::newest({Registry::npm, name}));
        EXPECT_EQ(failure.code(), URLError::badServerResponse);
        // Exactly one request means that the failed answer was not asked for again.
        EXPECT_EQ(server.count("/" + QByteArray(name) + "/latest"), 1);
    }
}

TEST_F(Registries, RedirectsTheClientFollowsEndInTheirTarget)
{
    // The test server writes the content type verbatim, which lets it add a header.
    server.route("/old/latest", {301, "", 0, ::Test::HttpServer::Mode::Answer, "text/plain\r\nLocation: /new/latest"});
    server.route("/new/latest", 200, R"({"version":"4.0.0"})");

    // Version 4.0.0 stands only in the target's document, so getting it proves that the redirect
    // was followed; the counts below show one request for each hop.
    EXPECT_EQ(::Test::run(Inventory::newest({Registry::npm, "old"})).version, "4.0.0");
    EXPECT_EQ(server.count("/old/latest"), 1);
    EXPECT_EQ(server.count("/new/latest"), 1);
}

TEST_F(Registries, TransportFailuresCarryTheirKind)
{
    // Two ways to get no answer: the first route drops the connection, the second keeps it open
    // and stays silent. They must be told apart by their error codes.
    server.route("/closed", {200, "", 0, ::Test::HttpServer::Mode::Close});
    server.route("/silent", {200, "", 0, ::Test::HttpServer::Mode::Hang});

    const URLError closed = fetchFailure(server.base() + "/closed");
    EXPECT_EQ(closed.code(), URLError::networkConnectionLost);
    EXPECT_FALSE(closed.message().isEmpty());
    // Qt's HTTP channel itself sends the request once more when the connection
    // drops before any answer; nothing of ours repeats it.
    EXPECT_LE(server.count("/closed"), 2);

    // Only the idle limit is shortened, so the test waits about 300 ms for the silent route.
    const URLError silent = fetchFailure(server.base() + "/silent", {.idle = std::chrono::milliseconds(300)});
    EXPECT_EQ(silent.code(), URLError::timedOut);
    EXPECT_EQ(server.count("/silent"), 1);

    // Listening on port 0 lets the system pick a free port. Once the socket is closed nobody
    // listens there, so a connection to that port is refused.
    QTcpServer unused;
    ASSERT_TRUE(unused.listen(QHostAddress::LocalHost, 0));
    const quint16 port = unused.serverPort();
    unused.close();
    EXPECT_EQ(fetchFailure(QStringLiteral("http://127.0.0.1:%1/x").arg(port)).code(), URLError::cannotConnectToHost);
}

TEST_F(Registries, AnswersPastTheirBoundsFail)
{
    using Mode = ::Test::HttpServer::Mode;
    // One byte more than 32 MiB, 33,554,433 bytes. The "/limit" route serves the same data cut to
    // 33,554,432 bytes, so the two routes lie on either side of the bound.
    const QByteArray overLimit(32 * 1024 * 1024 + 1, 'x');
    // A byte every 20 ms never lets the idle time-out expire.
    server.route("/trickle", {200, "x", 20, Mode::Endless});
    // Sends 1 MiB pieces without a pause, so the size bound is reached long before time could
    // matter.
    server.route("/flood", {200, QByteArray(1024 * 1024, 'x'), 0, Mode::Endless});
    server.route("/huge", 200, overLimit);
    server.route("/limit", 200, overLimit.left(32 * 1024 * 1024));

    // The trickle sends every 20 ms, far below the idle limit of 500 ms, so only the total limit
    // of 1000 ms can end that request.
    const Network::Bounds quick{.idle = std::chrono::milliseconds(500), .total = std::chrono::milliseconds(1000)};
    EXPECT_EQ(fetchFailure(server.base() + "/trickle", quick).code(), URLError::timedOut);
    // No length announced: cut off once more has arrived than the bound.
    EXPECT_EQ(fetchFailure(server.base() + "/flood").code(), URLError::badServerResponse);
    // Announced too long: refused at once.
    EXPECT_EQ(fetchFailure(server.base() + "/huge").code(), URLError::badServerResponse);
    // A body of exactly 32 MiB is still accepted in full: the bound itself is allowed.
    EXPECT_EQ(::Test::run(Inventory::fetch(server.base() + "/limit")).size(), 32 * 1024 * 1024);
    for (const char *path : {"/trickle", "/flood", "/huge"})
        EXPECT_EQ(server.count(path), 1) << path;
}

// A request still waiting for its answer when the process ends: the
// client and what its network thread holds for the request go before the
// application object stops delivering events, whether or not its event
// loop ever ran (this process never runs it). The sanitizer build reports
// anything left behind at exit.
TEST(Network, ARequestStillWaitingWhenTheProcessEndsLeavesNothingBehind)
{
    // A listening socket that never accepts: the system completes the
    // connection and takes the request, and no answer ever comes, however
    // long the process takes to end.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    // The braces zero the structure, which leaves the port at 0, so bind picks a free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // A backlog of one is enough, as only a single connection is made.
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    // Reads back the port that the system chose; it is in network byte order, hence ntohs when the
    // address is built.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);

    const QUrl url(QStringLiteral("http://127.0.0.1:%1/silent").arg(ntohs(address.sin_port)));
    QNetworkReply *reply = Network::shared().get(QNetworkRequest(url));
    // This local loop runs only until the request has been sent. The application's own loop is not
    // started.
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::requestSent, &loop, &QEventLoop::quit);
    // Ends the wait after ten seconds if the signal never comes, so the test can't hang here.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    // The reply must still be open at this point, because a finished one would leave nothing
    // waiting at the end of the process. It is not deleted here for the same reason.
    EXPECT_FALSE(reply->isFinished()) << reply->errorString().toStdString();
    // The listener stays open until the process ends: closing it would
    // refuse the connection and end the request first.
}

TEST_F(Registries, AddressesThatDoNotParseAreBadURLs)
{
    // In order: no scheme, a space in the host, a scheme other than HTTP, no host, and a path
    // alone.
    for (const char *address : {"not an address", "http://exa mple.org/", "ftp://example.org/x", "https://", "/path"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(fetchFailure(address).code(), URLError::badURL);
    }
    // The addresses are refused without a request reaching the local server.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Registries, BulkRegistriesAreNotAskedOneByOne)
{
    // These registries are given without a package name. The lookup must end in a ShellError with
    // this fixed text.
    for (Registry::Case bulk : {Registry::homebrew, Registry::mise, Registry::ghExtensions}) {
        const ShellError failure = failureOf<ShellError>(Inventory::newest(Registry(bulk)));
        EXPECT_EQ(failure.message(), "Queried in bulk.");
    }
}

TEST_F(Registries, GoModulesAreAskedThroughTheGoProgram)
{
    home.manager("go", R"(printf '%s|' "$@" > "$HOME/go-args"
case "$5" in
  example.com/tool@latest) printf 'v1.22.0\n' ;;
  *) echo "  no such module  " >&2; exit 1 ;;
esac)");

    EXPECT_EQ(::Test::run(Inventory::newest({Registry::goModule, "example.com/tool"})),
              (Published{"1.22.0", std::nullopt}));
    // This must be read before the next lookup, since each run of the script overwrites the file.
    EXPECT_EQ(Inventory::readText(home.at("go-args")), "list|-m|-f|{{.Version}}|example.com/tool@latest|");

    const ShellError failure = failureOf<ShellError>(Inventory::newest({Registry::goModule, "example.com/gone"}));
    // The blanks around the program's message are trimmed away.
    EXPECT_EQ(failure.message(), "no such module");
}

// Document decoders.

struct HomepageCase {
    const char *field; // JSON text of the "homepage" value, or nullptr for none
    std::optional<QUrl> expected;
};

TEST(RegistryDocuments, NpmHomepageIsLenient)
{
    // A homepage that can't be used costs only the homepage, never the version. An address in
    // capitals is accepted and kept as written, while an object, a number, null, an address
    // without a host and a "git+https" address all count as none.
    const HomepageCase cases[] = {
        {R"("https://example.org/x")", QUrl("https://example.org/x")},
        {R"("HTTP://EXAMPLE.ORG")", QUrl("HTTP://EXAMPLE.ORG")},
        {R"({"url":"https://example.org"})", std::nullopt},
        {"42", std::nullopt},
        {"null", std::nullopt},
        {R"("https://")", std::nullopt},
        {R"("git+https://github.com/a/b")", std::nullopt},
        {R"("not an address")", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const HomepageCase &c : cases) {
        SCOPED_TRACE(c.field ? c.field : "(missing)");
        // The field is pasted in as raw JSON, so a text brings its own quotes and 42 or null stay
        // bare. A null pointer leaves the key out altogether.
        const QByteArray body = c.field ? QByteArray(R"({"version":"1.0.0","homepage":)") + c.field + "}"
                                        : QByteArray(R"({"version":"1.0.0"})");
        EXPECT_EQ(Inventory::parseNpm(body), (Published{"1.0.0", c.expected}));
    }
}

TEST(RegistryDocuments, RequiredFieldsMustBeTexts)
{
    // Each body breaks what its parser requires: the wrong outer type, a missing key, or a version
    // that is not a text. A crate needs "max_stable_version", and "newest_version" does not
    // replace it. In the NuGet list a single number spoils the whole answer, although "1.0.0"
    // beside it is fine.
    const std::pair<Published (*)(const QByteArray &), const char *> cases[] = {
        {Inventory::parseNpm, R"({"homepage":"https://example.org"})"},
        {Inventory::parseNpm, R"({"version":1})"},
        {Inventory::parseNpm, "[]"},
        {Inventory::parseNpm, "garbage"},
        {Inventory::parsePyPI, R"({"version":"1.0"})"},
        {Inventory::parsePyPI, R"({"info":{"version":null}})"},
        {Inventory::parseCrate, R"({"crate":{"max_stable_version":null,"homepage":"https://example.org"}})"},
        {Inventory::parseCrate, R"({"crate":{"newest_version":"1.0.0"}})"},
        {Inventory::parseRubygem, R"({"name":"rails"})"},
        {Inventory::parsePackagist, R"({"packages":[]})"},
        {Inventory::parsePackagist, R"({"packages":{"a/b":[{"version":3}]}})"},
        {Inventory::parsePackagist, R"({"minified":"composer/2.0"})"},
        {Inventory::parseNuget, R"({"versions":["1.0.0",2]})"},
        {Inventory::parseNuget, R"({"items":[]})"},
    };
    for (const auto &[parse, body] : cases) {
        SCOPED_TRACE(body);
        EXPECT_THROW(parse(body), DecodingError);
    }
}

TEST(RegistryDocuments, PyPIHomepageCandidatesInOrder)
{
    // The first usable http or https address wins. "home_page" is tried before the map of project
    // addresses, and there "Repository" goes before "Source" whatever their order in the document.
    // Keys match in any letter case, as "SOURCE" and "homepage" show. "Documentation" is not a
    // candidate.
    const std::pair<const char *, std::optional<QUrl>> cases[] = {
        {R"("home_page":"","project_urls":{"Homepage":"https://home.example"})", QUrl("https://home.example")},
        {R"("home_page":"https://first.example","project_urls":{"homepage":"https://home.example"})",
         QUrl("https://first.example")},
        {R"("project_urls":{"Source":"https://src.example","Repository":"https://repo.example"})",
         QUrl("https://repo.example")},
        {R"("project_urls":{"SOURCE":"https://src.example","Homepage":"ftp://home.example"})",
         QUrl("https://src.example")},
        {R"("home_page":"ftp://a.example","project_urls":{"Homepage":"mailto:a@b.c","Source":"https://"})",
         std::nullopt},
        {R"("home_page":42,"project_urls":{"Documentation":"https://docs.example"})", std::nullopt},
        // A map with a value of another type is no map at all; home_page still counts.
        {R"("home_page":"https://first.example","project_urls":{"Homepage":null})", QUrl("https://first.example")},
        {R"("project_urls":{"Homepage":"https://home.example","Funding":null})", std::nullopt},
        {R"("project_urls":["https://home.example"])", std::nullopt},
        {R"("home_page":null,"project_urls":null)", std::nullopt},
    };
    for (const auto &[fields, expected] : cases) {
        SCOPED_TRACE(fields);
        // The prefix ends in a comma and "}}" closes both objects, so each case has to supply at
        // least one member.
        const QByteArray body = QByteArray(R"({"info":{"version":"2.0",)") + fields + "}}";
        EXPECT_EQ(Inventory::parsePyPI(body), (Published{"2.0", expected}));
    }
}

TEST(RegistryDocuments, CrateHomepageFallsBackToRepository)
{
    const std::pair<const char *, std::optional<QUrl>> cases[] = {
        {R"("repository":"https://github.com/a/b")", QUrl("https://github.com/a/b")},
        {R"("homepage":null,"repository":"https://github.com/a/b")", QUrl("https://github.com/a/b")},
        {R"("homepage":"not an address","repository":"http://repo.example")", QUrl("http://repo.example")},
        {R"("homepage":"https://home.example","repository":"https://github.com/a/b")", QUrl("https://home.example")},
        {R"("homepage":{},"repository":"git@github.com:a/b.git")", std::nullopt},
    };
    for (const auto &[fields, expected] : cases) {
        SCOPED_TRACE(fields);
        const QByteArray body = QByteArray(R"({"crate":{"max_stable_version":"0.5.1",)") + fields + "}}";
        EXPECT_EQ(Inventory::parseCrate(body), (Published{"0.5.1", expected}));
    }
}

TEST(RegistryDocuments, PackagistTakesTheFirstStableRelease)
{
    // Releases are taken in document order and the first stable one wins. In the first case
    // "dev-main" and "v2.0.0-beta1" are passed over and "v1.9.3" gives "1.9.3". An entry whose
    // version is missing or null is skipped, whereas a number there is a decoding failure. Only
    // one leading v is removed, so "vv3.0" becomes "v3.0".
    const std::pair<const char *, const char *> cases[] = {
        {R"({"packages":{"a/b":[{"version":"dev-main"},{"version":"v2.0.0-beta1"},{"version":"v1.9.3"}]}})",
         "1.9.3"},
        {R"({"packages":{"a/b":[{"version_normalized":"9.9"},{"version":null},{"version":"1.0.0"},{"version":"0.9"}]}})",
         "1.0.0"},
        {R"({"packages":{"a/b":[{"version":"vv3.0"}]}})", "v3.0"},
    };
    for (const auto &[body, expected] : cases) {
        SCOPED_TRACE(body);
        EXPECT_EQ(Inventory::parsePackagist(body), (Published{expected, std::nullopt}));
    }
    // These documents are well formed but offer no stable release, so the failure is a URLError
    // and not a DecodingError.
    for (const char *body : {R"({"packages":{"a/b":[{"version":"dev-main"},{"version":"2.0.0-RC1"}]}})",
                             R"({"packages":{"a/b":[]}})", R"({"packages":{}})"}) {
        SCOPED_TRACE(body);
        try {
            Inventory::parsePackagist(body);
            ADD_FAILURE() << "no failure";
        } catch (const URLError &failure) {
            EXPECT_EQ(failure.code(), URLError::cannotParseResponse);
        }
    }
}

TEST(RegistryDocuments, NugetTakesTheLastStableVersion)
{
    // A pre-release at the end is passed over, which leaves "1.1.0".
    EXPECT_EQ(Inventory::parseNuget(R"({"versions":["1.0.0","1.1.0","2.0.0-preview.1"]})").version, "1.1.0");
    // Position decides and not the size of the number: "v2.0.0" stands after "3.0.0" and wins. Its
    // v is kept, unlike with Packagist.
    EXPECT_EQ(Inventory::parseNuget(R"({"versions":["3.0.0","v2.0.0"]})").version, "v2.0.0");
    for (const char *body : {R"({"versions":["1.0.0-alpha","2.0.0-preview.1"]})", R"({"versions":[]})"}) {
        SCOPED_TRACE(body);
        try {
            Inventory::parseNuget(body);
            ADD_FAILURE() << "no failure";
        } catch (const URLError &failure) {
            EXPECT_EQ(failure.code(), URLError::cannotParseResponse);
        }
    }
}

TEST(RegistryDocuments, KrewVersionLineIsIndentedByExactlyTwoSpaces)
{
    // Four spaces, no indent or a tab don't match. Quotes, one leading v and a carriage return are
    // removed from the value, and empty quotes count as no version. In the last but one case the
    // deeper "v9.9.9" is ignored and the first of the two matching lines wins, giving "0.1.0".
    const std::pair<const char *, std::optional<QString>> cases[] = {
        {"spec:\n  version: \"v0.4.4\"\n", "0.4.4"},
        {"spec:\n  version: v1.2.3\n  homepage: x\n", "1.2.3"},
        {"spec:\n  version: 2.0\r\n", "2.0"},
        {"spec:\n    version: v0.4.4\n", std::nullopt},
        {"version: v0.4.4\n", std::nullopt},
        {"spec:\n\tversion: v0.4.4\n", std::nullopt},
        {"spec:\n    version: v9.9.9\n  version: \"v0.1.0\"\n  version: v0.2.0\n", "0.1.0"},
        {"spec:\n  version: \"\"\n", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Inventory::krewVersion(text), expected);
    }
    try {
        // The line reader reports a missing version as an empty optional; the parser above it
        // turns that into an exception.
        Inventory::parseKrew("spec:\n    version: v0.4.4\n");
        ADD_FAILURE() << "no failure";
    } catch (const URLError &failure) {
        EXPECT_EQ(failure.code(), URLError::cannotParseResponse);
    }
}

TEST(RegistryDocuments, RustupVersionLine)
{
    // The line must begin with "version", so "schema-version" is not mistaken for it. The first
    // match wins, section headers don't matter, and the opening and closing quote may differ.
    const std::pair<const char *, const char *> cases[] = {
        {"schema-version = '1'\nversion = '1.27.1'\n", "1.27.1"},
        {"[rustup]\nversion = \"1.28.0\"\nversion = \"9.9.9\"\n", "1.28.0"},
        {"version = '1.26.0\"\n", "1.26.0"},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Inventory::parseRustup(text).version, expected);
    }
    // An indented line, an equals sign without blanks, an empty value and a page without such a
    // line are all refused with the same message.
    for (const char *text : {"  version = '1.0'\n", "version='1.0'\n", "version = ''\n", "<html>busy</html>"}) {
        SCOPED_TRACE(text);
        try {
            Inventory::parseRustup(text);
            ADD_FAILURE() << "no failure";
        } catch (const ShellError &failure) {
            EXPECT_EQ(failure.message(), "Unexpected rustup response.");
        }
    }
}

TEST(RegistryDocuments, GoVersionIsTrimmedOfOneV)
{
    // White space goes first and then a single v, so "  vv0.1.0-pre \n" leaves "v0.1.0-pre".
    EXPECT_EQ(Inventory::parseGoVersion("v1.22.0\n").version, "1.22.0");
    EXPECT_EQ(Inventory::parseGoVersion("  vv0.1.0-pre \n").version, "v0.1.0-pre");
    EXPECT_EQ(Inventory::parseGoVersion("2.0.0").version, "2.0.0");
}

} // namespace
