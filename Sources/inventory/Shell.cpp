#include "inventory/Shell.h"

#include "platform/Localized.h"

#include "inventory/Folders.h"
#include "platform/Error.h"
#include "platform/FolderLock.h"
#include "platform/OpenFiles.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUuid>

#include <QtConcurrent>

#include <QCoroFuture>
#include <QCoroProcess>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

const QString &shellHome()
{
    // Read once: the search path and PNPM_HOME both build on it and so agree on one home.
    static const QString path = QDir::homePath();
    return path;
}


// The program may have replaced its capture file by anything, a pipe
// included; what is not a readable regular file counts as empty.
QString readAll(const QString &path) { return QString::fromUtf8(readRegularFile(path).value_or(QByteArray())); }

// A live run holds an exclusive lock on its working folder: the runner for
// the whole run, and the program it started (and what that starts) through
// the inherited descriptor. The capture files are made only once the lock
// is held, so a folder with them and a free lock belongs to no live run.
const QString captureName = QStringLiteral("out");

// Removes the run's working folder on every way out, and only then lets go
// of it.
struct FolderGuard {
    QString path;
    int lock = -1;
    ~FolderGuard()
    {
        QDir(path).removeRecursively();
        if (lock >= 0)
            ::close(lock);
    }
};

// Working folders of this user's runs that were killed before they could
// remove them; anything else is left alone.
void removeAbandonedFolders()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\Avantik-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
    const QDir temporary(QDir::tempPath());
    for (const QString &name : temporary.entryList({QStringLiteral("vantik-*")}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden)) {
        if (pattern.match(name).hasMatch())
            FolderLock::removeIfAbandoned(temporary.filePath(name), captureName);
    }
}

// Converts seconds for QTimer, which takes an int: 2.5 becomes 2500, and anything beyond the int
// range is held at its maximum, roughly 24.8 days.
int milliseconds(double seconds)
{
    const double ms = seconds * 1000.0;
    // Written as a negation so that NaN, which fails every comparison, gives 0 just like zero and
    // negative values.
    if (!(ms > 0))
        return 0;
    return static_cast<int>(std::min(ms, static_cast<double>(std::numeric_limits<int>::max())));
}

} // namespace

QString ShellResult::failureText() const
{
    // Trimmed by position, not by copying: the output may be very large.
    const QString &text = errorOutput.isEmpty() ? output : errorOutput;
    qsizetype begin = 0, end = text.size();
    while (end > begin && text.at(end - 1).isSpace())
        --end;
    while (begin < end && text.at(begin).isSpace())
        ++begin;
    if (begin == end)
        return localized("The command exited with code %1.").arg(status);
    if (end - begin <= failureTextLimit)
        return text.sliced(begin, end - begin);
    // The end is kept, where programs print their last error; the cut never
    // splits a character from its second half or its combining marks.
    qsizetype start = end - failureTextLimit;
    while (start < end && (text.at(start).isLowSurrogate() || text.at(start).isMark()))
        ++start;
    return QChar(0x2026) + text.sliced(start, end - start);
}

const QStringList &Shell::searchPath()
{
    // The order is the priority: find() takes the first hit, and child processes get the same
    // order as PATH. A folder that does not exist simply never matches.
    static const QStringList folders = [] {
        const QString &home = shellHome();
        return QStringList{
            home + "/.local/bin",
            home + "/.bun/bin",
            home + "/Library/pnpm",
            "/opt/homebrew/bin",
            "/opt/homebrew/sbin",
            "/usr/local/bin",
            home + "/.cargo/bin",
            home + "/go/bin",
            home + "/.deno/bin",
            home + "/.asdf/bin",
            "/usr/local/share/dotnet",
            home + "/.dotnet",
            home + "/Library/Application Support/Herd/bin",
            "/usr/bin",
            "/bin",
            "/usr/sbin",
            "/sbin",
        };
    }();
    return folders;
}

const QProcessEnvironment &Shell::environment()
{
    static const QProcessEnvironment environment = [] {
        // Starts from the application's own variables; each insert below replaces an inherited
        // value of the same name.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The inherited PATH is dropped entirely, so a child looks up its helpers in the same
        // folders as find().
        env.insert("PATH", searchPath().join(':'));
        env.insert("PNPM_HOME", shellHome() + "/Library/pnpm");
        // Asks programs for UTF-8, which is how readAll decodes what they print.
        env.insert("LANG", "en_US.UTF-8");
        env.insert("NO_COLOR", "1");
        env.insert("NONINTERACTIVE", "1");
        env.insert("DOTNET_NOLOGO", "1");
        env.insert("HOMEBREW_NO_ASK", "1");
        env.insert("HOMEBREW_NO_ENV_HINTS", "1");
        env.insert("HOMEBREW_NO_AUTOREMOVE", "1");
        return env;
    }();
    return environment;
}

