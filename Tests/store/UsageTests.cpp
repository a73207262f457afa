/*
 * Checks how the use of a command is inferred from file access times, from the plain log rules up
 * to two real processes. Commands are scripts in a temporary home, setting their access time
 * stands in for running them, and update() or the end of a work window turns the scanned files
 * into one state per tool. Processes share two stored dictionaries: commandUses holds booked uses,
 * commandReads the accesses that happened inside a window. Booking needs the lock file free of
 * other holders, so the tests take that lock through extra descriptors or a child process. The
 * cache folder variable must be set before Usage::lockPath() is asked for.
 */
#include "store/Usage.h"

#include "inventory/Folders.h"
#include "inventory/Shell.h"
#include "platform/Paths.h"
#include "support/Printing.h"
#include "support/Support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>
#include <string>

// GoogleTest finds this by argument-dependent lookup in the namespace of Usage, so it has to stay
// outside the unnamed namespace below. The date is dereferenced only after isUsed() has confirmed
// there is one.
void PrintTo(const Usage::State &state, std::ostream *out)
{
    if (state.isUsed())
        PrintTo(*state.date(), out);
    else
        *out << "unused";
}

namespace {

// Captured once at program start, in whole milliseconds, so dates built from it compare exactly
// with scanned ones. Files are touched a little after this instant and their status change time is
// the real clock: an access at now + 90 s counts as more than a minute after installation only if
// the file was touched within 30 s of this capture.
const QDateTime now = QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch(), Qt::UTC);

QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

// Sets the access time (and the modification time when given) of a real
// file; extraNs adds nanoseconds below the millisecond.
void setTimes(const QString &path, const QDateTime &accessed, std::optional<QDateTime> modified = {}, long extraNs = 0)
{
    // Splits milliseconds into seconds and nanoseconds: 1'234 ms becomes 1 s and 234'000'000 ns.
    // The date must not lie before 1970, since a negative remainder is no valid nanosecond field,
    // and extra has to stay below 1'000'000 to remain inside the same millisecond.
    const auto spec = [](const QDateTime &date, long extra) {
        const qint64 ms = date.toMSecsSinceEpoch();
        return timespec{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1'000'000 + extra};
    };
    // UTIME_OMIT leaves the modification time as it is when none was given. The extra nanoseconds
    // go to the access time alone.
    timespec times[2] = {spec(accessed, extraNs), modified ? spec(*modified, 0) : timespec{0, UTIME_OMIT}};
    // The kernel sets the status change time to the present on this call and offers no way to
    // choose it, so touching a file also renews the moment that counts as its installation. With
    // flags 0 a symbolic link is followed.
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        ADD_FAILURE() << "utimensat failed for " << path.toStdString();
}

// Builds a tool from the parts that matter for matching files: source, name, commands and
// installation. Removal is filled with a fixed value because no test here looks at it.
Tool tool(Source source, const QString &name, const QStringList &commands = {},
          std::optional<QString> installation = std::nullopt)
{
    return Tool{.source = source, .name = name, .removal = Removal::unavailable({}), .commands = commands,
                .installation = installation};
}

// An empty result means the tool has no entry at all, which differs from an entry saying unused: a
// tool whose command file does not exist gets none, one whose file was never run gets unused.
std::optional<Usage::State> stateOf(const Usage &usage, const Tool &tool)
{
    const auto found = usage.states().constFind(tool.id());
    if (found == usage.states().cend())
        return std::nullopt;
    return found.value();
}

// The text form in which the child process reports its state over standard output. The parent
// compares it with a plain millisecond number, so the format of a used state must stay exactly
// that.
std::string describe(const std::optional<Usage::State> &state)
{
    if (!state)
        return "none";
    if (!state->isUsed())
        return "unused";
    return std::to_string(state->date()->toMSecsSinceEpoch());
}

// Whether some other holder keeps a lock on the file right now.
bool lockedElsewhere(const QString &path)
{
    // flock locks belong to the open file description, so this fresh descriptor conflicts even
    // with a lock held by the same process. A file that cannot be opened, for instance because it
    // does not exist yet, counts as unlocked.
    const int file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (file < 0)
        return false;
    // An exclusive request fails against shared locks too, and LOCK_NB makes it fail at once
    // instead of waiting. If it succeeds, the close below gives the lock back.
    const bool locked = ::flock(file, LOCK_EX | LOCK_NB) != 0;
    ::close(file);
    return locked;
}

// Descriptors of this process open on the path.
QList<int> descriptorsOn(const QString &path)
{
    QList<int> found;
    // The entries are symbolic links, and those of pipes and sockets point to no real file;
    // QDir::System keeps such links in the listing. The path must be absolute and free of links,
    // since the kernel reports the resolved name.
    for (const QString &entry : QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::System)) {
        if (QFileInfo("/proc/self/fd/" + entry).symLinkTarget() == path)
            found.append(entry.toInt());
    }
    return found;
}

// A lock that another process's work window would hold.
struct SharedLockHolder {
    int file;
    // Locking through its own open file description makes this conflict with the locks of a Usage
    // object in the same process, just as a second process would. O_CREAT covers the case that no
    // window has created the lock file yet; the folder must already exist.
    explicit SharedLockHolder(const QString &path)
        : file(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        if (file < 0 || ::flock(file, LOCK_SH) != 0)
            ADD_FAILURE() << "cannot hold a shared lock";
    }
    // Closing the only descriptor of this description releases the lock, so the simulated window
    // ends with the scope of the object.
    ~SharedLockHolder() { ::close(file); }
};

// A stored log without the machine's own folders (/usr/local/bin is scanned
// too, and what runs there is not the test's business).
std::optional<QMap<QString, QDateTime>> storedLog(const Defaults &defaults, const ::Test::TempHome &home,
                                                  const QString &key)
{
    // An absent or unreadable dictionary stays an empty optional, so callers can tell it from one
    // that holds no entries.
    auto log = defaults.dateDictionary(key);
    // The slash after the home path keeps a neighbouring folder whose name merely begins with the
    // same text from passing as part of the home.
    if (log)
        log->removeIf([&](const auto &entry) { return !entry.key().startsWith(home.path() + "/"); });
    return log;
}

