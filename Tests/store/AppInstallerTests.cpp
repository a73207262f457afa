/*
 * Takes AppInstaller from the update feed to the relaunch, using local servers and images signed
 * on the spot. An Installer builds a home with two keys and a running copy, and sets the
 * environment to its own key and server; its host records the commands that are run and any
 * request to terminate. A test serves an image and calls prepare, which yields a copy in a work
 * folder beside the bundle, and then passes that copy to discard or replaceAndRelaunch. Failures
 * are turned into values, so tables of cases can compare them.
 */
#include "store/AppInstaller.h"

#include "platform/Error.h"
#include "platform/Signing.h"
#include "support/Support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <unistd.h>

namespace {

// Installer puts this team in the environment, and images are signed for it unless a case names
// another.
const QString team = "TEAM123456";

// The outcome of a task as a value. The code is filled in for a URLError only.
struct Failed {
    QString kind; // "none" when the task succeeded
    QString message;
    std::optional<URLError::Code> code;
};

// Runs the task to its end, drops its result and turns the four listed error types into a Failed.
// An exception of another type passes through to the test. The task is taken over by the call, so
// the caller cannot use it again.
template <typename T>
Failed failureOf(QCoro::Task<T> &&task)
{
    try {
        ::Test::run(std::move(task));
    } catch (const URLError &error) {
        return {"URLError", error.message(), error.code()};
    } catch (const ShellError &error) {
        return {"ShellError", error.message(), {}};
    } catch (const FileError &error) {
        return {"FileError", error.message(), {}};
    } catch (const DecodingError &error) {
        return {"DecodingError", error.message(), {}};
    }
    return {"none", {}, {}};
}

// A file that cannot be opened reads as empty, so a caller can poll for one that does not exist
// yet.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the text stored in the link, without following it, or nothing when the path is missing or
// no link. readlink writes no closing zero, so the length it returns decides where the text ends.
std::optional<QString> linkText(const QString &path)
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0)
        return std::nullopt;
    return QFile::decodeName(buffer.left(length));
}

// A home with the maker's key built in, the running copy 1.0.0 in
// ~/Applications, and the service on a local server.
struct Installer {
    ::Test::TempHome home;
    ::Test::HttpServer server;
    // Members are initialized in the order they are declared, so home has to stay above the keys
    // and the bundle, whose paths it provides.
    Signing::Key key = Signing::makeKey(home.at("key.pem"));
    Signing::Key otherKey = Signing::makeKey(home.at("other.pem"));
    QString bundle = home.at("Applications/Vantik.app");
    QList<QStringList> commands;
    bool terminated = false;

    Installer()
    {
        // These variables are shared by the whole process: each new Installer overwrites those of
        // the one before. The key is new each time too, so an image has to come from the same
        // Installer that serves it.
        qputenv("VANTIK_DEVELOPER_PUBLIC_KEY", key.publicKey);
        qputenv("VANTIK_DEVELOPER_TEAM_ID", team.toUtf8());
        qputenv("VANTIK_SERVICE_BASE_URL", server.base().toUtf8());
        Signing::makeBundle(bundle, "1.0.0");
    }

    // The runner really executes the commands, so tests can check their effects on disk as well as
    // their arguments. Termination only sets a flag, which lets the test process go on. Both
    // lambdas hold a pointer to this Installer, so it must outlive any task that was given the
    // host.
    AppInstaller::Host host(const QString &location)
    {
        return AppInstaller::Host{location,
                                  [this](QStringList arguments, double timeout) -> QCoro::Task<ShellResult> {
                                      // Noted before the command runs, so one that fails is in the
                                      // list too.
                                      commands.append(arguments);
                                      co_return co_await Shell::run(arguments, timeout);
                                  },
                                  [this] { terminated = true; }};
    }
    AppInstaller::Host host() { return host(bundle); }