std::optional<QString> Shell::find(const QString &name, const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QString path = folder + "/" + name;
        if (isExecutableFile(path))
            return path;
    }
    return std::nullopt;
}

std::optional<QString> Shell::find(const QString &name)
{
    if (auto path = find(name, searchPath()))
        return path;
    // The node runtimes are listed only after the search path has missed, so a program in both
    // places is taken from the search path.
    QStringList bins;
    for (const Runtime &runtime : Runtime::nodes())
        bins.append(runtime.prefix + "/bin");
    return find(name, bins);
}

QCoro::Task<ShellResult> Shell::run(QStringList arguments, double timeout)
{
    if (arguments.isEmpty())
        throw ShellError(localized("Command not found: %1").arg(QString()));
    const QString program = arguments.first();
    QString executable;
    if (program.startsWith('/')) {
        executable = program;
    } else if (auto found = find(program)) {
        executable = *found;
    } else {
        throw ShellError(localized("Command not found: %1").arg(program));
    }

    // What a command prints is the user's alone: the folder is made private
    // (mkdir fails rather than reuse a folder someone else made) and so are
    // the capture files, whatever the umask.
    QDir().mkpath(QDir::tempPath());
    static const bool cleaned = (removeAbandonedFolders(), true);
    Q_UNUSED(cleaned);
    const QString folder = QDir::tempPath() + "/vantik-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0)
        throw FileError(localized("Couldn’t create the folder “%1”.").arg(folder));
    FolderGuard guard{folder};
    guard.lock = FolderLock::take(folder);
    if (guard.lock < 0)
        throw FileError(QString::fromLocal8Bit(std::strerror(errno)));

    const QString outPath = folder + "/" + captureName;
    const QString errPath = folder + "/err";
    for (const QString &path : {outPath, errPath}) {
        const int descriptor =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0)
            throw FileError(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(descriptor);
    }

    QProcess process;
    process.setProgram(executable);
    process.setArguments(arguments.mid(1));
    const QString ownFolder = QFileInfo(executable).path();
    if (searchPath().contains(ownFolder)) {
        process.setProcessEnvironment(environment());
    } else {
        QProcessEnvironment env = environment();
        env.insert("PATH", ownFolder + ":" + searchPath().join(':'));
        process.setProcessEnvironment(env);
    }
    process.setWorkingDirectory(folder);
    process.setChildProcessModifier([lock = guard.lock] {
        OpenFiles::restoreForChild();
        ::fcntl(lock, F_SETFD, 0);
    });
    process.setStandardInputFile(QProcess::nullDevice());
    // Appended to, not truncated: the files are new and empty, and ext4
    // writes a file truncated to nothing out at its close, so removing it
    // then costs a block discard, a wait on the disk for every run.
    process.setStandardOutputFile(outPath, QIODevice::Append);
    process.setStandardErrorFile(errPath, QIODevice::Append);

    QElapsedTimer clock;
    clock.start();
    // Waiting for the exec to succeed or fail takes no time worth
    // suspending for, and QCoro's start() would not see a failed launch.
    process.start();
    if (!process.waitForStarted(-1))
        throw FileError(process.errorString());

    bool timerFired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QTimer grace;
    grace.setSingleShot(true);
    QObject::connect(&grace, &QTimer::timeout, &process, [&process] {
        if (process.state() != QProcess::NotRunning)
            process.kill();
    });
    QObject::connect(&deadline, &QTimer::timeout, &process, [&] {
        if (process.state() == QProcess::NotRunning)
            return;
        timerFired = true;
        process.terminate();
        grace.start(killGraceSeconds * 1000);
    });
    deadline.start(milliseconds(timeout));

    if (process.state() != QProcess::NotRunning)
        co_await qCoro(process).waitForFinished(-1);

    const bool bySignal = process.exitStatus() == QProcess::CrashExit;
    if (bySignal && (timerFired || clock.elapsed() >= milliseconds(timeout))) {
        throw ShellError(localized("%1 didn’t respond within %2 seconds.")
                             .arg(program)
                             .arg(static_cast<long long>(timeout)));
    }

    // Reading and decoding a large output, and removing its files, take a
    // while: that is done beside the caller's thread, which keeps answering.
    // Held in a local: g++ 12 mishandles a temporary future inside co_await.
    QFuture<ShellResult> reading = QtConcurrent::run([status = process.exitCode(), folder, outPath, errPath] {
        ShellResult result{status, readAll(outPath), readAll(errPath)};
        QDir(folder).removeRecursively();
        return result;
    });
    co_return co_await reading;
}