// Gives each test a temporary home, a settings file inside it and a cache folder that is
// redirected there too, so lock file and logs start out fresh. The home is declared before the
// settings because their path is derived from it and members are built in that order.
class UsageTest : public ::testing::Test {
protected:
    // Runs after the home exists and before the test body, hence before a lock path is computed.
    // The variable outlives the test, but the next fixture overwrites it with its own home.
    UsageTest() { qputenv("XDG_CACHE_HOME", QFile::encodeName(home.at(".cache"))); }

    // An executable file in ~/.local/bin, the first folder scanned.
    QString command(const QString &name) const
    {
        // Calling this writes the file, so asking for a command also installs it; commandTool()
        // has the same side effect.
        home.script(".local/bin/" + name, "exit 0");
        return home.at(".local/bin/" + name);
    }
    // A Cargo tool of such a command.
    Tool commandTool(const QString &name) const { return tool(Source::cargo, name, {command(name)}); }

    ::Test::TempHome home;
    Defaults defaults{home.at("defaults.ini")};

    std::optional<QMap<QString, QDateTime>> stored(const QString &key) const { return storedLog(defaults, home, key); }
};

// The bound is strict: with installation at base, an access at base + 60'000 is still part of
// installing, one at base + 60'001 is a use. An access recorded as ours is left out only if both
// dates are equal.
TEST(UsageLog, BooksOnlyAccessesAfterTheInstallMinuteThatAreNotOurs)
{
    const qint64 base = 1'800'000'000'000;
    struct Case {
        const char *what;
        qint64 accessedAfterInstall; // ms
        std::optional<qint64> oursOffset; // ms from the access
        bool booked;
    };
    const Case cases[] = {
        {"exactly a minute after installation", 60'000, {}, false},
        {"a millisecond past the minute", 60'001, {}, true},
        {"an access before installation", -5'000, {}, false},
        {"our own access", 120'000, 0, false},
        {"an access a millisecond after ours", 120'000, -1, true},
        {"an access a millisecond before ours", 120'000, 1, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UsageLog log;
        // The fields are path, link target, access time and installation time, in this order.
        const CommandFile file{"/bin/x", "/bin/x", at(base + c.accessedAfterInstall), at(base)};
        // Asks whether an offset is given, not whether it is nonzero: 0 puts our record exactly on
        // the access. With -1 our record lies at base + 119'999 and the access at base + 120'000,
        // so the file was accessed again after us and the use is booked.
        if (c.oursOffset)
            log.ours.insert(file.path, file.accessed.addMSecs(*c.oursOffset));
        // Kept to show that observe() reads the record of our own accesses without changing it,
        // whether or not it books.
        const UsageLog before = log;
        log.observe({file});
        EXPECT_EQ(log.uses.contains(file.path), c.booked);
        if (c.booked) {
            EXPECT_EQ(log.uses.value(file.path), file.accessed);
        }
        EXPECT_EQ(log.ours, before.ours);
    }
}

// ignoreChanges() takes a listing from before and one from after our own work. Paths whose access
// time differs, or that are new in the second listing, are recorded with their later time; nothing
// is booked as a use.
TEST(UsageLog, IgnoreChangesRecordsChangedAndNewAccessesAsOurs)
{
    const qint64 base = 1'800'000'000'000;
    const CommandFile same{"/a", "/a", at(base), at(0)};
    const CommandFile changed{"/b", "/b", at(base), at(0)};
    const CommandFile twice{"/c", "/c", at(base), at(0)};
    CommandFile changedAfter = changed;
    changedAfter.accessed = at(base + 1);
    CommandFile twiceLater = twice;
    twiceLater.accessed = at(base + 5'000);
    const CommandFile fresh{"/d", "/d", at(base + 7), at(0)};

    UsageLog log;
    log.ours.insert("/a", at(1)); // an older record stays untouched
    // The first listing of a path is the one compared with.
    log.ignoreChanges({same, changed, twice, twiceLater}, {same, changedAfter, twiceLater, fresh});
    // /a has the same time in both listings, so its old record at(1) survives. /c is listed first
    // with base and again with base + 5'000; compared with the first it has changed and is
    // recorded, while a comparison with the second would leave it out.
    const QMap<QString, QDateTime> expected = {
        {"/a", at(1)}, {"/b", at(base + 1)}, {"/c", at(base + 5'000)}, {"/d", at(base + 7)}};
    EXPECT_EQ(log.ours, expected);
    EXPECT_TRUE(log.uses.isEmpty());
}

TEST(UsageLog, MergeKeepsTheLaterDatePerPath)
{
    UsageLog log{.uses = {{"/a", at(10)}, {"/b", at(30)}}, .ours = {{"/a", at(5)}}};
    // The first argument goes into the uses, the second into our own accesses, under the same
    // rule. For /a 10 meets 20 and becomes 20, for /b 30 beats 25, and /c is simply added; our own
    // /a stays at 5 against 4.
    log.merge({{"/a", at(20)}, {"/b", at(25)}, {"/c", at(1)}}, {{"/a", at(4)}, {"/d", at(9)}});
    EXPECT_EQ(log, (UsageLog{.uses = {{"/a", at(20)}, {"/b", at(30)}, {"/c", at(1)}},
                             .ours = {{"/a", at(5)}, {"/d", at(9)}}}));
}

TEST(UsageState, EqualityComparesKindAndDate)
{
    // A default-constructed state is the unused one, so code that creates states without a value
    // starts from a meaningful one.
    EXPECT_EQ(Usage::State::unused(), Usage::State());
    EXPECT_EQ(Usage::State::used(at(5)), Usage::State::used(at(5)));
    EXPECT_NE(Usage::State::used(at(5)), Usage::State::used(at(6)));
    EXPECT_NE(Usage::State::used(at(5)), Usage::State::unused());
    // The same instant in another time zone is the same date.
    EXPECT_EQ(Usage::State::used(at(5)), Usage::State::used(at(5).toOffsetFromUtc(3600)));
}

// Which part of a file decides depends on the source. For Homebrew, npm, yarn, bun, pipx and uv it
// is the package folder in the link target, compared as a whole name: wget does not claim wget2,
// type does not claim typescript. For pnpm it is the file name in its folder, and for Cargo and gh
// the tool's listed commands.
TEST(UsageBelongs, MatchesFilesPerSource)
{
    const QString h = "/home/u";
    struct Case {
        Tool tool;
        QString path, target;
        bool belongs;
    };
    // A few rows carry less obvious rules. The tap in user/tap/foo is dropped, so foo is looked
    // for, and case matters for Wget. A global npm tool claims neither nvm nor Volta files. A gh
    // entry ending in a slash stands for a folder and may match the path or the target, whereas an
    // entry without one must equal the path.
    const Case cases[] = {
        {tool(Source::homebrew, "wget"), "/opt/homebrew/bin/wget", "/opt/homebrew/Cellar/wget/1.24/bin/wget", true},
        {tool(Source::homebrew, "wget"), "/opt/homebrew/bin/wget2", "/opt/homebrew/Cellar/wget2/2.1/bin/wget2", false},
        {tool(Source::homebrew, "Wget"), "/opt/homebrew/bin/wget", "/opt/homebrew/Cellar/wget/1.24/bin/wget", false},
        {tool(Source::homebrew, "iterm2"), "/usr/local/bin/it2", "/usr/local/Caskroom/iterm2/3.5/it2", true},
        {tool(Source::homebrew, "user/tap/foo"), "/opt/homebrew/bin/foo", "/opt/homebrew/Cellar/foo/1/bin/foo", true},
        {tool(Source::homebrew, "wget"), "/opt/homebrew/Cellar/wget/1/bin/wget", "/elsewhere/wget", false},
        {tool(Source::npm, "typescript"), "/usr/local/bin/tsc", "/usr/local/lib/node_modules/typescript/bin/tsc", true},
        {tool(Source::npm, "typescript"), h + "/.nvm/versions/node/v20/bin/tsc",
         h + "/.nvm/versions/node/v20/lib/node_modules/typescript/bin/tsc", false},
        {tool(Source::npm, "typescript"), "/usr/local/bin/tsc",
         h + "/.volta/tools/image/node/20/lib/node_modules/typescript/bin/tsc", false},
        {tool(Source::npm, "@scope/cli"), "/usr/local/bin/cli", "/usr/local/lib/node_modules/@scope/cli/main.js", true},
        {tool(Source::npm, "type"), "/usr/local/bin/tsc", "/usr/local/lib/node_modules/typescript/bin/tsc", false},
        // With an installation only the tool's commands count.
        {tool(Source::npm, "typescript", {h + "/.nvm/versions/node/v20/bin/tsc"}, "nvm 20"),
         h + "/.nvm/versions/node/v20/bin/tsc", h + "/.nvm/versions/node/v20/lib/node_modules/typescript/bin/tsc", true},
        {tool(Source::npm, "typescript", {h + "/.nvm/versions/node/v20/bin/tsc"}, "nvm 20"), "/usr/local/bin/tsc",
         "/usr/local/lib/node_modules/typescript/bin/tsc", false},
        {tool(Source::pnpm, "@scope/tool"), h + "/Library/pnpm/tool", h + "/Library/pnpm/global/5/x.js", true},
        {tool(Source::pnpm, "tool"), h + "/Library/pnpm/tool2", h + "/Library/pnpm/tool2", false},
        {tool(Source::pnpm, "tool/"), h + "/Library/pnpm/tool", h + "/Library/pnpm/tool", true},
        {tool(Source::pnpm, ""), h + "/Library/pnpm/tool", h + "/Library/pnpm/tool", false},
        {tool(Source::yarn, "cowsay"), h + "/.yarn/bin/cowsay", h + "/.config/yarn/global/node_modules/cowsay/cli.js", true},
        {tool(Source::yarn, "cow"), h + "/.yarn/bin/cowsay", h + "/.config/yarn/global/node_modules/cowsay/cli.js", false},
        {tool(Source::bun, "cowsay"), h + "/.bun/bin/cowsay", h + "/.bun/install/global/node_modules/cowsay/cli.js", true},
        {tool(Source::pipx, "black"), h + "/.local/bin/black", h + "/.local/pipx/venvs/black/bin/black", true},
        {tool(Source::pipx, "black"), h + "/.local/bin/blacken", h + "/.local/pipx/venvs/blacken/bin/blacken", false},
        {tool(Source::uv, "ruff"), h + "/.local/bin/ruff", h + "/.local/share/uv/tools/ruff/bin/ruff", true},
        {tool(Source::cargo, "ripgrep", {h + "/.cargo/bin/rg"}), h + "/.cargo/bin/rg", h + "/.cargo/bin/rg", true},
        {tool(Source::cargo, "ripgrep", {h + "/.cargo/bin/rg"}), h + "/.cargo/bin/rg2", h + "/.cargo/bin/rg2", false},
        // An exact entry is compared with the path only.
        {tool(Source::cargo, "ripgrep", {h + "/.cargo/bin/rg"}), h + "/.local/bin/rg", h + "/.cargo/bin/rg", false},
        {tool(Source::gh, "gh-dash", {h + "/.local/share/gh/extensions/gh-dash/"}),
         h + "/.local/share/gh/extensions/gh-dash/gh-dash", h + "/src/gh-dash/gh-dash", true},
        {tool(Source::gh, "gh-dash", {h + "/.local/share/gh/extensions/gh-dash/"}), h + "/.local/bin/dash",
         h + "/.local/share/gh/extensions/gh-dash/gh-dash", true},
        {tool(Source::gh, "gh-dash", {h + "/.local/share/gh/extensions/gh-dash/"}), h + "/.local/bin/dash",
         h + "/.local/share/gh/extensions/gh-dash2/x", false},
        {tool(Source::pipx, "black", {h + "/.local/bin/black"}), h + "/.local/bin/black", "/usr/lib/black", false},
    };
    QList<CommandFile> files;
    for (const Case &c : cases) {
        SCOPED_TRACE((c.tool.id() + " " + c.path + " -> " + c.target).toStdString());
        // The dates are irrelevant to belonging, so epoch zero serves for both.
        EXPECT_EQ(Usage::belongs({c.path, c.target, at(0), at(0)}, c.tool), c.belongs);
        files.append({c.path, c.target, at(0), at(0)});
    }

    // The index that publishing uses finds, for every tool, exactly the
    // files of the whole table that belong to it.
    files.append({h + "/Cellar/x", "/Cellar/Cellar/wget/1/bin/wget", at(0), at(0)});
    // A path ending in a slash has an empty last component, which could pair up with the table's
    // pnpm tool of empty name. No result is fixed here for this file or the one with Cellar twice
    // in its target; the index just has to agree with belongs().
    files.append({h + "/Library/pnpm/", h + "/Library/pnpm/", at(0), at(0)});
    // Built over the whole table, so a tool is checked against the files of all the other rows as
    // well as its own. files() returns positions in this list, which is why the list must keep its
    // order.
    const CommandIndex index(files);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool.id().toStdString());
        const QList<int> found = index.files(c.tool);
        for (int i = 0; i < int(files.size()); ++i)
            EXPECT_EQ(found.contains(i), Usage::belongs(files[i], c.tool)) << files[i].path.toStdString();
    }
}

TEST_F(UsageTest, ScanListsExecutableFilesOfTheCommandFolders)
{
    const QString a = command("a");
    home.write(".local/bin/plain", "data");
    home.write(".local/bin/group-only", "data");
    // Executable for group and others but not for the owner. The exact lists below expect this
    // file to be missing, just like the data file, the folder, the dangling link and the
    // undecodable name.
    QFile::setPermissions(home.at(".local/bin/group-only"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeGroup | QFile::ExeOther);
    home.mkdir(".local/bin/folder");
    home.link(".local/bin/dangling", home.at("missing"));
    home.script("tools/real", "exit 0");
    home.link(".local/bin/linked", home.at("tools/real"));
    // A name that is not valid UTF-8 must not disturb the rest.
    const QByteArray odd = QFile::encodeName(home.at(".local/bin/")) + "odd\xff\xfe";
    ::close(::open(odd.constData(), O_WRONLY | O_CREAT, 0755));
    // A second name for a file already listed. It gets its own entry with its own path, while
    // target and access time are those of the file behind it.
    home.link(".cargo/bin/a", a);
    home.script(".yarn/bin/y", "exit 0");
    const QDateTime accessed = now.addSecs(500);
    const QDateTime modified = now.addDays(-3);
    // The extra 123'456 ns have to vanish in the scan: the access time is later compared for
    // equality with a date in whole milliseconds.
    setTimes(a, accessed, modified, 123'456);

    const QList<CommandFile> files = Usage::scan();
    QStringList paths;
    for (const CommandFile &file : files) {
        if (file.path.startsWith(home.path()))
            paths.append(file.path);
    }
    const QStringList local = {home.at(".local/bin/a"), home.at(".local/bin/linked")};
    ASSERT_GE(paths.size(), 4);
    // Folder order first, then listing order inside one folder.
    QStringList firstTwo = paths.mid(0, 2);
    // The order inside one folder is whatever the listing gives, so these two are sorted before
    // comparing. The folders themselves have a fixed order, which the next check relies on.
    firstTwo.sort();
    EXPECT_EQ(firstTwo, local);
    EXPECT_EQ(paths.mid(2), (QStringList{home.at(".cargo/bin/a"), home.at(".yarn/bin/y")}));
    for (const CommandFile &file : files) {
        for (const QString system : {"/usr/bin/", "/bin/", "/usr/sbin/", "/sbin/"})
            EXPECT_FALSE(file.path.startsWith(system)) << file.path.toStdString();
    }

    for (const CommandFile &file : files) {
        if (file.path == home.at(".local/bin/linked")) {
            EXPECT_EQ(file.target, home.at("tools/real"));
        }
        if (file.path == home.at(".cargo/bin/a")) {
            EXPECT_EQ(file.target, a);
            EXPECT_EQ(file.accessed, accessed); // links are followed
        }
        if (file.path == a) {
            EXPECT_EQ(file.target, a);
            EXPECT_EQ(file.accessed, accessed);
            // The status change of setting the times is later than the
            // modification time set three days back.
            struct stat status;
            ASSERT_EQ(::stat(QFile::encodeName(a).constData(), &status), 0);
            // Cut down to milliseconds the same way as the scanned date. Widening the seconds
            // first keeps the multiplication by 1000 in 64 bits.
            EXPECT_EQ(file.installed.toMSecsSinceEpoch(),
                      qint64(status.st_ctim.tv_sec) * 1000 + status.st_ctim.tv_nsec / 1'000'000);
            // The modification time plus one day is still two days ago, so this fails if the
            // modification time were taken as the installation.
            EXPECT_GT(file.installed, modified.addDays(1));
        }
    }
}

TEST_F(UsageTest, ScanFoldersAreTheSearchPathWithoutSystemFoldersThenTheCommandFolders)
{
    home.mkdir(".yarn/bin");
    home.mkdir(".krew/bin");
    const QStringList folders = Usage::scanFolders();
    QStringList search = Shell::searchPath();
    // Whole paths are compared, so /usr/local/bin is not removed along with /usr/bin.
    search.removeIf([](const QString &folder) {
        return folder == "/usr/bin" || folder == "/bin" || folder == "/usr/sbin" || folder == "/sbin";
    });
    // Pins the number of search folders, because the next line compares exactly that many. When
    // the search path gains or loses a folder, both numbers have to follow.
    ASSERT_EQ(search.size(), 13);
    EXPECT_EQ(folders.mid(0, 13), search);
    const QStringList commands = Folders::commands();
    EXPECT_EQ(commands, (QStringList{home.at(".yarn/bin"), home.at(".krew/bin")}));
    // Compared from the end, since other folders may stand between the search path and the command
    // folders, and their number is left open.
    EXPECT_EQ(folders.mid(folders.size() - commands.size()), commands);
}

// A name counts as versioned when it carries an @, so plain node is passed over, and a link such
// as openssl@3 counts like a folder. The bin folder is appended without being looked for: none is
// created here. A missing parent gives an empty list.
TEST_F(UsageTest, OptFoldersAreTheVersionedEntries)
{
    home.mkdir("opt/node@20");
    home.mkdir("opt/node");
    home.mkdir("opt/python@3.12");
    home.link("opt/openssl@3", home.at("opt/node@20"));
    QStringList folders = Usage::optFolders(home.at("opt"));
    folders.sort();
    EXPECT_EQ(folders, (QStringList{home.at("opt/node@20/bin"), home.at("opt/openssl@3/bin"),
                                    home.at("opt/python@3.12/bin")}));
    EXPECT_TRUE(Usage::optFolders(home.at("missing")).isEmpty());
}

TEST_F(UsageTest, BooksRealAccessesLaterThanAMinuteAfterInstallation)
{
    const QString early = command("early");
    const QString late = command("late");
    const QString other = command("other");
    const QString newer = command("newer");
    // The modification time lies far back, but the status change of
    // setting the times is now: only accesses a minute past it count.
    setTimes(early, now.addSecs(30), now.addDays(-10));
    // With the status change at about now, the minute ends at about now + 60 s: the access at + 30
    // s falls inside it, this one at + 90 s outside.
    setTimes(late, now.addSecs(90), now.addDays(-10));
    setTimes(other, now.addSecs(200));
    setTimes(newer, now.addSecs(300));
    const Tool earlyTool = tool(Source::cargo, "early", {early});
    const Tool lateTool = tool(Source::cargo, "late", {late});
    // Two commands for one tool: the later of their dates, + 300 s, becomes the state of the tool.
    const Tool both = tool(Source::gh, "both", {other, newer});
    // Its command file does not exist, so it gets no state at all rather than unused, and three
    // states remain for four tools.
    const Tool missing = tool(Source::cargo, "missing", {home.at(".local/bin/missing")});
    const QList<Tool> tools = {earlyTool, lateTool, both, missing};

    Usage usage(defaults, WorkLock(Usage::lockPath()));
    QSignalSpy changed(&usage, &Usage::statesChanged);
    EXPECT_TRUE(usage.states().isEmpty());
    usage.update(tools);
    EXPECT_EQ(stateOf(usage, earlyTool), Usage::State::unused());
    EXPECT_EQ(stateOf(usage, lateTool), Usage::State::used(now.addSecs(90)));
    EXPECT_EQ(stateOf(usage, both), Usage::State::used(now.addSecs(300)));
    EXPECT_EQ(stateOf(usage, missing), std::nullopt);
    EXPECT_EQ(usage.states().size(), 3);
    // One signal covers the whole update, however many states it changes.
    EXPECT_EQ(changed.count(), 1);

    // The log is stored for the other processes.
    const auto uses = stored("commandUses");
    ASSERT_TRUE(uses);
    // The log is kept per command file, not per tool: both files of the gh tool appear with their
    // own dates, and early is absent because nothing was booked for it.
    EXPECT_EQ(*uses, (QMap<QString, QDateTime>{
                         {late, now.addSecs(90)}, {other, now.addSecs(200)}, {newer, now.addSecs(300)}}));

    // Nothing new: observers are not told again.
    usage.update(tools);
    EXPECT_EQ(changed.count(), 1);
    // A later run of the command is booked.
    setTimes(early, now.addSecs(400));
    usage.update(tools);
    EXPECT_EQ(stateOf(usage, earlyTool), Usage::State::used(now.addSecs(400)));
    EXPECT_EQ(changed.count(), 2);
}

// Follows two commands through a window. Accesses that appear between begin() and end() are stored
// as ours, and a command is booked again only once its access time differs from that record.
TEST_F(UsageTest, OwnAccessesInAWorkWindowAreBookedOnlyAfterTheyChangeAgain)
{
    const QString x = command("x");
    const QString y = command("y");
    const Tool xTool = tool(Source::cargo, "x", {x});
    const Tool yTool = tool(Source::cargo, "y", {y});
    const QList<Tool> tools = {xTool, yTool};
    setTimes(x, now.addSecs(100));

    Usage usage(defaults, WorkLock(Usage::lockPath()));
    usage.update(tools);
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(now.addSecs(100)));
    EXPECT_EQ(stateOf(usage, yTool), Usage::State::unused());

    // The system runs both commands inside the window.
    usage.begin();
    // Well past the install minute, so outside a window these accesses would be booked. What keeps
    // the states unchanged below is the window alone.
    const QDateTime ours = now.addSecs(200);
    setTimes(x, ours);
    setTimes(y, ours);
    usage.update(tools); // does nothing inside a window
    EXPECT_EQ(stateOf(usage, yTool), Usage::State::unused());
    usage.end(tools);
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(now.addSecs(100)));
    EXPECT_EQ(stateOf(usage, yTool), Usage::State::unused());
    // The record goes to the stored log so that other processes skip these accesses as well.
    EXPECT_EQ(stored("commandReads"), (QMap<QString, QDateTime>{{x, ours}, {y, ours}}));

    // The files still carry the access times from inside the window; without the record this
    // update would book them.
    usage.update(tools);
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(now.addSecs(100)));
    EXPECT_EQ(stateOf(usage, yTool), Usage::State::unused());

    // Less than a millisecond later is still our access.
    setTimes(x, ours, {}, 900'000);
    // The added 900'000 ns are cut off when the time is read, so the access still equals the
    // recorded one.
    usage.update(tools);
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(now.addSecs(100)));

    // The user runs them afterwards.
    setTimes(x, ours.addMSecs(1));
    setTimes(y, now.addSecs(300));
    usage.update(tools);
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(ours.addMSecs(1)));
    EXPECT_EQ(stateOf(usage, yTool), Usage::State::used(now.addSecs(300)));
}

TEST_F(UsageTest, WindowsNestAndHoldOneSharedLockOnThePrivateLockFile)
{
    // Set before lockPath() is called, because the identifier names the folder of the lock file.
    qputenv("VANTIK_BUNDLE_IDENTIFIER", "test.vantik.usage");
    const QString path = Usage::lockPath();
    EXPECT_EQ(path, home.at(".cache/test.vantik.usage/working.lock"));
    EXPECT_EQ(Paths::caches(), home.at(".cache"));

    const WorkLock lock(path);
    EXPECT_EQ(lock.path(), path);
    // Constructing the lock prepares the folder but neither creates nor opens the file. A
    // descriptor of -1 means that no window is open.
    EXPECT_EQ(lock.file(), -1);
    EXPECT_TRUE(QFileInfo(home.at(".cache/test.vantik.usage")).isDir());
    EXPECT_FALSE(QFileInfo::exists(path));

    const QString x = command("x");
    const Tool xTool = tool(Source::cargo, "x", {x});
    Usage usage(defaults, lock); // the copy shares the descriptor
    QSignalSpy changed(&usage, &Usage::statesChanged);

    usage.begin();
    const int file = lock.file();
    ASSERT_GE(file, 0);
    struct stat status;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
    // The file is readable and writable for its owner only, so other users cannot open it to hold
    // a lock and stop the booking.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    // Without close-on-exec a program started inside the window would inherit the descriptor and
    // keep the lock after the window has closed.
    EXPECT_TRUE(::fcntl(file, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(lockedElsewhere(path));
    {
        // The lock is shared: other windows may open at the same time.
        const int other = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        EXPECT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
        ::close(other);
    }

    usage.begin();
    // A nested begin() reuses the descriptor. A second one would bring its own lock, which the
    // outermost end() would then have to release too.
    EXPECT_EQ(lock.file(), file);
    EXPECT_EQ(descriptorsOn(path), QList<int>{file});
    // Ends just the inner window: the lock stays, and neither states nor a signal come out until
    // the outer one closes.
    usage.end({xTool});
    EXPECT_EQ(lock.file(), file);
    EXPECT_TRUE(lockedElsewhere(path));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(usage.states().isEmpty());

    // The outermost end() releases the lock and publishes, hence the single signal. The script was
    // written moments ago, so its access lies within the install minute and the tool reads as
    // unused.
    usage.end({xTool});
    EXPECT_EQ(lock.file(), -1);
    EXPECT_TRUE(descriptorsOn(path).isEmpty());
    EXPECT_FALSE(lockedElsewhere(path));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::unused());

    // An unmatched end changes nothing and leaves update working.
    usage.end({xTool});
    setTimes(x, now.addSecs(100));
    usage.update({xTool});
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(now.addSecs(100)));
}

TEST_F(UsageTest, WhileAnotherWindowIsOpenNothingIsBookedButLogsMergeKeepingTheLaterDate)
{
    const QString x = command("x");
    const QString y = command("y");
    const QString z = command("z");
    const Tool xTool = tool(Source::cargo, "x", {x});
    const Tool yTool = tool(Source::cargo, "y", {y});
    const Tool zTool = tool(Source::cargo, "z", {z});
    const QList<Tool> tools = {xTool, yTool, zTool};
    setTimes(x, now.addSecs(200));

    Usage usage(defaults, WorkLock(Usage::lockPath()));
    usage.update(tools);
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(now.addSecs(200)));

    // Another process books an earlier date for x and one for y.
    {
        // A separate settings object on the same file plays the other process. It replaces the
        // whole dictionary on disk, and sync() writes it out before the next update reads it.
        Defaults other(home.at("defaults.ini"));
        other.setDateDictionary("commandUses", {{x, now.addSecs(100)}, {y, now.addSecs(150)}});
        other.sync();
    }
    setTimes(z, now.addSecs(300));
    {
        SharedLockHolder window(Usage::lockPath());
        // With a foreign lock in place the stored log is still merged and published: y arrives at
        // + 150 s, and x keeps its own + 200 s against the older + 100 s. Only the access to z on
        // disk is left alone.
        usage.update(tools);
        EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(now.addSecs(200)));
        EXPECT_EQ(stateOf(usage, yTool), Usage::State::used(now.addSecs(150)));
        EXPECT_EQ(stateOf(usage, zTool), Usage::State::unused());
        // A window of our own opened now is not alone either.
        usage.begin();
        // The access to z happened before this window opened and does not change inside it, so it
        // is not recorded as ours. That is what allows the update below to book it.
        usage.end(tools);
        EXPECT_EQ(stateOf(usage, zTool), Usage::State::unused());
    }
    // The foreign lock is gone. The access to z is still on disk, so its booking was put off, not
    // lost.
    usage.update(tools);
    EXPECT_EQ(stateOf(usage, zTool), Usage::State::used(now.addSecs(300)));
    EXPECT_EQ(stored("commandUses"),
              (QMap<QString, QDateTime>{{x, now.addSecs(200)}, {y, now.addSecs(150)}, {z, now.addSecs(300)}}));
}

TEST_F(UsageTest, CorruptedStoredLogsReadAsEmpty)
{
    const QString x = command("x");
    const Tool xTool = tool(Source::cargo, "x", {x});
    const QString date = now.addSecs(100).toString(Qt::ISODateWithMs);
    // One map entry as it appears in a stored log, where the full value reads m:{"path": "date"}.
    // The cases damage that form in different ways: a list instead of a map, a missing brace,
    // another or no prefix, another type.
    const QString entry = QString("\"%1\": \"%2\"").arg(x, date);
    struct Case {
        const char *key;
        QVariant value;
    };
    // Each value holds a readable date for x, which must not be taken in.
    const Case cases[] = {
        {"commandUses", QString("m:[\"%1\"]").arg(date)},
        {"commandUses", QString("m:{%1").arg(entry)},
        {"commandUses", QString("s:{%1}").arg(entry)},
        {"commandUses", QString("{%1}").arg(entry)},
        {"commandUses", QStringList{x, date}},
        {"commandUses", 17},
        {"commandUses", QByteArray("m:{}\0", 5)},
        {"commandReads", QString("m:{%1").arg(entry)},
        {"commandReads", QString("d:%1").arg(date)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value.toString().toStdString());
        {
            // Written around the Defaults class to get values into the file that it would not
            // produce itself. The object stores them when the scope ends, and clear() removes what
            // the previous case left.
            QSettings raw(home.at("defaults.ini"), QSettings::IniFormat);
            raw.clear();
            raw.setValue(c.key, c.value);
        }
        // Makes the fixture's settings take in what was just written to the file by another
        // object.
        defaults.sync();
        const bool uses = QString(c.key) == "commandUses";
        // A use would be taken from a misread log; an access that was
        // ours would be skipped.
        setTimes(x, uses ? now.addSecs(30) : now.addSecs(100));
        // A new object per case, so no log held in memory from an earlier case can cover up a
        // wrong reading.
        Usage usage(defaults, WorkLock(Usage::lockPath()));
        usage.update({xTool});
        EXPECT_EQ(stateOf(usage, xTool), uses ? Usage::State::unused() : Usage::State::used(now.addSecs(100)));
        // The next publish overwrites the bad value.
        EXPECT_TRUE(defaults.dateDictionary(c.key));
    }
}

// One unreadable entry costs only itself: every other tool keeps its last
// use, also in the log written back.
TEST_F(UsageTest, UnreadableEntriesOfAStoredLogAreSkippedAndTheRestKept)
{
    // Building the tools also writes their command files, which the scan needs to find.
    const Tool xTool = commandTool("x"), yTool = commandTool("y"), zTool = commandTool("z");
    const QString x = xTool.commands.first(), y = yTool.commands.first(), z = zTool.commands.first();
    const auto iso = [](const QDateTime &date) { return date.toString(Qt::ISODateWithMs); };
    {
        QSettings raw(home.at("defaults.ini"), QSettings::IniFormat);
        // The damaged entries stand between those of x and y, so a reader that gave up at the
        // first of them would lose y. All four values are filled in by one call, which leaves any
        // percent sign inside a path untouched.
        raw.setValue("commandUses", QString("m:{\"%1\": \"%2\", \"/other\": 5, \"/gone\": \"yesterday\", \"%3\": \"%4\"}")
                                        .arg(x, iso(now.addSecs(100)), y, iso(now.addSecs(150))));
        raw.setValue("commandReads", QString("m:{\"/bad\": [1], \"%1\": \"%2\"}").arg(z, iso(now.addSecs(400))));
    }
    defaults.sync();
    // Accesses within the install minute book nothing; z's is ours.
    setTimes(x, now.addSecs(30));
    setTimes(y, now.addSecs(30));
    // Equal to the stored read that follows a damaged entry. That z stays unused below shows this
    // record was taken in, since + 400 s would otherwise be booked.
    setTimes(z, now.addSecs(400));

    Usage usage(defaults, WorkLock(Usage::lockPath()));
    usage.update({xTool, yTool, zTool});
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(now.addSecs(100)));
    EXPECT_EQ(stateOf(usage, yTool), Usage::State::used(now.addSecs(150)));
    EXPECT_EQ(stateOf(usage, zTool), Usage::State::unused());
    EXPECT_EQ(stored("commandUses"), (QMap<QString, QDateTime>{{x, now.addSecs(100)}, {y, now.addSecs(150)}}));
    EXPECT_EQ(stored("commandReads"), (QMap<QString, QDateTime>{{z, now.addSecs(400)}}));
}

TEST_F(UsageTest, UnwritableCachesFolderLeavesBookingOffAndEverythingElseWorking)
{
    // A plain file takes the place of the cache folder, so the folder for the lock cannot be
    // created inside it and no lock can be taken.
    home.write(".cache", "a file where the folder should be");
    const QString x = command("x");
    const Tool xTool = tool(Source::cargo, "x", {x});
    const Tool yTool = tool(Source::cargo, "y", {home.at(".local/bin/y")});
    command("y");
    setTimes(x, now.addSecs(100));
    // Lies before the command was even installed. The install minute applies to accesses found by
    // scanning, not to dates already in the log, so y is expected to show this date.
    defaults.setDateDictionary("commandUses", {{home.at(".local/bin/y"), now.addSecs(-50)}});

    const WorkLock lock(Usage::lockPath());
    Usage usage(defaults, lock);
    QSignalSpy changed(&usage, &Usage::statesChanged);
    // The window opens without a lock. Nesting still counts: after two begins and two ends there
    // is exactly one signal.
    usage.begin();
    EXPECT_EQ(lock.file(), -1);
    usage.begin();
    usage.end({xTool, yTool});
    usage.end({xTool, yTool});
    EXPECT_EQ(changed.count(), 1);
    // The access at + 100 s would normally count. Without the lock there is no telling whether
    // another window is open, so it is not booked.
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::unused());
    EXPECT_EQ(stateOf(usage, yTool), Usage::State::used(now.addSecs(-50)));

    usage.update({xTool, yTool});
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::unused());
    // What another process books still comes in.
    {
        Defaults other(home.at("defaults.ini"));
        other.setDateDictionary("commandUses", {{x, now.addSecs(70)}});
        other.sync();
    }
    usage.update({xTool, yTool});
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(now.addSecs(70)));
    // The obstacle is left in place: a user's file is not replaced to make room for the folder.
    EXPECT_TRUE(QFileInfo(home.at(".cache")).isFile());
}

