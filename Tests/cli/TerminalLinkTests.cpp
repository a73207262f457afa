#include "cli/TerminalLink.h"

#include "inventory/Shell.h"
#include "platform/Error.h"
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the destination stored in the link without resolving it, so a dangling link can be checked
// too. A missing path, or one that is no link, gives nullopt.
std::optional<QString> linkText(const QString &path)
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0)
        return std::nullopt;
    // readlink adds no terminating null byte, so the returned length must cut the buffer; the rest
    // is uninitialised.
    return QFile::decodeName(buffer.left(length));
}

// Uses lstat so that a dangling link still counts as present; stat would follow it and report
// nothing there.
bool present(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

// An administrator runner that must never be reached.
TerminalLink::AdminRunner unexpectedAdmin()
{
    // The co_return makes this lambda a coroutine. ADD_FAILURE fits here because FAIL() expands to
    // a plain return, which a coroutine may not contain.
    return [](QString command) -> QCoro::Task<> {
        ADD_FAILURE() << "administrator command run: " << command.toStdString();
        co_return;
    };
}

// Runs the command with /bin/sh exactly as pkexec would, minus the rights,
// and records it.
TerminalLink::AdminRunner recordingShell(QStringList &commands)
{
    // The list is captured by reference, so it must outlive every link that holds this runner.
    return [&commands](QString command) -> QCoro::Task<> {
        commands.append(command);
        const QStringList arguments{"/bin/sh", "-c", command};
        const ShellResult result = co_await Shell::run(arguments, 30);
        if (result.status != 0)
            throw ShellError(result.failureText());
    };
}

// Counts as a copy of the application by its ending, Vantik.app/Contents/MacOS/Vantik. Nothing
// here creates the file.
const QString otherCopy = "/Applications/Old/Vantik.app/Contents/MacOS/Vantik";

TEST(TerminalLink, InstallsInTheFirstWritableFolderAndLeavesOtherCopiesAlone)
{
    ::Test::TempHome home;
    home.mkdir("first");
    home.link("second/vantik", otherCopy);
    const QString executable = home.at("Apps/Vantik.app/Contents/MacOS/Vantik");
    // The folder order matters: first is writable and comes earlier, so install() picks it
    // although second already holds a link.
    const TerminalLink link{{home.at("first"), home.at("second")}, executable, unexpectedAdmin()};

    // A link to another copy does not count as installed.
    EXPECT_EQ(link.installed(), std::nullopt);
    ::Test::run(link.remove());
    EXPECT_EQ(linkText(home.at("second/vantik")), otherCopy);

    ::Test::run(link.install());
    EXPECT_EQ(linkText(home.at("first/vantik")), executable);
    EXPECT_EQ(linkText(home.at("second/vantik")), otherCopy);
    EXPECT_EQ(link.installed(), home.at("first/vantik"));

    // Installing again keeps one correct link; in the folder that receives
    // the link, a link to another copy is replaced.
    ::Test::run(link.install());
    EXPECT_EQ(linkText(home.at("first/vantik")), executable);
    QFile::remove(home.at("first/vantik"));
    home.link("first/vantik", otherCopy);
    ::Test::run(link.install());
    EXPECT_EQ(linkText(home.at("first/vantik")), executable);

    ::Test::run(link.remove());
    EXPECT_FALSE(present(home.at("first/vantik")));
    EXPECT_EQ(linkText(home.at("second/vantik")), otherCopy);
    EXPECT_EQ(link.installed(), std::nullopt);
}

// The first link differs from the executable only by a trailing slash. Any path clean-up before
// the comparison would make first/vantik the answer. The result also shows that the search goes on
// to the next folder.
TEST(TerminalLink, InstalledNeedsTheExactDestination)
{
    ::Test::TempHome home;
    const QString executable = home.at("Apps/Vantik.app/Contents/MacOS/Vantik");
    home.link("first/vantik", executable + "/");
    home.link("second/vantik", executable);
    const TerminalLink link{{home.at("first"), home.at("second")}, executable, unexpectedAdmin()};
    EXPECT_EQ(link.installed(), home.at("second/vantik"));
}

TEST(TerminalLink, ForeignCommandsBlockBeforeAnythingChanges)
{
    const QString executable = "/opt/Vantik.app/Contents/MacOS/Vantik";
    struct Case {
        const char *name;
        std::function<void(const ::Test::TempHome &)> arrange;
    };
    // Each entry puts the clash in the second folder. The look-alike ends in Vantik2, so merely
    // containing the application's path does not make a link replaceable.
    const Case cases[] = {
        {"a program", [](const ::Test::TempHome &h) { h.script("second/vantik", "exit 0"); }},
        {"a folder", [](const ::Test::TempHome &h) { h.mkdir("second/vantik"); }},
        {"a link to another program", [](const ::Test::TempHome &h) { h.link("second/vantik", "/usr/bin/true"); }},
        {"a dangling link elsewhere", [](const ::Test::TempHome &h) { h.link("second/vantik", "/gone/vantik"); }},
        {"a link to a look-alike", [](const ::Test::TempHome &h) { h.link("second/vantik", "/x/Vantik.app/Contents/MacOS/Vantik2"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ::Test::TempHome home;
        home.mkdir("first");
        c.arrange(home);
        const TerminalLink link{{home.at("first"), home.at("second")}, executable, unexpectedAdmin()};
        try {
            ::Test::run(link.install());
            ADD_FAILURE() << "installed";
        } catch (const ShellError &error) {
            EXPECT_EQ(error.message(), QString("There’s already another command at %1.").arg(home.at("second/vantik")));
        }
        // The first folder was free and writable, so a link here would mean that install() wrote
        // before it had checked the second one.
        EXPECT_FALSE(present(home.at("first/vantik")));
    }
}

TEST(TerminalLink, ReplacesDanglingLinksToTheApplication)
{
    ::Test::TempHome home;
    // The target doesn't exist, so only the text of the destination can show that this link
    // belonged to the application.
    home.link("first/vantik", "/gone/Vantik.app/Contents/MacOS/Vantik");
    const QString executable = home.at("Vantik.app/Contents/MacOS/Vantik");
    const TerminalLink link{{home.at("first")}, executable, unexpectedAdmin()};
    ::Test::run(link.install());
    EXPECT_EQ(linkText(home.at("first/vantik")), executable);
}

TEST(TerminalLink, RefusesQuarantinedAndMountedCopies)
{
    // Nothing is created at these paths, so the refusal has to come from the path text itself.
    for (const QString executable : {"/private/var/folders/x/AppTranslocation/1/Vantik.app/Contents/MacOS/Vantik",
                                     "/Volumes/Vantik/Vantik.app/Contents/MacOS/Vantik"}) {
        ::Test::TempHome home;
        home.mkdir("first");
        const TerminalLink link{{home.at("first")}, executable, unexpectedAdmin()};
        try {
            ::Test::run(link.install());
            ADD_FAILURE() << "installed";
        } catch (const ShellError &error) {
            EXPECT_EQ(error.message(), "Move Vantik to the Applications folder and open it again.");
        }
        EXPECT_FALSE(present(home.at("first/vantik")));
    }
}

// The user's ~/.local/bin comes first, then /usr/local/bin; a folder that
// PATH does not list is left out.
TEST(TerminalLink, UserFoldersOnThePathInOrder)
{
    const QString home = "/home/ann";
    const struct {
        const char *name;
        QString path;
        QStringList folders;
    } cases[] = {
        {"both listed", "/home/ann/.local/bin:/usr/local/bin:/usr/bin", {"/home/ann/.local/bin", "/usr/local/bin"}},
        {"listed the other way round", "/usr/local/bin:/home/ann/.local/bin/", {"/home/ann/.local/bin", "/usr/local/bin"}},
        {"~/.local/bin not listed", "/usr/local/bin:/usr/bin:/bin", {"/usr/local/bin"}},
        {"/usr/local/bin not listed", "/usr/bin:/home/ann/.local/bin", {"/home/ann/.local/bin"}},
        {"neither listed", "/usr/bin:/bin", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TerminalLink::commandFolders(home, c.path), c.folders);
        const TerminalLink link = TerminalLink::forUser(home, c.path, "/opt/Vantik.app/Contents/MacOS/Vantik");
        EXPECT_EQ(link.folders, c.folders);
        EXPECT_EQ(link.userFolder, "/home/ann/.local/bin");
    }
}

// The user's folder is made (0755, its parents too) when it is missing and
// linked into; one that is there is linked into as it is; left off the
// list (not on PATH) it is not made and the next folder gets the link.
TEST(TerminalLink, TheUsersFolderIsMadeWhenMissing)
{
    const struct {
        const char *name;
        bool present;
        bool listed;
    } cases[] = {{"missing", false, true}, {"present", true, true}, {"not on PATH", false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ::Test::TempHome home;
        const QString user = home.at("home/.local/bin");
        const QString other = home.at("other");
        if (c.present)
            QDir().mkpath(user);
        QDir().mkpath(other);
        const QString executable = home.at("Vantik.app/Contents/MacOS/Vantik");
        const QStringList folders = c.listed ? QStringList{user, other} : QStringList{other};
        const TerminalLink link{folders, executable, unexpectedAdmin(), user};

        ::Test::run(link.install());

        if (c.listed) {
            EXPECT_EQ(link.installed(), user + "/vantik");
            EXPECT_FALSE(present(other + "/vantik"));
            for (const QString &folder : c.present ? QStringList{} : QStringList{user, home.at("home/.local")}) {
                struct stat status;
                ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
                EXPECT_EQ(status.st_mode & 0777, 0755u) << folder.toStdString();
            }
        } else {
            EXPECT_FALSE(present(user));
            EXPECT_EQ(link.installed(), other + "/vantik");
        }
    }
}

// With no command folder on PATH there is nowhere to link.
TEST(TerminalLink, NoFolderOnThePathIsAFailure)
{
    const TerminalLink link = TerminalLink::forUser("/home/ann", "/usr/bin:/bin", "/opt/Vantik.app/Contents/MacOS/Vantik");
    try {
        ::Test::run(link.install());
        ADD_FAILURE() << "installed";
    } catch (const ShellError &error) {
        EXPECT_EQ(error.message(), "None of the command folders is on your PATH.");
    }
}

// No candidate folder exists, so none is writable: the administrator
// command makes the last folder and the link. Paths with quotes and shell
// syntax must reach the file system unchanged.
TEST(TerminalLink, AdministratorCommandIsQuotedForAnyPath)
{
    ::Test::TempHome home;
    // Holds both forms of command substitution, double quotes, a semicolon, and single quotes
    // inside and at the very end.
    const QString hostile = home.at("it's $(touch pwned) `touch pwned2` \"x\"; touch pwned3 '");
    const QString executable = home.at("Bob's Apps/Vantik.app/Contents/MacOS/Vantik");
    QStringList commands;
    const TerminalLink link{{home.at("missing"), hostile}, executable, recordingShell(commands)};

    ::Test::run(link.install());

    ASSERT_EQ(commands.size(), 1);
    // Has an opening quote and no closing one: each path below adds its own remainder and closes
    // it.
    const QString quotedHome = "'" + home.path();
    // A single quote in a path becomes '\'' (close, escaped quote, reopen). At the end of the
    // folder name the closing quote follows, hence '\'''. The && keeps ln from running after a
    // failed mkdir.
    EXPECT_EQ(commands.first(),
              "/bin/mkdir -p " + quotedHome + "/it'\\''s $(touch pwned) `touch pwned2` \"x\"; touch pwned3 '\\'''"
                  + " && /bin/ln -sfn " + quotedHome + "/Bob'\\''s Apps/Vantik.app/Contents/MacOS/Vantik'" + " "
                  + quotedHome + "/it'\\''s $(touch pwned) `touch pwned2` \"x\"; touch pwned3 '\\''/vantik'");
    EXPECT_EQ(linkText(hostile + "/vantik"), executable);
    EXPECT_EQ(link.installed(), hostile + "/vantik");
    EXPECT_FALSE(present(home.at("missing")));
    // A filter without wildcards must match a whole entry name, so the hostile folder, whose name
    // merely contains these words, is not counted.
    for (const char *name : {"pwned", "pwned2", "pwned3"})
        EXPECT_TRUE(QDir(home.path()).entryList({name}).isEmpty()) << name;
    EXPECT_EQ(TerminalLink::quoted("a'b"), "'a'\\''b'");
    EXPECT_EQ(TerminalLink::quoted(""), "''");
}

// The administrator runner itself, with a stand-in for pkexec that logs its
// arguments and answers like pkexec does. The log's path is written into the
// stand-in: the runner's environment, HOME included, is the one of the first
// run in this process, which may belong to an earlier test's home.
TEST(TerminalLink, AdministratorPrompt)
{
    ::Test::TempHome home;
    const QString executable = home.at("Vantik.app/Contents/MacOS/Vantik");
    const QString folder = home.at("no'where");
    const QString log = TerminalLink::quoted(home.at("arguments"));
    const auto linkWith = [&](const QString &pkexecBody) {
        // Rewrites the script on each call, and > empties the log at each run, so the log shows
        // the latest run alone, one argument per line.
        home.script("fake-pkexec", "printf '%s\\n' \"$@\" > " + log + "\n" + pkexecBody);
        return TerminalLink{{folder}, executable, TerminalLink::administrator(home.at("fake-pkexec"))};
    };

    // Dismissed dialog: no error, nothing changed.
    ::Test::run(linkWith("exit 126").install());
    EXPECT_EQ(linkWith("exit 126").installed(), std::nullopt);
    QFile arguments(home.at("arguments"));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    const QString expected = "/bin/mkdir -p " + TerminalLink::quoted(folder) + " && /bin/ln -sfn "
                             + TerminalLink::quoted(executable) + " " + TerminalLink::quoted(folder + "/vantik");
    EXPECT_EQ(QString::fromUtf8(arguments.readAll()), "/bin/sh\n-c\n" + expected + "\n");

    // Refused: the program's error text.
    try {
        ::Test::run(linkWith("echo 'Error executing command as another user: Not authorized' >&2; exit 127").install());
        ADD_FAILURE() << "no error";
    } catch (const ShellError &error) {
        // Exit 127 with text on standard error throws, while 126 above returned quietly. The
        // message comes without echo's line break.
        EXPECT_EQ(error.message(), "Error executing command as another user: Not authorized");
    }

    // Granted: pkexec runs the command, which makes the link.
    ::Test::run(linkWith("exec \"$@\"").install());
    // exec passes on /bin/sh, -c and the command, so mkdir and ln really run, with the test's own
    // rights.
    EXPECT_EQ(linkText(folder + "/vantik"), executable);
}

} // namespace
