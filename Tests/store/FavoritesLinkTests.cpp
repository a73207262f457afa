/*
 * Tests how a list of favorite tools is turned into text and published as a web page that
 * FavoritesLink creates, updates and deletes. The fixture joins a link to a Defaults file, a
 * keychain and a local HTTP server, whose replies a test sets with answer(). A page is kept in two
 * places, its address and list in the defaults and its token in the keychain; many tests check
 * that these stay in step with the service when one of the three fails. Building a second link on
 * the same fixture stands for a new start of the program.
 */
#include "store/FavoritesLink.h"

#include "platform/Error.h"
#include "support/Support.h"

#include <QFile>
#include <QProcess>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUuid>

#include <QCoroSignal>
#include <QCoroTimer>

#include <QDBusConnection>
#include <QDBusConnectionInterface>

#include <gtest/gtest.h>

// Lets GoogleTest show the text when a comparison fails. It is found through the namespace of
// QString, the global one, so it would not be found inside the unnamed namespace below.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using Phase = FavoritesLink::Phase;

// Runs a task without a result to its end (Test::run needs a result type).
QCoro::Task<bool> completed(QCoro::Task<> task)
{
    // As a parameter the task lives in this coroutine's frame until the wait is over.
    co_await std::move(task);
    co_return true;
}
void finish(QCoro::Task<> &&task) { ::Test::run(completed(std::move(task))); }
using Response = ::Test::HttpServer::Response;

// The keychain of a test: one item in memory, optionally refusing every use
// (or every use after some writes).
class MemoryKeychain final : public Keychain {
public:
    // Empty while no token is stored; tests also set and read it directly.
    std::optional<QString> secret;
    // While set, reading, writing and removing all throw KeychainError.
    bool broken = false;
    // How many writes succeed before the keychain breaks. With 1, the first write works and the
    // second sets `broken` and throws, and from then on reads and removals fail as well.
    std::optional<int> breaksAfterWrites;
    int writes = 0;
    // Above zero, read() really suspends, so a test can look at a link while it is still loading.
    std::chrono::milliseconds readDelay{0};

    QCoro::Task<std::optional<QString>> read() override
    {
        if (readDelay.count() > 0)
            co_await QCoro::sleepFor(readDelay);
        // Checked after the delay, so what counts is the state of `broken` when the wait is over.
        check();
        co_return std::optional<QString>(secret); // a copy: QCoro moves from lvalues
    }
    QCoro::Task<> write(QString value) override
    {
        // Compared before the count goes up, so `writes` holds successful writes only.
        if (breaksAfterWrites && writes >= *breaksAfterWrites)
            broken = true;
        check();
        ++writes;
        secret = value;
        // Without this statement the function would be no coroutine and would have no task to
        // return.
        co_return;
    }
    QCoro::Task<> remove() override
    {
        check();
        secret.reset();
        co_return;
    }

private:
    void check() const
    {
        if (broken)
            throw KeychainError("The keychain is locked.");
    }
};

Tool npm(const QString &name) { return Tool{.source = Source::npm, .name = name, .registry = Registry(Registry::npm, name)}; }

// A cask and a formula get the same source and registry here. They differ in the removal command
// alone, so that is where publicName can tell them apart.
Tool brew(const QString &name, std::optional<QUrl> homepage = {}, bool cask = false)
{
    const QStringList removal = cask ? QStringList{"brew", "uninstall", "--cask", name} : QStringList{"brew", "uninstall", name};
    return Tool{.source = Source::homebrew,
                .name = name,
                .registry = Registry(Registry::homebrew),
                .removal = Removal::command(removal),
                .homepage = homepage};
}

// A link on a defaults file and an in-memory keychain, talking to a local
// server that stands in for the web service; what it copies goes to `paste`.
class FavoritesLinkTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The link looks the address up when it sends a request, so a test can also change it
        // under a live link. The variable outlives the test, and each SetUp points it to its own
        // server.
        qputenv("VANTIK_SERVICE_BASE_URL", server.base().toUtf8());
        keychain = std::make_shared<MemoryKeychain>();
        defaults = std::make_unique<Defaults>(file());
    }

    QString file() const { return dir.filePath("defaults.ini"); }

    // The requests are the real ones, sent to the local server; only the keychain and the
    // pasteboard are replaced. `paste` is looked up at the time of the copy, so a test may set it
    // after the link is built.
    FavoritesLink::Effects effects()
    {
        return {.send = &FavoritesLink::request,
                .keychain = keychain,
                .copy = [this](const QString &text) { paste(text); }};
    }

    // Overridden by the fixtures that run on the production keychain.
    virtual std::unique_ptr<FavoritesLink> newLink() { return std::make_unique<FavoritesLink>(*defaults, effects()); }

    // Returns a link that has finished reading its stored page. The wait is needed only while the
    // link is loading: one that had nothing to load sends no further signal, and waiting for it
    // would use up the five seconds and fail.
    std::unique_ptr<FavoritesLink> makeLink()
    {
        auto link = newLink();
        QSignalSpy loaded(link.get(), &FavoritesLink::pageLoaded);
        if (link->isLoadingPage()) {
            EXPECT_TRUE(loaded.wait(5000));
        }
        return link;
    }

    // Switching on without a stored page sends no request, so the server's record stays as it was.
    std::unique_ptr<FavoritesLink> enabledLink(const QString &username = {})
    {
        auto link = makeLink();
        link->setUsername(username);
        finish(link->setEnabled(true));
        return link;
    }

    // The service answers by method and path; unknown requests get 500.
    void answer(QHash<QByteArray, QList<Response>> answers)
    {
        // Replaces all earlier replies, so a test can start a new round with full queues.
        replies = std::move(answers);
        server.fallback([this](const ::Test::HttpServer::Request &request) {
            // For an unknown method and path this adds an empty queue, which leads to the 500
            // below.
            QList<Response> &queue = replies[request.method + " " + request.path];
            if (queue.isEmpty())
                return Response{500, "unexpected"};
            // The last reply of a queue stays and is repeated. With {500, 204} the first request
            // gets 500 and all later ones get 204.
            return queue.size() > 1 ? queue.takeFirst() : queue.first();
        });
    }

    // The lines cover the whole test in order of arrival; answer() does not clear them.
    QStringList requestLines() const
    {
        QStringList lines;
        for (const auto &request : server.requests())
            lines.append(QString::fromUtf8(request.method + " " + request.path));
        return lines;
    }

    // The raw bytes after a sync, so that a search finds a token under whatever key it was
    // written.
    QByteArray storedFile()
    {
        defaults->sync();
        QFile ini(file());
        EXPECT_TRUE(ini.open(QIODevice::ReadOnly));
        return ini.readAll();
    }

    // A missing value and one that is no JSON object both give an empty object.
    QJsonObject storedPage() const
    {
        const auto data = defaults->data("favoritesLinkPage");
        return data ? QJsonDocument::fromJson(*data).object() : QJsonObject();
    }

    // The body of a successful creation. The extra key checks that keys the link does not know are
    // ignored.
    static QByteArray created(const QString &id, const QString &token)
    {
        return QJsonDocument(QJsonObject{{"url", "https://vantik.app/favs/" + id}, {"token", token}, {"extra", 1}}).toJson(QJsonDocument::Compact);
    }

    // Declared first and so destroyed last, after the Defaults that still have a file in it.
    QTemporaryDir dir;
    ::Test::HttpServer server;
    QHash<QByteArray, QList<Response>> replies;
    // Shared with the links, so the token outlasts a link and the next one finds it.
    std::shared_ptr<MemoryKeychain> keychain;
    std::unique_ptr<Defaults> defaults;
    // Does nothing until a test replaces it, so a copy can always call it.
    std::function<void(const QString &text)> paste = [](const QString &) {};
};