    // A release bundle of a version, signed as given, packed into an image.
    QByteArray image(const QString &version, const Signing::Key *bundleKey, const QString &identifier,
                     const Signing::Key *imageKey, const QString &imageTeam = team)
    {
        // A numbered folder for each image, release/1 and then release/2, keeps several images in
        // one home apart.
        const QString folder = home.at("release/" + QString::number(++made));
        const QString release = folder + "/Vantik.app";
        Signing::makeBundle(release, version, identifier);
        // Without a key the bundle stays unsigned. Its team is the expected one in any case;
        // imageTeam changes the image's signature alone.
        if (bundleKey)
            Signing::tool({"bundle", bundleKey->pem, release, "--team", team});
        const QString path = folder + "/Vantik.dmg";
        // With a key the tool packs and signs in one step. Without one, plain tar packs the same
        // bundle, so a refusal is due to the signature and not to the contents.
        if (imageKey) {
            Signing::tool({"image", imageKey->pem, release, path, "--team", imageTeam});
        } else {
            const auto tar = Signing::exec("tar", {"-c", "-f", path, "-C", folder, "Vantik.app"});
            EXPECT_EQ(tar.status, 0);
        }
        return read(path);
    }
    QByteArray goodImage(const QString &version) { return image(version, &key, "app.vantik.Vantik", &key); }

    void serve(const QString &version, const QByteArray &body, int status = 200)
    {
        // The version is part of the route, so an image served as 2.0.0 does not answer a request
        // for 2.0.1. The body may hold another version than the route says, which one of the cases
        // below uses.
        server.route("/Vantik.dmg?v=" + version.toUtf8(), {status, body, 0, ::Test::HttpServer::Mode::Answer,
                                                           "application/octet-stream"});
    }