// The second process of the test below: opens a work window, waits for a
// line on standard input, closes it and prints its state of x.
void holdWindow()
{
    // The child inherits its environment from the test, so this is the parent's temporary home,
    // and both processes work on the same settings, lock file and command.
    const QString home = QDir::homePath();
    Defaults defaults(home + "/defaults.ini");
    Usage usage(defaults, WorkLock(Usage::lockPath()));
    const Tool xTool = tool(Source::cargo, "x", {home + "/.local/bin/x"});
    // Being alone at this moment, the process books the access the parent left on disk before its
    // own window starts.
    usage.begin();
    // std::endl flushes the line through the pipe; the parent waits for it as the sign that the
    // lock is held.
    std::cout << "usage-open" << std::endl;
    std::string line;
    // Returns on a line or at the end of input, so the child does not hang if the parent goes
    // away.
    std::getline(std::cin, line);
    usage.end({xTool});
    std::cout << "usage-state " << describe(stateOf(usage, xTool)) << std::endl;
}

// Waits for a line with the prefix and returns the rest of it, trimmed. Other lines, such as
// GoogleTest's own output, are passed over. The buffer belongs to the caller and carries unread
// output from one call to the next.
QString readLine(QProcess &process, const QByteArray &prefix, QByteArray &buffer)
{
    for (;;) {
        for (const QByteArray &line : buffer.split('\n')) {
            if (line.startsWith(prefix)) {
                // Drops everything up to and including the match, so the next call looks only at
                // later output.
                buffer.remove(0, buffer.indexOf(line) + line.size());
                return QString::fromUtf8(line.mid(prefix.size())).trimmed();
            }
        }
        // The limit applies to one wait, not to the whole call. On a timeout or when the process
        // ends, the text returned equals none of the expected answers, so the comparison in the
        // test fails.
        if (!process.waitForReadyRead(30'000))
            return QStringLiteral("(no answer)");
        buffer += process.readAllStandardOutput();
    }
}

// The same test runs in two processes, with an environment variable choosing the role. It leads x
// through three accesses: + 200 s booked here, + 400 s booked by the child on opening its window,
// + 600 s made inside that window and so booked by neither.
TEST(UsageProcesses, AWindowOfAnotherProcessStopsBookingAndBothConvergeOnTheLaterDate)
{
    // Must come before the temporary home is created, because the child has to work in the
    // parent's home and not in one of its own.
    if (qEnvironmentVariable("VANTIK_USAGE_ROLE") == "hold") {
        holdWindow();
        return;
    }
    ::Test::TempHome home;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.at(".cache")));
    home.script(".local/bin/x", "exit 0");
    const QString x = home.at(".local/bin/x");
    const Tool xTool = tool(Source::cargo, "x", {x});
    Defaults defaults(home.at("defaults.ini"));
    Usage usage(defaults, WorkLock(Usage::lockPath()));

    const QDateTime first = now.addSecs(200);
    setTimes(x, first);
    usage.update({xTool});
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(first));
    // Writes the log to disk before the child starts, since the child knows this process only
    // through the file.
    defaults.sync();

    // The user runs x again; the other process books it when its window opens.
    const QDateTime second = now.addSecs(400);
    // No update follows before the child starts, so it is the child that has to find and book this
    // access.
    setTimes(x, second);
    QProcess other;
    // Taken after the cache folder was redirected, so the child computes the same lock path as
    // this process.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VANTIK_USAGE_ROLE", "hold");
    other.setProcessEnvironment(environment);
    other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Starts this very program again, limited to this test. The filter repeats the suite and test
    // name and must change with them, or the child would run nothing and never answer.
    other.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=UsageProcesses.AWindowOfAnotherProcessStopsBookingAndBothConvergeOnTheLaterDate"});
    QByteArray buffer;
    // Blocks until the child holds its lock. An update before that could still find the lock free
    // and book the second access here.
    ASSERT_EQ(readLine(other, "usage-open", buffer), "");

    // While its window is open this process books nothing.
    usage.update({xTool});
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(first));

    // The other process runs x itself before its window closes.
    const QDateTime itsOwn = now.addSecs(600);
    setTimes(x, itsOwn);
    // The content does not matter, as the child just waits for a line. Closing the channel
    // afterwards ends its input.
    other.write("go\n");
    other.closeWriteChannel();
    const QString state = readLine(other, "usage-state ", buffer);
    ASSERT_TRUE(other.waitForFinished(30'000));
    EXPECT_EQ(other.exitCode(), 0);
    // Neither the date read from the stored log, + 200 s, nor the access inside the window, + 600
    // s, but the one found when the window opened.
    EXPECT_EQ(state, QString::number(second.toMSecsSinceEpoch()));

    // Alone again: the later date comes from the other process, and its own
    // access is not booked here either.
    usage.update({xTool});
    EXPECT_EQ(stateOf(usage, xTool), Usage::State::used(second));
    // The file still carries the access at + 600 s, later than any booked use. This record,
    // written by the child, is what keeps the update above from booking it.
    EXPECT_EQ(storedLog(defaults, home, "commandReads"), (QMap<QString, QDateTime>{{x, itsOwn}}));
}

} // namespace
