/*
 * Tests the desktop autostart entry that starts the application at login, each time in a temporary
 * home folder. An item joins the path of the entry with the executable to start, and its status
 * comes from what the file at that path says. Missing or switched-off entries count as not
 * registered, while an entry that belongs to something else counts as not found. Registering may
 * replace the application's own entries, but must throw and leave the file alone when it is
 * foreign or unreadable.
 */
#include "platform/LoginItem.h"

#include "platform/Error.h"
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// A file that is missing or cannot be opened gives the same empty result as an empty file, so
// checks that need to tell them apart also ask whether the path exists.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives the value after the first Exec= in its raw form, with quoting and escapes still in it, or
// an empty string when there is no such line. It ignores groups, which is enough for entries the
// item wrote itself.
QString execLine(const QString &path)
{
    for (const QByteArray &line : contents(path).split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    }
    return {};
}

TEST(LoginItem, WritesReadsBackAndRemovesTheAutostartEntryInTheHome)
{
    ::Test::TempHome home;
    // When this variable is set it takes the place of .config in the home, and the expected path
    // below would not hold.
    qunsetenv("XDG_CONFIG_HOME");
    const QString path = LoginItem::standardEntryPath();
    EXPECT_EQ(path, home.at(".config/autostart/app.vantik.Vantik.desktop"));
    // A folder with a space and a quote needs the entry's quoting.
    const QString executable = home.at("My \"Apps\"/Vantik.app/Contents/MacOS/Vantik");
    const LoginItem item(path, executable);

    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    EXPECT_TRUE(contents(path).startsWith("[Desktop Entry]\nType=Application\n"));
    // The raw string is two backslashes and a quote. Quoting turns a quote into a backslash and a
    // quote, and escaping the value then doubles that backslash.
    EXPECT_EQ(execLine(path), QString("\"%1\" --launched-at-login").arg(QString(executable).replace("\"", R"(\\")")));
    EXPECT_EQ(LoginItem::execArguments(execLine(path)), (QStringList{executable, "--launched-at-login"}));
    // No temporary file is left beside the entry.
    EXPECT_EQ(QDir(home.at(".config/autostart")).entryList(QDir::Files), QStringList{"app.vantik.Vantik.desktop"});

    // Registering again keeps one entry; another copy of Vantik does not
    // count it as its own.
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    // An entry exists but starts another executable, hence notFound and not notRegistered.
    EXPECT_EQ(LoginItem(path, home.at("Other/Vantik.app/Contents/MacOS/Vantik")).status(), LoginItem::Status::notFound);

    item.unregister();
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
    // With the entry already gone, this second call must do nothing and not throw.
    item.unregister();
}

// Two layers apply in turn: an argument with special characters is quoted, then the backslashes in
// the value are escaped. For /a\b, quoting makes two backslashes out of one and escaping makes
// four out of those. A percent sign is doubled without quotes, and an empty argument becomes a
// pair of quotes so that it is not lost.
TEST(LoginItem, ExecValuesQuoteAndEscapeAsDesktopEntriesRequire)
{
    const struct {
        QString argument;
        QString value;
    } cases[] = {
        {"/opt/Vantik", "/opt/Vantik"},
        {"/a b", "\"/a b\""},
        // The quoting's backslashes are escaped once more for the value.
        {"/a\"b", R"("/a\\"b")"},
        {"/a$b`c", R"("/a\\$b\\`c")"},
        {"/a\\b", R"("/a\\\\b")"},
        {"/100%", "/100%%"},
        {"/a\tb", "\"/a\\tb\""},
        {"", "\"\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        const QString value = LoginItem::execValue({c.argument, "--launched-at-login"});
        EXPECT_EQ(value, c.value + " --launched-at-login");
        // Parsing must undo both layers, so every row is also checked in the other direction.
        EXPECT_EQ(LoginItem::execArguments(value), (QStringList{c.argument, "--launched-at-login"}));
    }
    // A quote that is never closed makes the whole line invalid, and no arguments are guessed from
    // it. In the next check, extra spaces at the ends and between arguments add no empty ones.
    EXPECT_EQ(LoginItem::execArguments("\"/unterminated --x"), std::nullopt);
    EXPECT_EQ(LoginItem::execArguments("  a   \"b c\"  "), (QStringList{"a", "b c"}));
}

TEST(LoginItem, AnEntryThatIsNotOursOrUnreadableIsNeverReplacedOrRemoved)
{
    ::Test::TempHome home;
    const QString path = home.at("autostart/app.vantik.Vantik.desktop");
    const QString executable = home.at("Vantik.app/Contents/MacOS/Vantik");
    const QString ours = "Exec=" + executable + " --launched-at-login\n";
    // Each row is something at the entry's path that the item must leave alone. The order counts
    // for the pipe: mkfifo creates no parent folders, but the folder row before it has made
    // autostart.
    const struct {
        const char *name;
        QByteArray text; // empty: a link to nowhere
        bool folder = false;
        bool pipe = false; // never opened: that would wait for a writer
    } cases[] = {
        {"another program", "[Desktop Entry]\nType=Application\nExec=/usr/bin/other --launched-at-login\n"},
        {"ours without the login mark", "[Desktop Entry]\nExec=" + executable.toUtf8() + "\n"},
        {"our command outside the entry group", "[Other]\n" + ours.toUtf8()},
        {"not UTF-8", "[Desktop Entry]\nName=\xff\xfe\n" + ours.toUtf8()},
        {"a link to nowhere", ""},
        {"a folder", "", true},
        {"a named pipe", "", false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the previous row. The first call removes a file, link or pipe, and the
        // second a folder, which the first cannot remove.
        QFile::remove(path);
        QDir(path).removeRecursively();
        if (c.folder)
            QDir().mkpath(path);
        else if (c.pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (c.text.isEmpty())
            home.link("autostart/app.vantik.Vantik.desktop", home.at("missing"));
        else
            home.write("autostart/app.vantik.Vantik.desktop", c.text);
        const LoginItem item(path, executable);

        EXPECT_EQ(item.status(), LoginItem::Status::notFound);
        EXPECT_THROW(item.registerItem(), Error);
        // Unlike registerItem, this must return quietly for a foreign entry; the checks below show
        // that it removed nothing.
        item.unregister();
        if (c.pipe) {
            // lstat looks at the pipe without opening it. Reading it through contents would block,
            // so this row ends here.
            struct stat status {};
            ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
            EXPECT_TRUE(S_ISFIFO(status.st_mode));
            continue;
        }
        EXPECT_EQ(contents(path), c.text);
        // For the link and the folder the text is empty both before and after, so the check above
        // would also hold if they had been deleted. A link to nowhere does not count as existing,
        // hence the second question.
        EXPECT_TRUE(QFileInfo(path).exists() || QFileInfo(path).isSymLink());
    }
}

TEST(LoginItem, OurEntrySwitchedOffByTheDesktopIsOffAndCanBeSwitchedOnAgain)
{
    ::Test::TempHome home;
    const QString path = home.at("autostart/app.vantik.Vantik.desktop");
    const QString executable = home.at("Vantik.app/Contents/MacOS/Vantik");
    // Two marks by which a desktop switches an entry off. The entry also has CRLF line ends, so a
    // carriage return must not be taken as part of the command or of the mark.
    for (const QByteArray off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        SCOPED_TRACE(off.toStdString());
        home.write("autostart/app.vantik.Vantik.desktop",
                   "[Desktop Entry]\r\nExec=" + executable.toUtf8() + " --launched-at-login\r\n" + off + "\r\n");
        const LoginItem item(path, executable);
        EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
        item.registerItem();
        EXPECT_EQ(item.status(), LoginItem::Status::enabled);
        // Registering has to get rid of the mark; an entry that kept it would still be off for the
        // desktop.
        EXPECT_FALSE(contents(path).contains(off));
    }
}

TEST(LoginItem, AnEntryOfACopyMovedAwayIsOffAndGivesWayToThisCopy)
{
    ::Test::TempHome home;
    const QString path = home.at("autostart/app.vantik.Vantik.desktop");
    // Both items share one entry path and differ in the executable. The test creates neither
    // executable, so only the command in the entry tells the copies apart.
    const LoginItem moved(path, home.at("Downloads/Vantik.app/Contents/MacOS/Vantik"));
    const LoginItem item(path, home.at("Applications/Vantik.app/Contents/MacOS/Vantik"));
    moved.registerItem();
    // It would start the other copy, so it is not this one's switch on.
    EXPECT_EQ(item.status(), LoginItem::Status::notFound);
    // Here registering takes over the entry instead of throwing, since its command has just the
    // form the item writes: the path of a Vantik executable and the login argument.
    item.registerItem();
    EXPECT_EQ(item.status(), LoginItem::Status::enabled);
    EXPECT_EQ(moved.status(), LoginItem::Status::notFound);

    // An entry someone wrote by hand around Vantik stays theirs.
    for (const QByteArray &exec : {"env LANG=C " + moved.executable().toUtf8() + " --launched-at-login",
                                  moved.executable().toUtf8() + " --launched-at-login --verbose",
                                  home.at("Downloads/Other.app/Contents/MacOS/Other").toUtf8() + " --launched-at-login"}) {
        // The three commands miss that form in one way each: a program in front, an extra argument
        // at the end, and an executable with another name.
        SCOPED_TRACE(exec.toStdString());
        const QByteArray text = "[Desktop Entry]\nType=Application\nExec=" + exec + "\n";
        home.write("autostart/app.vantik.Vantik.desktop", text);
        EXPECT_EQ(item.status(), LoginItem::Status::notFound);
        EXPECT_THROW(item.registerItem(), ShellError);
        // The refusal must come before anything is written, so the text stays the same byte for
        // byte.
        EXPECT_EQ(contents(path), text);
    }
}

TEST(LoginItem, AFailedWriteThrowsTheFileErrorAndNoExecutableRegistersNothing)
{
    ::Test::TempHome home;
    // The autostart "folder" is a file, so nothing can be written inside it.
    home.write("autostart", "a file");
    const LoginItem item(home.at("autostart/app.vantik.Vantik.desktop"), home.at("Vantik.app/Contents/MacOS/Vantik"));
    try {
        item.registerItem();
        // Reached when registering did not throw; without this line the test would then pass with
        // none of the checks in the handler run.
        ADD_FAILURE() << "no error";
    } catch (const FileError &error) {
        // The wording of the error depends on the system, so the test fails in the same way with
        // its own QSaveFile and compares the two messages.
        QSaveFile probe(home.at("autostart/app.vantik.Vantik.desktop"));
        ASSERT_FALSE(probe.open(QIODevice::WriteOnly));
        EXPECT_EQ(error.message(), probe.errorString());
        EXPECT_FALSE(error.message().isEmpty());
    }
    EXPECT_EQ(contents(home.at("autostart")), "a file");

    // With no executable there is nothing to start. Registering must throw before it touches the
    // disk, which is why even the parent folder may not exist afterwards.
    const LoginItem loose(home.at("elsewhere/app.vantik.Vantik.desktop"), QString());
    EXPECT_EQ(loose.status(), LoginItem::Status::notFound);
    EXPECT_THROW(loose.registerItem(), ShellError);
    EXPECT_FALSE(QFileInfo::exists(home.at("elsewhere")));
}

} // namespace