    // Everything beside the running copy, which must be untouched.
    QStringList leftovers() const
    {
        // Hidden entries are included because the names of work folders begin with a dot. The list
        // comes sorted by name, and tests compare it in that order.
        QStringList names = QDir(home.at("Applications")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        names.removeOne("Vantik.app");
        return names;
    }
    void expectRunningCopyUntouched() const
    {
        // The script and Info.plist both carry the version, so a copy replaced only in part would
        // show as well.
        EXPECT_EQ(read(bundle + "/Contents/MacOS/Vantik"), "#!/bin/sh\necho 1.0.0\n");
        EXPECT_TRUE(read(bundle + "/Contents/Info.plist").contains("<string>1.0.0</string>"));
    }

    int made = 0;
};

// The two commands expected from prepare: one unpacks the image into "volume" inside the work
// folder, the other removes that folder again. They are built from the work folder's path, which a
// test learns only from the copy it gets back.
QStringList attachOf(const QString &work)
{
    return {"/bin/tar", "-x", "-f", work + "/Vantik.dmg", "-C", work + "/volume"};
}
QStringList detachOf(const QString &work) { return {"/bin/rm", "-r", "-f", "--", work + "/volume"}; }

TEST(AppInstaller, PreparesAVerifiedCopyBesideTheBundle)
{
    Installer installer;
    installer.serve("2.0.0", installer.goodImage("2.0.0"));

    const QString copy = ::Test::run(AppInstaller::prepare("2.0.0", installer.host()));

    // The copy lies directly in its work folder, and that folder directly beside the running
    // bundle.
    const QString work = QFileInfo(copy).path();
    EXPECT_EQ(QFileInfo(work).path(), installer.home.at("Applications"));
    EXPECT_EQ(QFileInfo(copy).fileName(), "Vantik.app");
    EXPECT_EQ(installer.leftovers(), QStringList{QFileInfo(work).fileName()});
    // Compares the whole list, so an extra command, a missing one or a changed order fails here.
    EXPECT_EQ(installer.commands, (QList<QStringList>{attachOf(work), detachOf(work)}));
    EXPECT_FALSE(QFileInfo::exists(work + "/volume"));
    ASSERT_EQ(installer.server.requests().size(), 1);
    EXPECT_EQ(installer.server.requests().first().path, "/Vantik.dmg?v=2.0.0");
    // The download is kept as data, never made executable.
    EXPECT_FALSE(QFileInfo(work + "/Vantik.dmg").isExecutable());

    // The copy is whole: signed, executable kept executable, links kept.
    EXPECT_NO_THROW(AppInstaller::verify(copy, AppInstaller::app()));
    EXPECT_TRUE(QFileInfo(copy + "/Contents/MacOS/Vantik").isExecutable());
    EXPECT_EQ(linkText(copy + "/Contents/Resources/about.txt"), "readme.txt");
    EXPECT_TRUE(read(copy + "/Contents/Info.plist").contains("<string>2.0.0</string>"));
    installer.expectRunningCopyUntouched();

    // A copy that will not be installed goes with its work folder.
    AppInstaller::discard(copy);
    // discard is given the path of the copy but removes the folder around it, with the downloaded
    // image.
    EXPECT_EQ(installer.leftovers(), QStringList());
    installer.expectRunningCopyUntouched();
}

// Each case arranges one kind of failure and states the error and how far prepare came. The
// commands tell the stage: none means it stopped before unpacking, attachOnly that unpacking
// itself failed, and attachAndDetach that the contents were refused after unpacking and the volume
// was removed again.
TEST(AppInstaller, FailedPreparationsLeaveNothingBehind)
{
    // One text for every refused signature, whether the image's or the copy's; the commands run
    // tell the two apart.
    const QString signature = "The download isn’t signed by Vantik’s developer, so it wasn’t installed.";
    enum Ran { nothing, attachOnly, attachAndDetach };
    struct Case {
        const char *name;
        std::function<void(Installer &)> arrange;
        QString version;
        QString kind;
        std::optional<URLError::Code> code;
        QString message; // empty: not compared
        Ran ran;
    };
    // Together the cases fix the order of the steps: the address, the download, the image's
    // signature, the unpacking, and then what is inside. Moving a check to a later stage changes
    // the commands that are expected.
    const Case cases[] = {
        {"not found", [](Installer &i) { i.serve("2.0.0", i.goodImage("2.0.0"), 404); }, "2.0.0", "URLError",
         URLError::badServerResponse, {}, nothing},
        {"no such version on the server", [](Installer &i) { i.serve("2.0.0", i.goodImage("2.0.0")); }, "2.0.1",
         "URLError", URLError::badServerResponse, {}, nothing},
        {"image signed by another key",
         [](Installer &i) { i.serve("2.0.0", i.image("2.0.0", &i.key, "app.vantik.Vantik", &i.otherKey)); }, "2.0.0",
         "ShellError", {}, signature, nothing},
        {"image signed for another team",
         [](Installer &i) { i.serve("2.0.0", i.image("2.0.0", &i.key, "app.vantik.Vantik", &i.key, "OTHERTEAM1")); },
         "2.0.0", "ShellError", {}, signature, nothing},
        {"unsigned image", [](Installer &i) { i.serve("2.0.0", i.image("2.0.0", &i.key, "app.vantik.Vantik", nullptr)); },
         "2.0.0", "ShellError", {}, signature, nothing},
        {"empty download", [](Installer &i) { i.serve("2.0.0", {}); }, "2.0.0", "ShellError", {}, signature, nothing},
        {"copy of another version", [](Installer &i) { i.serve("2.0.0", i.goodImage("3.0.0")); }, "2.0.0", "URLError",
         URLError::cannotParseResponse, {}, attachAndDetach},
        // Checked before any of its files is read: its version is wrong too.
        {"unsigned copy in a signed image",
         [](Installer &i) { i.serve("2.0.0", i.image("3.0.0", nullptr, "app.vantik.Vantik", &i.key)); }, "2.0.0",
         "ShellError", {}, signature, attachAndDetach},
        {"copy signed by another key",
         [](Installer &i) { i.serve("2.0.0", i.image("2.0.0", &i.otherKey, "app.vantik.Vantik", &i.key)); }, "2.0.0",
         "ShellError", {}, signature, attachAndDetach},
        {"copy of another application",
         [](Installer &i) { i.serve("2.0.0", i.image("2.0.0", &i.key, "app.other.Other", &i.key)); }, "2.0.0",
         "ShellError", {}, signature, attachAndDetach},
        {"image without the application",
         [](Installer &i) {
             // The image is signed with the right key and team but holds Other.app, so it passes
             // the signature check and fails only once it is unpacked.
             const QString folder = i.home.at("odd");
             Signing::write(folder + "/Other.app/Contents/Info.plist", "x");
             Signing::exec("tar", {"-c", "-f", folder + "/image", "-C", folder, "Other.app"});
             Signing::tool({"sign-image", i.key.pem, folder + "/image", "--team", team});
             i.serve("2.0.0", read(folder + "/image"));
         },
         "2.0.0", "FileError", {}, "The download holds no copy of Vantik.", attachAndDetach},
        {"signed image that does not unpack",
         [](Installer &i) {
             // 4096 bytes of "x" under a valid signature: the signature check accepts them and tar
             // is the first to fail. With nothing unpacked, no removal is expected.
             Signing::write(i.home.at("garbage"), QByteArray(4096, 'x'));
             Signing::tool({"sign-image", i.key.pem, i.home.at("garbage"), "--team", team});
             i.serve("2.0.0", read(i.home.at("garbage")));
         },
         "2.0.0", "ShellError", {}, {}, attachOnly},
        {"version that makes no address", [](Installer &i) { i.serve("2.0 beta", i.goodImage("2.0 beta")); },
         "2.0 beta", "URLError", URLError::badURL, {}, nothing},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new home, server and pair of keys for each case, so whatever is left over comes from
        // this case alone.
        Installer installer;
        c.arrange(installer);
        const Failed failed = failureOf(AppInstaller::prepare(c.version, installer.host()));
        EXPECT_EQ(failed.kind, c.kind) << failed.message.toStdString();
        EXPECT_EQ(failed.code, c.code);
        // The one case without a text fails with tar's own words, which are checked by a search
        // further down.
        if (!c.message.isEmpty()) {
            EXPECT_EQ(failed.message, c.message);
        }
        // Holds for every stage: a failure after unpacking has to clean up just as one before the
        // download does.
        EXPECT_EQ(installer.leftovers(), QStringList());
        installer.expectRunningCopyUntouched();
        const QList<QStringList> &commands = installer.commands;
        switch (c.ran) {
        case nothing:
            EXPECT_TRUE(commands.isEmpty());
            break;
        case attachOnly:
            // An ASSERT and not an EXPECT, because the next line reads the first element.
            ASSERT_EQ(commands.size(), 1);
            EXPECT_EQ(commands[0].first(), "/bin/tar");
            // The attach's own error text is the message.
            EXPECT_TRUE(failed.message.contains("tar")) << failed.message.toStdString();
            break;
        case attachAndDetach:
            ASSERT_EQ(commands.size(), 2);
            EXPECT_EQ(commands[0].first(), "/bin/tar");
            EXPECT_EQ(commands[1].first(), "/bin/rm");
            break;
        }
    }
}

// A server that answers 200 and closes the connection in the middle of the body.
struct CutOffServer {
    QTcpServer server;
    CutOffServer()
    {
        // With no port given the system picks a free one, which base() asks for afterwards.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket *socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                socket->readAll();
                // The header promises 100000 bytes and only 100 follow, so the client can tell
                // that the body is incomplete.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + QByteArray(100, 'x'));
                socket->flush();
                socket->disconnectFromHost();
            });
        });
    }
    QByteArray base() const { return "http://127.0.0.1:" + QByteArray::number(server.serverPort()); }
};