// The kind follows the registry and not the source: a pipx tool is published under pypi, with the
// registry's name "black" and not its own "x". A plain Homebrew name comes before the homepage, so
// wget stays brew/wget although it has a GitHub address.
TEST(FavoritesPublicName, FollowsTheRulesInOrder)
{
    // The ending ".git" has to go, which leaves owner/repo.
    const QUrl github("https://github.com/owner/repo.git");
    struct Case {
        const char *what;
        Tool tool;
        // The kind and the public name, or nothing for a tool that cannot be published.
        std::optional<std::pair<QString, QString>> expected;
    };
    // A GitHub address is the fallback for taps, mise tools and GitHub CLI extensions. It needs an
    // owner and a repository, and what follows is cut: jqlang/jq/releases gives jqlang/jq. A tool
    // without a registry gets no name even with such a homepage.
    const QList<Case> cases = {
        {"npm", npm("@scope/pkg"), std::pair<QString, QString>("npm", "@scope/pkg")},
        {"pypi", Tool{.source = Source::pipx, .name = "x", .registry = Registry(Registry::pypi, "black")}, std::pair<QString, QString>("pypi", "black")},
        {"crates", Tool{.source = Source::cargo, .name = "x", .registry = Registry(Registry::crates, "ripgrep")}, std::pair<QString, QString>("crates", "ripgrep")},
        {"go", Tool{.source = Source::go, .name = "x", .registry = Registry(Registry::goModule, "golang.org/x/tools")}, std::pair<QString, QString>("go", "golang.org/x/tools")},
        {"gem", Tool{.source = Source::gem, .name = "x", .registry = Registry(Registry::rubygem, "rails")}, std::pair<QString, QString>("gem", "rails")},
        {"composer", Tool{.source = Source::composer, .name = "x", .registry = Registry(Registry::packagist, "a/b")}, std::pair<QString, QString>("composer", "a/b")},
        {"nuget", Tool{.source = Source::dotnet, .name = "x", .registry = Registry(Registry::nuget, "dotnet-ef")}, std::pair<QString, QString>("nuget", "dotnet-ef")},
        {"krew", Tool{.source = Source::krew, .name = "x", .registry = Registry(Registry::krew, "ctx")}, std::pair<QString, QString>("krew", "ctx")},
        {"rustup", Tool{.source = Source::standalone, .name = "rustc", .registry = Registry(Registry::rustup)}, std::pair<QString, QString>("rustup", "rustup")},
        {"formula", brew("wget", github), std::pair<QString, QString>("brew", "wget")},
        {"cask", brew("iterm2", {}, true), std::pair<QString, QString>("cask", "iterm2")},
        {"tap formula by its GitHub homepage", brew("owner/tap/tool", github), std::pair<QString, QString>("github", "owner/repo")},
        {"tap formula without homepage", brew("owner/tap/tool"), std::nullopt},
        {"GitHub homepage with one part", brew("owner/tap/tool", QUrl("https://github.com/owner")), std::nullopt},
        {"homepage elsewhere", brew("owner/tap/tool", QUrl("https://gitlab.com/owner/repo")), std::nullopt},
        {"mise tool", Tool{.source = Source::mise, .name = "jq", .registry = Registry(Registry::mise), .homepage = QUrl("https://github.com/jqlang/jq/releases")}, std::pair<QString, QString>("github", "jqlang/jq")},
        {"GitHub CLI extension", Tool{.source = Source::gh, .name = "gh-dash", .registry = Registry(Registry::ghExtensions), .homepage = QUrl("https://github.com/dlvhdr/gh-dash")}, std::pair<QString, QString>("github", "dlvhdr/gh-dash")},
        {"GitHub homepage without a registry", Tool{.source = Source::standalone, .name = "x", .homepage = github}, std::nullopt},
        {"no registry, not Homebrew", Tool{.source = Source::standalone, .name = "x"}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(publicName(c.tool), c.expected) << c.what;
}

TEST(FavoritesList, GroupsByKindInFirstSeenOrder)
{
    // wget comes second in the input but after all the npm names in the text, because npm was seen
    // first. The repeated typescript and the tool without a public name are dropped.
    EXPECT_EQ(FavoritesLink::list({npm("typescript"), brew("wget"), Tool{.source = Source::standalone, .name = "x"}, npm("@scope/my pkg"),
                                   npm("typescript"), npm("café")}),
              "npm=typescript,@scope/my%20pkg,caf%C3%A9&brew=wget");
    // With nothing to publish the result is no list, not an empty text.
    EXPECT_EQ(FavoritesLink::list({Tool{.source = Source::standalone, .name = "x"}}), std::nullopt);
    EXPECT_EQ(FavoritesLink::list({}), std::nullopt);
    // A name that has no UTF-8 form is left out.
    EXPECT_EQ(FavoritesLink::list({npm(QString(QChar(0xD800))), npm("ok~a.b_c-d")}), "npm=ok~a.b_c-d");
    // Characters outside the safe set are encoded, also "=" "&" "," that would break the list.
    EXPECT_EQ(FavoritesLink::list({npm("a=b&c,d+e")}), "npm=a%3Db%26c%2Cd%2Be");
}

// Cleaning lowers the case, takes off accents, drops characters that are not allowed and cuts at
// 30. It does not repair the rest: "A" becomes "a", which is still too short, and "a-" keeps the
// sign at its end that makes it invalid. An empty name is valid, because the username is optional.
TEST(FavoritesUsername, CleaningAndValidity)
{
    struct Case {
        QString typed;
        QString clean;
        bool valid;
    };
    const QList<Case> cases = {
        {"A", "a", false},
        {"José Müller", "josemuller", true},
        {"Ab.c_d-9", "ab.c_d-9", true},
        {"a-", "a-", false},
        {"_ab", "_ab", false},
        {"日本 x1", "x1", true},
        {QString(40, 'x'), QString(30, 'x'), true},
        {"", "", true},
    };
    QTemporaryDir dir;
    Defaults defaults(dir.filePath("d.ini"));
    // The link only takes usernames and judges them here, so no request is sent and the copy
    // effect left out is not needed.
    FavoritesLink link(defaults, {.send = &FavoritesLink::request, .keychain = std::make_shared<MemoryKeychain>()});
    for (const Case &c : cases) {
        const QString clean = FavoritesLink::cleanUsername(c.typed);
        EXPECT_EQ(clean, c.clean) << c.typed.toStdString();
        link.setUsername(clean);
        EXPECT_EQ(link.isUsernameValid(), c.valid) << c.typed.toStdString();
    }
    // Validity is checked on the whole text, not a part of it.
    link.setUsername("ok name");
    // setUsername does not clean what it is given. If it did, the space would be gone and "okname"
    // would be valid.
    EXPECT_FALSE(link.isUsernameValid());
}

TEST_F(FavoritesLinkTest, UsernameIsStoredOnEveryAssignmentAndNotifiesOnChange)
{
    auto link = makeLink();
    QSignalSpy changed(link.get(), &FavoritesLink::usernameChanged);
    link->setUsername("ann");
    // Taken away behind the link's back: the second, equal assignment has to write the value again
    // although it sends no signal.
    defaults->remove("favoritesLinkUsername");
    link->setUsername("ann");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(defaults->string("favoritesLinkUsername"), "ann");
    EXPECT_EQ(makeLink()->username(), "ann");
}

TEST_F(FavoritesLinkTest, CreatesThenUpdatesAndSkipsWhenCurrent)
{
    // The PUT reply carries no token, so the link has to keep the one from the creation.
    answer({{"POST /api/favs", {Response{201, created("ann", "secret-1")}}},
            {"PUT /api/favs/ann", {Response{200, R"({"url": "https://vantik.app/favs/ann"})"}}}});
    auto link = enabledLink("ann");
    QSignalSpy phases(link.get(), &FavoritesLink::phaseChanged);

    EXPECT_EQ(::Test::run(link->publish("npm=a")), "https://vantik.app/favs/ann");
    EXPECT_EQ(link->phase(), Phase::copied);
    EXPECT_EQ(phases.count(), 2); // working, copied
    ASSERT_EQ(server.requests().size(), 1);
    const auto &post = server.requests()[0];
    // The username is appended to the list, and this whole text is also what the page remembers as
    // its list.
    EXPECT_EQ(post.body, "npm=a&user=ann");
    // There is no token before the first page, so the creation goes out without one.
    EXPECT_FALSE(post.headers.contains("authorization"));
    ASSERT_TRUE(link->page());
    EXPECT_EQ(link->page()->url, "https://vantik.app/favs/ann");
    EXPECT_EQ(link->page()->token, "secret-1");
    EXPECT_EQ(link->page()->list, "npm=a&user=ann");
    // isCurrent takes the list without the username and compares it together with the present one:
    // "npm=a" with "ann" matches the stored "npm=a&user=ann".
    EXPECT_TRUE(link->isCurrent("npm=a"));
    EXPECT_FALSE(link->isCurrent("npm=b"));

    // The same list and username again: no request.
    link->clearResult();
    EXPECT_EQ(::Test::run(link->publish("npm=a")), "https://vantik.app/favs/ann");
    EXPECT_EQ(server.requests().size(), 1);
    // The result was cleared beforehand, so this phase comes from the second publication, the one
    // that sent no request.
    EXPECT_EQ(link->phase(), Phase::copied);

    // A new list updates the page with its token.
    EXPECT_EQ(::Test::run(link->publish("npm=a,b")), "https://vantik.app/favs/ann");
    ASSERT_EQ(requestLines(), (QStringList{"POST /api/favs", "PUT /api/favs/ann"}));
    const auto &put = server.requests()[1];
    // The token from the creation is what allows the change, and the last part of the page's
    // address is the path.
    EXPECT_EQ(put.headers.value("authorization"), "Bearer secret-1");
    EXPECT_EQ(put.body, "npm=a,b&user=ann");
    EXPECT_EQ(link->page()->token, "secret-1");
    EXPECT_EQ(link->page()->list, "npm=a,b&user=ann");
    EXPECT_EQ(storedPage().value("list").toString(), "npm=a,b&user=ann");

    // A changed username makes the page stale even with the same list.
    link->setUsername("bob");
    EXPECT_FALSE(link->isCurrent("npm=a,b"));
}

TEST_F(FavoritesLinkTest, APageTheServiceForgotIsCreatedAgain)
{
    for (int gone : {403, 404}) {
        SCOPED_TRACE(gone);
        // 403 and 404 both mean that the service no longer has the page for this token. The update
        // then goes on to a creation within the same publish call, which takes the second POST
        // reply.
        answer({{"POST /api/favs", {Response{201, created("p1", "t1")}, Response{201, created("p2", "t2")}}},
                {"PUT /api/favs/p1", {Response{gone, {}}}}});
        // Clears what the round before left in both stores, so the new link starts without a page.
        defaults->remove("favoritesLinkPage");
        keychain->secret.reset();
        auto link = enabledLink();
        ASSERT_EQ(::Test::run(link->publish("npm=a")), "https://vantik.app/favs/p1");
        EXPECT_EQ(::Test::run(link->publish("npm=b")), "https://vantik.app/favs/p2");
        EXPECT_EQ(link->page()->token, "t2");
        // The old token is overwritten; left in place, it would be sent for the new page and not
        // match it.
        EXPECT_EQ(keychain->secret, "t2");
        EXPECT_EQ(storedPage().value("url").toString(), "https://vantik.app/favs/p2");
        // The new page is created with the new list, not with the one of the lost page.
        EXPECT_EQ(server.requests().last().body, "npm=b");
    }
    // Two rounds of three requests each, since the record runs through both.
    EXPECT_EQ(requestLines(), (QStringList{"POST /api/favs", "PUT /api/favs/p1", "POST /api/favs", "POST /api/favs",
                                           "PUT /api/favs/p1", "POST /api/favs"}));
}

TEST_F(FavoritesLinkTest, RequestsWithTheTokenFollowNoRedirect)
{
    // Another origin that would accept anything: it must never see a request.
    ::Test::HttpServer elsewhere;
    // Replies with success, so a redirect that was followed would look like an update or deletion
    // that worked.
    elsewhere.fallback([](const ::Test::HttpServer::Request &request) {
        if (request.method == "DELETE")
            return Response{204, {}};
        return Response{200, R"({"url":"https://vantik.app/favs/p1"})"};
    });
    const QByteArray target = elsewhere.base().toUtf8() + "/api/favs/p1";
    // 307 and 308 ask for the same method and body at the new address, so a client that followed
    // them would repeat the request in full. 302 has to be refused in the same way.
    for (int status : {307, 308, 302}) {
        SCOPED_TRACE(status);
        const Response redirect{.status = status, .location = target};
        answer({{"POST /api/favs", {Response{201, created("p1", "t1")}}},
                {"PUT /api/favs/p1", {redirect}},
                {"DELETE /api/favs/p1", {redirect}}});
        defaults->remove("favoritesLinkPage");
        keychain->secret.reset();
        auto link = enabledLink();
        ASSERT_TRUE(::Test::run(link->publish("npm=a")));

        // A redirect counts as a failed update, and the page keeps the list that the service last
        // took.
        EXPECT_EQ(::Test::run(link->publish("npm=b")), std::nullopt);
        EXPECT_EQ(link->phase(), Phase::failed);
        EXPECT_EQ(link->page()->list, "npm=a");

        link->clearResult();
        finish(link->setEnabled(false));
        EXPECT_EQ(link->phase(), Phase::failed);
        // The deletion failed, so publishing stays on and the token is kept; without the token the
        // page could not be deleted later.
        EXPECT_TRUE(link->isEnabled());
        EXPECT_EQ(keychain->secret, "t1");
    }
    EXPECT_TRUE(elsewhere.requests().isEmpty());
    // One PUT and one DELETE for each of the three statuses makes 6, so no request was tried a
    // second time.
    EXPECT_EQ(server.count("/api/favs/p1"), 6);
}

TEST_F(FavoritesLinkTest, UsernameTakenAfterTheOldPageWasGone)
{
    // The update finds the page gone, and the creation that follows is refused because of the
    // username.
    answer({{"POST /api/favs", {Response{201, created("p1", "t1")}, Response{409, "{}"}}}, {"PUT /api/favs/p1", {Response{404, {}}}}});
    auto link = enabledLink("ann");
    ASSERT_TRUE(::Test::run(link->publish("npm=a")));
    EXPECT_EQ(::Test::run(link->publish("npm=b")), std::nullopt);
    EXPECT_EQ(requestLines(), (QStringList{"POST /api/favs", "PUT /api/favs/p1", "POST /api/favs"}));
    EXPECT_EQ(link->phase(), Phase::usernameTaken);
    EXPECT_EQ(link->problem(), "This username is taken. Choose another one.");
    // The service no longer has the old page, so its address and token are removed from both
    // stores even though no new page took their place.
    EXPECT_FALSE(link->page());
    EXPECT_FALSE(defaults->contains("favoritesLinkPage"));
    EXPECT_EQ(keychain->secret, std::nullopt);
    // A username that was refused is a result like the others and can be cleared.
    link->clearResult();
    EXPECT_EQ(link->phase(), Phase::idle);
}

TEST_F(FavoritesLinkTest, UpdateRefusedForTheUsernameKeepsThePage)
{
    // Here the 409 answers the update itself: the page still exists and only the new name is
    // refused. So the page stays, unlike in the test above.
    answer({{"POST /api/favs", {Response{201, created("p1", "t1")}}}, {"PUT /api/favs/p1", {Response{409, {}}}}});
    auto link = enabledLink("ann");
    ASSERT_TRUE(::Test::run(link->publish("npm=a")));
    // The list stays "npm=a", but the new name makes the page stale, which is why the next
    // publication sends a PUT at all.
    link->setUsername("bob");
    EXPECT_EQ(::Test::run(link->publish("npm=a")), std::nullopt);
    EXPECT_EQ(link->phase(), Phase::usernameTaken);
    EXPECT_EQ(link->page()->url, "https://vantik.app/favs/p1");
}

TEST_F(FavoritesLinkTest, FailedRequestsEndInFailed)
{
    struct Case {
        const char *what;
        QList<Response> postReplies;
    };
    // A page counts as created only with status 201 and a JSON body that holds both an address and
    // a token as text. A complete body with status 200 is refused too.
    const QList<Case> cases = {
        {"server error", {Response{500, "oops"}}},
        {"201 without a token", {Response{201, R"({"url": "https://vantik.app/favs/x"})"}}},
        {"201 with a token of the wrong type", {Response{201, R"({"url": "https://vantik.app/favs/x", "token": 5})"}}},
        {"201 that is not JSON", {Response{201, "<html>"}}},
        {"200 instead of 201", {Response{200, created("x", "t")}}},
        {"connection dropped", {Response{.mode = ::Test::HttpServer::Mode::Close}}},
    };
    // A failed creation stores nothing, so the next round starts without a page and needs no
    // clearing.
    for (const Case &c : cases) {
        answer({{"POST /api/favs", c.postReplies}});
        auto link = enabledLink();
        EXPECT_EQ(::Test::run(link->publish("npm=a")), std::nullopt) << c.what;
        EXPECT_EQ(link->phase(), Phase::failed) << c.what;
        EXPECT_EQ(link->problem(), "Couldn’t update the link.") << c.what;
        EXPECT_FALSE(link->page()) << c.what;
        EXPECT_FALSE(defaults->contains("favoritesLinkPage")) << c.what;
    }

    // A failing update keeps the page.
    answer({{"POST /api/favs", {Response{201, created("p1", "t1")}}}, {"PUT /api/favs/p1", {Response{500, {}}}}});
    auto link = enabledLink();
    ASSERT_TRUE(::Test::run(link->publish("npm=a")));
    EXPECT_EQ(::Test::run(link->publish("npm=b")), std::nullopt);
    EXPECT_EQ(link->phase(), Phase::failed);
    // The page keeps the list the service last accepted, so "npm=b" still counts as not published.
    EXPECT_EQ(link->page()->list, "npm=a");
}

TEST_F(FavoritesLinkTest, PublishesNothingWhenOffInvalidOrBusy)
{
    // The delay of 200 ms keeps the publication running while the test makes its other calls.
    answer({{"POST /api/favs", {Response{.status = 201, .body = created("p1", "t1"), .delayMs = 200}}}});
    auto off = makeLink();
    EXPECT_EQ(::Test::run(off->publish("npm=a")), std::nullopt);
    // Nothing was tried, so there is no failure to show and the phase stays idle.
    EXPECT_EQ(off->phase(), Phase::idle);

    // One letter is too short for a username. Switching on still works; only publishing is held
    // back.
    auto invalid = enabledLink("x");
    EXPECT_EQ(::Test::run(invalid->publish("npm=a")), std::nullopt);
    EXPECT_EQ(invalid->phase(), Phase::idle);
    EXPECT_TRUE(server.requests().isEmpty());

    // A copy while a publication runs does nothing; the running one keeps the phase.
    auto link = enabledLink();
    QList<QString> pasted;
    paste = [&](const QString &text) { pasted.append(text); };
    // The task starts at the call and stops at the delayed reply, so the phase is `working`
    // already on the next line.
    auto first = link->publish("npm=a");
    EXPECT_EQ(link->phase(), Phase::working);
    finish(link->copy("npm=b"));
    EXPECT_EQ(link->phase(), Phase::working);
    // Neither can publishing be switched while a request runs.
    finish(link->setEnabled(false));
    EXPECT_TRUE(link->isEnabled());
    EXPECT_EQ(::Test::run(std::move(first)), "https://vantik.app/favs/p1");
    EXPECT_EQ(server.requests().size(), 1);
    // publish ends in `copied` but puts nothing on the pasteboard itself. Pasting is left to
    // copy(), and that call was turned away.
    EXPECT_TRUE(pasted.isEmpty());
}

TEST_F(FavoritesLinkTest, CopyPutsTheAddressOnThePasteboardAndClearsAfterTwoSeconds)
{
    answer({{"POST /api/favs", {Response{201, created("p1", "t1")}}}});
    auto link = enabledLink();
    QList<QString> pasted;
    QList<Phase> seen;
    // Records the phase at the moment of pasting, which must already be `copied`.
    paste = [&](const QString &text) {
        pasted.append(text);
        seen.append(link->phase());
    };
    QSignalSpy phases(link.get(), &FavoritesLink::phaseChanged);
    finish(link->copy("npm=a"));
    EXPECT_EQ(pasted, QList<QString>{"https://vantik.app/favs/p1"});
    EXPECT_EQ(seen, QList<Phase>{Phase::copied});
    // The task of copy() ends only when the result has been cleared again, so the phase is back to
    // idle without a further wait here.
    EXPECT_EQ(link->phase(), Phase::idle);
    EXPECT_EQ(phases.count(), 3); // working, copied, idle
}

TEST_F(FavoritesLinkTest, SwitchingOffDeletesThePage)
{
    // The first deletion gets the 500 and the second the 204.
    answer({{"POST /api/favs", {Response{201, created("p1", "t1")}}}, {"DELETE /api/favs/p1", {Response{500, {}}, Response{204, {}}}}});
    auto link = enabledLink();
    EXPECT_EQ(defaults->boolean("favoritesLinkEnabled"), true);
    ASSERT_TRUE(::Test::run(link->publish("npm=a")));

    // A failed deletion keeps publishing on and the page stored.
    finish(link->setEnabled(false));
    // The page may still be public after this, so the link must not look switched off, and the
    // token has to stay for the next try.
    EXPECT_EQ(link->phase(), Phase::failed);
    EXPECT_TRUE(link->isEnabled());
    EXPECT_EQ(defaults->boolean("favoritesLinkEnabled"), true);
    EXPECT_TRUE(link->page());
    EXPECT_EQ(keychain->secret, "t1");

    finish(link->setEnabled(false));
    EXPECT_EQ(link->phase(), Phase::idle);
    EXPECT_FALSE(link->isEnabled());
    EXPECT_EQ(defaults->boolean("favoritesLinkEnabled"), false);
    EXPECT_FALSE(link->page());
    EXPECT_FALSE(defaults->contains("favoritesLinkPage"));
    // Address, token and switch all go together once the service has confirmed the deletion.
    EXPECT_EQ(keychain->secret, std::nullopt);
    ASSERT_EQ(server.requests().size(), 3);
    // The deletion proves itself with the token alone and has no body.
    EXPECT_EQ(server.requests()[2].headers.value("authorization"), "Bearer t1");
    EXPECT_TRUE(server.requests()[2].body.isEmpty());
}

TEST_F(FavoritesLinkTest, DeletionTheServiceAlreadyForgotCounts)
{
    // The page being gone is just what switching off wants. If these replies counted as failures,
    // publishing could not be switched off for a page the service has forgotten.
    for (int status : {403, 404}) {
        answer({{"POST /api/favs", {Response{201, created("p1", "t1")}}}, {"DELETE /api/favs/p1", {Response{status, {}}}}});
        auto link = enabledLink();
        ASSERT_TRUE(::Test::run(link->publish("npm=a")));
        finish(link->setEnabled(false));
        EXPECT_FALSE(link->isEnabled()) << status;
        EXPECT_FALSE(link->page()) << status;
        EXPECT_EQ(link->phase(), Phase::idle) << status;
    }
}

TEST_F(FavoritesLinkTest, SwitchingOffWhileOfflineKeepsPublishingOn)
{
    answer({{"POST /api/favs", {Response{201, created("p1", "t1")}}}});
    auto link = enabledLink();
    ASSERT_TRUE(::Test::run(link->publish("npm=a")));
    // Nothing listens on port 1.
    qputenv("VANTIK_SERVICE_BASE_URL", "http://127.0.0.1:1");
    // The link takes the address anew for this request, so the deletion goes to the closed port.
    finish(link->setEnabled(false));
    EXPECT_EQ(link->phase(), Phase::failed);
    EXPECT_TRUE(link->isEnabled());
    EXPECT_TRUE(link->page());

    // Switching on while on changes nothing.
    finish(link->setEnabled(true));
    // The call returns at once because publishing is already on, and so it does not clear the
    // failed result either.
    EXPECT_EQ(link->phase(), Phase::failed);
}

TEST_F(FavoritesLinkTest, SwitchingWithoutAPageNeedsNoRequest)
{
    auto link = makeLink();
    QSignalSpy enabled(link.get(), &FavoritesLink::isEnabledChanged);
    finish(link->setEnabled(true));
    EXPECT_TRUE(link->isEnabled());
    // A second link reads the switch from the defaults, so it was stored and not just set.
    EXPECT_EQ(makeLink()->isEnabled(), true);
    finish(link->setEnabled(false));
    EXPECT_FALSE(link->isEnabled());
    EXPECT_EQ(defaults->boolean("favoritesLinkEnabled"), false);
    finish(link->setEnabled(false));
    // One signal for on and one for off; switching off a second time changes nothing and sends
    // none.
    EXPECT_EQ(enabled.count(), 2);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(FavoritesLinkTest, TheTokenNeverLandsInTheDefaults)
{
    answer({{"POST /api/favs", {Response{201, created("ann", "token-3f9c")}}}});
    {
        auto link = enabledLink("ann");
        ASSERT_TRUE(::Test::run(link->publish("npm=a")));
    }
    // The link is gone by now, so the file holds whatever it left behind.
    const QByteArray stored = storedFile();
    EXPECT_FALSE(stored.contains("token-3f9c")) << stored.constData();
    EXPECT_TRUE(stored.contains("favoritesLinkPage")) << stored.constData();
    // Comparing the whole object would also show a token stored under another key.
    EXPECT_EQ(storedPage(), (QJsonObject{{"url", "https://vantik.app/favs/ann"}, {"list", "npm=a&user=ann"}}));
    EXPECT_EQ(keychain->secret, "token-3f9c");

    // A new process reads the page back with the token from the keychain.
    auto again = makeLink();
    ASSERT_TRUE(again->page());
    EXPECT_EQ(*again->page(), (FavoritesLink::Page{"https://vantik.app/favs/ann", "token-3f9c", "npm=a&user=ann"}));
    EXPECT_TRUE(again->isEnabled());
    EXPECT_TRUE(again->isCurrent("npm=a"));

    // Without the token in the keychain the page is no page.
    keychain->secret.reset();
    // The keychain answers here, but has no token. A keychain that refuses to answer is another
    // case, in which the page stays known.
    EXPECT_FALSE(makeLink()->page());
}

TEST_F(FavoritesLinkTest, ATokenInAStoredPageMovesToTheKeychainAtTheNextSave)
{
    // A stored page of the form that still holds its token beside the address and list.
    const QByteArray old = R"({"url": "https://vantik.app/favs/p1", "token": "old-token-77", "list": "npm=a"})";
    defaults->setData("favoritesLinkPage", old);
    defaults->setBoolean("favoritesLinkEnabled", true);
    answer({{"PUT /api/favs/p1", {Response{200, R"({"url": "https://vantik.app/favs/p1"})"}}}});

    // Built without makeLink, which would wait: a page that brings its own token is complete at
    // once and needs nothing from the keychain.
    auto link = newLink();
    EXPECT_FALSE(link->isLoadingPage());
    ASSERT_TRUE(link->page());
    EXPECT_EQ(link->page()->token, "old-token-77");
    // Reading the page moves nothing yet; the token goes to the keychain when the page is next
    // saved.
    EXPECT_EQ(keychain->writes, 0);

    ASSERT_TRUE(::Test::run(link->publish("npm=b")));
    EXPECT_EQ(server.requests().value(0).headers.value("authorization"), "Bearer old-token-77");
    EXPECT_EQ(keychain->secret, "old-token-77");
    // The save writes the page without its token, so the old copy in the file is gone.
    EXPECT_FALSE(storedFile().contains("old-token-77"));
    EXPECT_FALSE(storedPage().contains("token"));
    EXPECT_EQ(makeLink()->page()->token, "old-token-77");
}

TEST_F(FavoritesLinkTest, PublishingWaitsForTheTokenFromTheKeychain)
{
    defaults->setData("favoritesLinkPage", R"({"url": "https://vantik.app/favs/p1", "list": "npm=a"})");
    defaults->setBoolean("favoritesLinkEnabled", true);
    keychain->secret = "t1";
    // Long enough for the checks below to meet the link while it is still waiting for the token.
    keychain->readDelay = std::chrono::milliseconds(100);
    answer({{"PUT /api/favs/p1", {Response{200, R"({"url": "https://vantik.app/favs/p1"})"}}}});

    // Built directly, because makeLink would return only after the token has arrived.
    FavoritesLink link(*defaults, effects());
    EXPECT_TRUE(link.isLoadingPage());
    // The address is in the defaults, but until the token arrives the link shows no page. publish
    // has to wait for it: taking this for having no page, it would create a second one and lose
    // the first.
    EXPECT_FALSE(link.page());
    // The stored page is current: no request, and above all no new page.
    EXPECT_EQ(::Test::run(link.publish("npm=a")), "https://vantik.app/favs/p1");
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(::Test::run(link.publish("npm=b")), "https://vantik.app/favs/p1");
    EXPECT_EQ(requestLines(), QStringList{"PUT /api/favs/p1"});
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer t1");
}

TEST_F(FavoritesLinkTest, AStoredPageThatCannotBeDecodedIsNoPage)
{
    // The token is there in all these cases, so it is the stored value that makes the page
    // unusable.
    keychain->secret = "t";
    // A token of the wrong type spoils the whole value, although the keychain holds a good one.
    for (const QByteArray &stored : {QByteArray("not json"), QByteArray("[]"), QByteArray(R"({"url": "u"})"),
                                    QByteArray(R"({"url": 1, "list": "l"})"), QByteArray(R"({"url": "u", "list": "l", "token": 2})")}) {
        defaults->setData("favoritesLinkPage", stored);
        EXPECT_FALSE(makeLink()->page()) << stored.constData();
    }
    // Values of the wrong type read as their fallbacks.
    defaults->setString("favoritesLinkPage", R"({"url": "u", "list": "l"})");
    // A text is not read as a switch: "yes" gives off, and the boolean below gives an empty
    // username.
    defaults->setString("favoritesLinkEnabled", "yes");
    defaults->setBoolean("favoritesLinkUsername", true);
    auto link = makeLink();
    EXPECT_FALSE(link->page());
    EXPECT_FALSE(link->isEnabled());
    EXPECT_EQ(link->username(), "");
}

// A page whose token cannot be kept could never be taken down: none is
// created or replaced, and the keychain's message is the problem shown.
TEST_F(FavoritesLinkTest, NoPageIsCreatedOrReplacedWhileTheKeychainRefusesItsToken)
{
    answer({{"POST /api/favs", {Response{201, created("p1", "t1")}}},
            {"PUT /api/favs/p1", {Response{200, R"({"url": "https://vantik.app/favs/p1"})"}}}});
    // Switching on still works, because the switch lives in the defaults and there is no page
    // whose token would be needed.
    keychain->broken = true;
    auto link = enabledLink();
    EXPECT_EQ(::Test::run(link->publish("npm=a")), std::nullopt);
    EXPECT_EQ(link->phase(), Phase::failed);
    EXPECT_EQ(link->problem(), "Couldn’t use the keychain: The keychain is locked.");
    EXPECT_FALSE(link->page());
    EXPECT_FALSE(defaults->data("favoritesLinkPage"));

    keychain->broken = false;
    ASSERT_TRUE(::Test::run(link->publish("npm=a")));
    // A publication that succeeds also clears the problem of the one before.
    EXPECT_EQ(link->problem(), std::nullopt);
    keychain->broken = true;
    EXPECT_EQ(::Test::run(link->publish("npm=b")), std::nullopt);
    EXPECT_EQ(link->problem(), "Couldn’t use the keychain: The keychain is locked.");
    // The refused update leaves the page as it was, in step with what the service still shows.
    EXPECT_EQ(link->page()->list, "npm=a");
    // The single POST belongs to the publication in between. Both refused ones ended before any
    // request, so the keychain is tried before the service is asked.
    EXPECT_EQ(requestLines(), QStringList{"POST /api/favs"});
    link->clearResult();
    EXPECT_EQ(link->problem(), std::nullopt);
}

// The keychain took the first write and then refuses the new token, or the
// defaults cannot keep the new address: the page just created is taken down
// again with its token.
class FavoritesLinkTakenDown : public FavoritesLinkTest, public testing::WithParamInterface<bool> {};

// The failure comes only after the service has created the page. Neither store may keep half of
// it, and the page must not stay public without a token to delete it.
TEST_P(FavoritesLinkTakenDown, APageWhoseTokenOrAddressCannotBeKeptIsTakenDownAgain)
{
    const bool keychainFails = GetParam();
    answer({{"POST /api/favs", {Response{201, created("p1", "t1")}}}, {"DELETE /api/favs/p1", {Response{204, {}}}}});
    auto link = enabledLink();
    // Filled in one of the two cases only, and after enabledLink, which has to store the switch
    // while the folder can still be written.
    std::optional<::Test::UnwritableFolder> unwritable;
    if (keychainFails)
        keychain->breaksAfterWrites = 1;
    else
        unwritable.emplace(dir.path());
    EXPECT_EQ(::Test::run(link->publish("npm=a")), std::nullopt);
    // With the keychain failing, one write succeeds before the POST and the one for "t1" is
    // refused after it. With the folder unwritable, it is the address that cannot be stored. Both
    // ways lead to the same deletion.
    EXPECT_EQ(requestLines(), (QStringList{"POST /api/favs", "DELETE /api/favs/p1"}));
    // The token comes from the reply just received, since the keychain may no longer give it.
    EXPECT_EQ(server.requests().value(1).headers.value("authorization"), "Bearer t1");
    EXPECT_EQ(link->problem(), keychainFails ? "Couldn’t use the keychain: The keychain is locked."
                                             : "Couldn’t change this: " + unwritable->error());
    EXPECT_FALSE(link->page());
    EXPECT_FALSE(defaults->data("favoritesLinkPage"));
}

INSTANTIATE_TEST_SUITE_P(KeychainOrDefaults, FavoritesLinkTakenDown, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             // This becomes part of the test's name, where GoogleTest takes only
                             // letters, digits and underscores.
                             return info.param ? "KeychainRefuses" : "DefaultsUnwritable";
                         });

// With the defaults unwritable nothing changes that cannot be stored: a
// replaced page keeps its stored list, the link stays on with its page up,
// the username stays, and a page just created is taken down again.
TEST_F(FavoritesLinkTest, WhatTheDefaultsCannotKeepIsNotChangedOrIsTakenDownAgain)
{
    answer({{"PUT /api/favs/p1", {Response{200, R"({"url": "https://vantik.app/favs/p1"})"}}},
            {"POST /api/favs", {Response{201, created("p2", "t2")}}},
            {"DELETE /api/favs/p2", {Response{204, {}}}}});
    defaults->setData("favoritesLinkPage", R"({"url": "https://vantik.app/favs/p1", "list": "npm=a"})");
    defaults->setBoolean("favoritesLinkEnabled", true);
    keychain->secret = "t1";
    // The page and the switch are stored and read before the folder is made unwritable below.
    auto link = makeLink();
    ::Test::UnwritableFolder unwritable(dir.path());
    const QString why = "Couldn’t change this: " + unwritable.error();

    EXPECT_EQ(::Test::run(link->publish("npm=b")), std::nullopt);
    EXPECT_EQ(link->problem(), why);
    // The PUT succeeded, but its list could not be stored. The page therefore still counts as
    // "npm=a", and "npm=b" as not yet published.
    EXPECT_EQ(link->page()->list, "npm=a");
    finish(link->setEnabled(false));
    EXPECT_EQ(link->problem(), why);
    // The new switch cannot be stored, so the page is not deleted either: the record at the end
    // holds no DELETE. Otherwise the next start would find publishing on and the page gone.
    EXPECT_TRUE(link->isEnabled());
    EXPECT_TRUE(link->page());
    link->clearResult();
    // The return value is the plain reason, while problem() puts its own words before it.
    EXPECT_EQ(link->setUsername("bob"), unwritable.error());
    EXPECT_EQ(link->username(), "");
    EXPECT_EQ(link->problem(), why);
    // The one PUT is all that was sent: neither switching off nor the username led to a request.
    EXPECT_EQ(requestLines(), QStringList{"PUT /api/favs/p1"});
}

// A stored page whose token the keychain cannot give is still public: it
// stays known as published, and what needs its token fails without a
// request until the keychain answers again.
TEST_F(FavoritesLinkTest, AStoredPageWhoseTokenCannotBeReadStaysPublished)
{
    defaults->setData("favoritesLinkPage", R"({"url": "https://vantik.app/favs/p1", "list": "npm=a"})");
    defaults->setBoolean("favoritesLinkEnabled", true);
    keychain->secret = "t1";
    keychain->broken = true;
    answer({{"DELETE /api/favs/p1", {Response{204, {}}}}});

    auto link = makeLink();
    // A keychain that answers without a token means no page. One that refuses leaves the token
    // unknown for now, so the page stays.
    ASSERT_TRUE(link->page());
    EXPECT_EQ(link->pageUrl(), "https://vantik.app/favs/p1");
    // The list is current, so this needs neither the token nor a request.
    EXPECT_EQ(::Test::run(link->publish("npm=a")), "https://vantik.app/favs/p1");
    EXPECT_EQ(::Test::run(link->publish("npm=b")), std::nullopt);
    EXPECT_EQ(link->problem(), "Couldn’t use the keychain: The keychain is locked.");
    finish(link->setEnabled(false));
    EXPECT_EQ(link->phase(), Phase::failed);
    EXPECT_EQ(link->problem(), "Couldn’t use the keychain: The keychain is locked.");
    EXPECT_TRUE(link->isEnabled());
    EXPECT_TRUE(link->page());
    // Both the update and the deletion stopped before sending anything, as a request without the
    // token could not succeed.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(defaults->data("favoritesLinkPage"));

    keychain->broken = false;
    // The same link as before: it asks the keychain again for this deletion and does not hold on
    // to the failure it met at the start.
    finish(link->setEnabled(false));
    EXPECT_EQ(requestLines(), QStringList{"DELETE /api/favs/p1"});
    EXPECT_EQ(server.requests().value(0).headers.value("authorization"), "Bearer t1");
    EXPECT_FALSE(link->isEnabled());
    EXPECT_FALSE(link->page());
}

TEST_F(FavoritesLinkTest, RequestSendsOnlyTheAuthorizationHeaderOfItsOwn)
{
    server.route("/api/favs/x", Response{204, {}});
    // A token and no body, as for a deletion; the POST below has a body and no token, as for a
    // creation.
    const auto deleted = ::Test::run(FavoritesLink::request("DELETE", server.base() + "/api/favs/x", QString("tok"), std::nullopt));
    EXPECT_EQ(deleted.status, 204);
    const auto posted = ::Test::run(FavoritesLink::request("POST", server.base() + "/api/favs/x", std::nullopt, QString("npm=é")));
    EXPECT_EQ(posted.status, 204);
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].method, "DELETE");
    EXPECT_EQ(server.requests()[0].headers.value("authorization"), "Bearer tok");
    EXPECT_TRUE(server.requests()[0].body.isEmpty());
    EXPECT_EQ(server.requests()[1].method, "POST");
    // The body goes out as UTF-8, so the "é" takes two bytes.
    EXPECT_EQ(server.requests()[1].body, QString("npm=é").toUtf8());
    EXPECT_FALSE(server.requests()[1].headers.contains("authorization"));
    // Only what the HTTP client itself always sends, nothing of ours.
    const QSet<QByteArray> transport = {"accept-encoding", "accept-language", "connection", "host", "user-agent", "content-length"};
    // Looks at all header names of both requests, so a header added later would fail here by its
    // name.
    for (const auto &request : server.requests()) {
        for (const QByteArray &name : request.headers.keys())
            EXPECT_TRUE(transport.contains(name) || name == "authorization") << name.constData();
    }

    // Gives the code of a URLError and nothing if the request succeeds. Another kind of exception
    // is not caught and fails the test.
    const auto failure = [](const QString &address) -> std::optional<URLError::Code> {
        try {
            ::Test::run(FavoritesLink::request("POST", address, std::nullopt, QString("x")));
        } catch (const URLError &error) {
            return error.code();
        }
        return std::nullopt;
    };
    // A text that is no address and a port where nothing listens have to stay distinct errors.
    EXPECT_EQ(failure("not an address"), URLError::badURL);
    EXPECT_EQ(failure("http://127.0.0.1:1/api/favs"), URLError::cannotConnectToHost);
}

// The same link on its production keychain: the Secret Service, for
// example of a private session bus with gnome-keyring-daemon unlocked.
class FavoritesLinkKeychain : public FavoritesLinkTest {
protected:
    void SetUp() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // The connection is checked first, because only a connected bus can be asked for its
        // services. The skip also leaves SetUp, and the test body is then not run.
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered("org.freedesktop.secrets"))
            GTEST_SKIP() << "no Secret Service on a D-Bus session bus; run under dbus-run-session with gnome-keyring-daemon";
        // A keychain item of its own, never the user's real one.
        qputenv("VANTIK_BUNDLE_IDENTIFIER", "app.vantik.Vantik.tests." + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8());
        // Called after the identifier is set, so no link of this test is built under the user's
        // own one.
        FavoritesLinkTest::SetUp();
    }

    // Without effects the link uses its production ones. The test only publishes and switches off,
    // so nothing is copied to the real clipboard.
    std::unique_ptr<FavoritesLink> newLink() override { return std::make_unique<FavoritesLink>(*defaults); }
};

TEST_F(FavoritesLinkKeychain, TheTokenLivesInTheSecretService)
{
    answer({{"POST /api/favs", {Response{201, created("ann", "real-token-51")}}}, {"DELETE /api/favs/ann", {Response{204, {}}}}});
    {
        auto link = enabledLink("ann");
        ASSERT_TRUE(::Test::run(link->publish("npm=a")));
    }
    EXPECT_FALSE(storedFile().contains("real-token-51"));

    // A second link has nothing from the first, so the token it shows can only come from the
    // Secret Service.
    auto again = makeLink();
    ASSERT_TRUE(again->page());
    EXPECT_EQ(again->page()->token, "real-token-51");
    // This takes the item out of the Secret Service as well, so a run that gets this far leaves
    // none behind.
    finish(again->setEnabled(false));
    EXPECT_EQ(server.requests().last().headers.value("authorization"), "Bearer real-token-51");
    EXPECT_FALSE(again->isEnabled());

    // Gone from the keychain too: a stored page would now read as no page.
    defaults->setData("favoritesLinkPage", R"({"url": "https://vantik.app/favs/ann", "list": "npm=a&user=ann"})");
    EXPECT_FALSE(makeLink()->page());
}

// The production keychain on a private session bus where no Secret Service
// runs or can be started (the bus knows no services to activate).
class FavoritesLinkNoSecretService : public FavoritesLinkTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(busDir.isValid());
        ::Test::writeFile(busDir.filePath("bus.conf"),
                          "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                          " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                          "<busconfig><type>session</type><auth>EXTERNAL</auth><listen>unix:dir=" + busDir.path().toUtf8()
                          + "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                          "</busconfig>\n");
        // With --nofork the daemon stays this process's child, so TearDown can end it. Its address
        // comes on standard output, where QProcess can read it.
        bus.start("dbus-daemon", {"--nofork", "--print-address=1", "--config-file=" + busDir.filePath("bus.conf")});
        ASSERT_TRUE(bus.waitForStarted(10'000)) << "no dbus-daemon";
        // The output may arrive in pieces, so this goes on until a whole line is there or nothing
        // more comes for ten seconds.
        while (!bus.canReadLine() && bus.waitForReadyRead(10'000)) {
        }
        const QByteArray address = bus.readLine().trimmed();
        ASSERT_FALSE(address.isEmpty());
        // Tried under a connection name of its own, since the session bus connection is made once
        // per process and must not be used before its address is set.
        ASSERT_TRUE(QDBusConnection::connectToBus(QString::fromUtf8(address), "probe").isConnected());
        QDBusConnection::disconnectFromBus("probe");
        // Taken at this process's first use of the session bus.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection session = QDBusConnection::sessionBus();
        // If the process had already opened its session bus, the address set above came too late
        // and this is still the old bus. A Secret Service on it would give the test a keychain
        // that works.
        if (!session.isConnected() || session.interface()->isServiceRegistered("org.freedesktop.secrets"))
            GTEST_SKIP() << "this process used another session bus before (run each test in its own process)";
        qputenv("VANTIK_BUNDLE_IDENTIFIER", "app.vantik.Vantik.tests." + QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8());
        FavoritesLinkTest::SetUp();
    }

    // GoogleTest calls this also when SetUp has failed or skipped, so the daemon does not outlive
    // the test. The wait lets it end before its folder is removed.
    void TearDown() override
    {
        bus.kill();
        bus.waitForFinished();
    }

    // No effects are given, so the link meets the missing Secret Service through its production
    // keychain.
    std::unique_ptr<FavoritesLink> newLink() override { return std::make_unique<FavoritesLink>(*defaults); }

    QTemporaryDir busDir;
    // Declared after busDir and so destroyed before the folder that holds the daemon's
    // configuration.
    QProcess bus;
};

TEST_F(FavoritesLinkNoSecretService, NoPageIsPublishedAndAStoredOneStaysKnown)
{
    answer({{"POST /api/favs", {Response{201, created("p1", "t1")}}},
            {"PUT /api/favs/p1", {Response{200, R"({"url": "https://vantik.app/favs/p1"})"}}},
            {"DELETE /api/favs/p1", {Response{204, {}}}}});
    auto link = enabledLink();
    EXPECT_EQ(::Test::run(link->publish("npm=a")), std::nullopt);
    EXPECT_EQ(link->phase(), Phase::failed);
    // The reason comes from outside and its wording is not fixed here. Only the link's own
    // beginning is checked, and later failures have to give the same text again.
    const QString problem = link->problemText();
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_TRUE(problem.startsWith("Couldn’t use the keychain: ")) << qPrintable(problem);
    EXPECT_FALSE(link->page());
    EXPECT_FALSE(defaults->data("favoritesLinkPage"));

    // A page stored while the keychain worked.
    defaults->setData("favoritesLinkPage", R"({"url": "https://vantik.app/favs/p1", "list": "npm=a"})");
    // This link finds a stored page but no keychain to ask for its token, which must not be taken
    // for a page without one.
    auto stored = makeLink();
    ASSERT_TRUE(stored->page());
    // The stored list is current, so the address can be given without the token.
    EXPECT_EQ(::Test::run(stored->publish("npm=a")), "https://vantik.app/favs/p1");
    EXPECT_EQ(::Test::run(stored->publish("npm=b")), std::nullopt);
    EXPECT_EQ(stored->problemText(), problem);
    finish(stored->setEnabled(false));
    EXPECT_EQ(stored->phase(), Phase::failed);
    EXPECT_EQ(stored->problemText(), problem);
    EXPECT_TRUE(stored->isEnabled());
    EXPECT_TRUE(stored->page());
    // Covers both links: not even the first publication sent a POST, because its token could not
    // have been kept.
    EXPECT_TRUE(server.requests().isEmpty()) << qPrintable(requestLines().join(", "));
}

} // namespace