// A download cut off after its status line is the network's failure, not
// a signature or format failure.
TEST(AppInstaller, InterruptedTransfersAreNetworkFailures)
{
    Installer installer;
    CutOffServer server;
    // Set after the Installer is built, because its constructor puts its own server's address in
    // the same variable.
    qputenv("VANTIK_SERVICE_BASE_URL", server.base());
    Failed failed = failureOf(AppInstaller::prepare("2.0.0", installer.host()));
    EXPECT_EQ(failed.kind, "URLError") << failed.message.toStdString();
    EXPECT_EQ(failed.code, URLError::networkConnectionLost);
    EXPECT_EQ(installer.leftovers(), QStringList());
    // No command ran, so the partial file was not unpacked.
    EXPECT_TRUE(installer.commands.isEmpty());

    // The server answers any request in the same way, so reading the feed meets the same
    // interruption.
    failed = failureOf(AppInstaller::latestRelease());
    EXPECT_EQ(failed.kind, "URLError") << failed.message.toStdString();
    EXPECT_EQ(failed.code, URLError::networkConnectionLost);
}

// Work folders no running copy holds (left by one that was killed) are
// removed at start; one that a live process holds stays, as does anything
// that is not a work folder.
TEST(AppInstaller, AbandonedWorkFoldersAreRemovedAndHeldOnesKept)
{
    Installer installer;
    const QString applications = installer.home.at("Applications");
    // One abandoned folder holds a copy and one is empty, and both have to go. The third is locked
    // below. The link bears a work folder's name too, but it must stay, and so must the folder it
    // leads to.
    Signing::makeBundle(applications + "/.Vantik-update-old111/Vantik.app", "2.0.0");
    installer.home.mkdir("Applications/.Vantik-update-empty1");
    installer.home.mkdir("Applications/.Vantik-update-held11");
    installer.home.mkdir("elsewhere");
    installer.home.link("Applications/.Vantik-update-link11", installer.home.at("elsewhere"));
    installer.home.mkdir("Applications/Other.app");
    // Another running copy's lock.
    QProcess holder;
    // flock locks the folder and, with --close, keeps the lock's descriptor from the shell, so
    // flock alone holds it. The shell prints its process number and then becomes sleep through
    // exec, so the number still fits the process to be killed later.
    holder.start("flock", {"--close", applications + "/.Vantik-update-held11", "sh", "-c", "echo $$; exec sleep 60"});
    // The number is printed only once the lock is taken, so this wait also makes sure the folder
    // is held before the removal runs.
    ASSERT_TRUE(holder.waitForReadyRead(10'000));
    const pid_t sleeper = holder.readAll().trimmed().toInt();

    AppInstaller::removeAbandonedWork(installer.bundle);
    EXPECT_EQ(installer.leftovers(), (QStringList{".Vantik-update-held11", ".Vantik-update-link11", "Other.app"}));
    EXPECT_TRUE(QFileInfo::exists(installer.home.at("elsewhere")));
    installer.expectRunningCopyUntouched();

    // The lock goes with flock, but sleep is a process of its own that would run on, so it is
    // ended by its number. With the lock gone, the same folder now counts as abandoned.
    holder.kill();
    holder.waitForFinished();
    ::kill(sleeper, SIGKILL);
    AppInstaller::removeAbandonedWork(installer.bundle);
    EXPECT_EQ(installer.leftovers(), (QStringList{".Vantik-update-link11", "Other.app"}));
}

// The application's own work folders, a download under way and a prepared
// copy, are left alone at start and given up as the application ends.
TEST(AppInstaller, UnfinishedWorkIsHeldUntilItIsGivenUp)
{
    Installer installer;
    installer.serve("2.0.0", installer.goodImage("2.0.0"));
    const QString prepared = ::Test::run(AppInstaller::prepare("2.0.0", installer.host()));
    // A download that takes a second.
    installer.server.route("/Vantik.dmg?v=3.0.0", {200, installer.goodImage("3.0.0"), 1000, ::Test::HttpServer::Mode::Answer,
                                                   "application/octet-stream"});
    // The task runs up to its first wait and then needs the event loop, which the loop below keeps
    // turning.
    auto downloading = AppInstaller::prepare("3.0.0", installer.host());
    QElapsedTimer waited;
    waited.start();
    // Once the request has reached the server, the answer is still held back for a second, so the
    // download is caught half way. The limit of ten seconds keeps a request that never comes from
    // hanging the test.
    while (installer.server.count("/Vantik.dmg?v=3.0.0") == 0 && waited.elapsed() < 10'000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // One work folder belongs to the prepared copy, the other to the download.
    ASSERT_EQ(installer.leftovers().size(), 2);

    AppInstaller::removeAbandonedWork(installer.bundle);
    // Both folders are held by this very process, so the removal meant for the start must pass
    // them by.
    EXPECT_EQ(installer.leftovers().size(), 2);
    EXPECT_TRUE(QFileInfo::exists(prepared));

    // Gives up both kinds at once: the finished copy that was not installed and the download still
    // under way.
    AppInstaller::discardUnfinished();
    EXPECT_EQ(installer.leftovers(), QStringList());
    // The download given up ends in a failure and leaves nothing.
    EXPECT_EQ(failureOf(std::move(downloading)).kind, "FileError");
    // Checked again because the task went on after its folder was removed and could have made
    // files anew.
    EXPECT_EQ(installer.leftovers(), QStringList());
    installer.expectRunningCopyUntouched();
}

TEST(AppInstaller, UnreplaceableLocationFailsBeforeAnything)
{
    Installer installer;
    installer.serve("2.0.0", installer.goodImage("2.0.0"));
    const QString message =
        "Vantik can’t replace itself where it is now. Move Vantik.app to a folder you can write to and open it again.";
    // No location at all, a missing bundle in a folder that exists, and a bundle whose folder is
    // missing too.
    QStringList locations{"", installer.home.at("Applications/Missing.app"), installer.home.at("Gone/Vantik.app")};
    // A read-only file system, where this machine has one.
    if (::access("/proc/sys", W_OK) != 0)
        locations.append("/proc/sys/Vantik.app");
    for (const QString &location : locations) {
        SCOPED_TRACE(location.toStdString());
        const Failed failed = failureOf(AppInstaller::prepare("2.0.0", installer.host(location)));
        EXPECT_EQ(failed.kind, "ShellError");
        EXPECT_EQ(failed.message, message);
    }
    // No request and no command: the location is checked before the download starts, so the user
    // does not wait for one that could not be installed.
    EXPECT_TRUE(installer.server.requests().isEmpty());
    EXPECT_TRUE(installer.commands.isEmpty());
    EXPECT_EQ(installer.leftovers(), QStringList());
    // The missing folder must not be created by the attempt either.
    EXPECT_FALSE(QFileInfo::exists(installer.home.at("Gone")));
}

TEST(AppInstaller, ReadsTheFeed)
{
    ::Test::TempHome home;
    ::Test::HttpServer server;
    qputenv("VANTIK_SERVICE_BASE_URL", server.base().toUtf8());

    // The extra "notes" key is passed over; the two other keys make up the Release.
    server.route("/update.json", 200, R"({"version":"2.1.0","minimumSystemVersion":"13.0","notes":"ignored"})");
    EXPECT_EQ(::Test::run(AppInstaller::latestRelease()), (AppInstaller::Release{"2.1.0", "13.0"}));
    EXPECT_EQ(server.requests().last().method, "GET");

    struct Case {
        QByteArray body;
        int status;
        QString kind;
    };
    // The first five bodies come with status 200 and lack a field, hold a number for a string, are
    // no object or are no JSON. The last two carry a valid body under another status, so the
    // status alone has to cause the failure, for 304 as well as 500.
    const Case cases[] = {
        {R"({"version":"2.1.0"})", 200, "DecodingError"},
        {R"({"version":"2.1.0","minimumSystemVersion":13})", 200, "DecodingError"},
        {R"({"version":2,"minimumSystemVersion":"13.0"})", 200, "DecodingError"},
        {R"(["2.1.0"])", 200, "DecodingError"},
        {"not json", 200, "DecodingError"},
        {R"({"version":"2.1.0","minimumSystemVersion":"13.0"})", 500, "URLError"},
        {R"({"version":"2.1.0","minimumSystemVersion":"13.0"})", 304, "URLError"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString() + " " + std::to_string(c.status));
        // Sets the answer for the same path again, so each case replaces the one before.
        server.route("/update.json", c.status, c.body);
        const Failed failed = failureOf(AppInstaller::latestRelease());
        EXPECT_EQ(failed.kind, c.kind);
        if (c.kind == "URLError") {
            EXPECT_EQ(failed.code, URLError::badServerResponse);
        }
    }
}

TEST(AppInstaller, ReplacesTheBundleAndStartsTheNewCopy)
{
    Installer installer;
    // The new copy, when started, notes that it ran.
    const QString folder = installer.home.at("release/new");
    // Built by hand because goodImage would sign the usual script. The script is exchanged before
    // signing, so the signature is made over the files that the image then carries.
    Signing::makeBundle(folder + "/Vantik.app", "2.0.0");
    Signing::write(folder + "/Vantik.app/Contents/MacOS/Vantik", "#!/bin/sh\necho started > \"$HOME/started\"\n",
                   QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Signing::tool({"bundle", installer.key.pem, folder + "/Vantik.app", "--team", team});
    Signing::tool({"image", installer.key.pem, folder + "/Vantik.app", folder + "/Vantik.dmg", "--team", team});
    installer.serve("2.0.0", read(folder + "/Vantik.dmg"));
    const QString copy = ::Test::run(AppInstaller::prepare("2.0.0", installer.host()));

    ::Test::run(AppInstaller::replaceAndRelaunch(copy, installer.host()));

    // The host's flag stands in for quitting, so the test can go on and look at the result.
    EXPECT_TRUE(installer.terminated);
    EXPECT_EQ(installer.leftovers(), QStringList());
    // The same check as for a prepared copy, now at the bundle's own place: the replacement must
    // leave the signature valid.
    EXPECT_NO_THROW(AppInstaller::verify(installer.bundle, AppInstaller::app()));
    EXPECT_TRUE(read(installer.bundle + "/Contents/Info.plist").contains("<string>2.0.0</string>"));
    // Waits up to ten seconds for the full line and not just for the file, because the shell
    // creates the file before it writes to it.
    QElapsedTimer clock;
    clock.start();
    // The new copy runs on its own; its note may still be being written.
    while (read(installer.home.at("started")) != "started\n" && clock.elapsed() < 10000)
        QThread::msleep(20);
    EXPECT_EQ(read(installer.home.at("started")), "started\n");
}

TEST(AppInstaller, FailedReplacementKeepsTheRunningCopy)
{
    Installer installer;
    // No copy exists at this path, so there is nothing to put in the bundle's place.
    const Failed failed =
        failureOf(AppInstaller::replaceAndRelaunch(installer.home.at("Applications/.work/Vantik.app"), installer.host()));
    EXPECT_EQ(failed.kind, "FileError");
    // Termination must not be requested after a failure, or the user would be left without a
    // running application.
    EXPECT_FALSE(installer.terminated);
    installer.expectRunningCopyUntouched();
    // Only a copy in a work folder is ever discarded.
    AppInstaller::discard(installer.bundle);
    // The bundle's parent is Applications itself; treating that as a work folder would delete
    // everything in it.
    installer.expectRunningCopyUntouched();
}

} // namespace
