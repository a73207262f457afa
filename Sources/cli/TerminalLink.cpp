/*
 * Puts a symbolic link to the application's executable into a command folder and takes it away
 * again. The candidate folders come from the home folder and PATH, and finding and installing go
 * through them in order of preference. Nothing about the link is remembered: its state is read
 * from the disk at each call. Changes are made directly where the folder is writable, and
 * otherwise through runAsAdmin with a shell command whose paths are quoted. A failed file
 * operation throws FileError; a refusal or a failed command throws ShellError.
 */
#include "cli/TerminalLink.h"

#include "platform/Localized.h"

#include "inventory/Shell.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {


QString failure(const QString &what, const QString &path)
{
    return what.arg(path) + QStringLiteral(" ") + QString::fromLocal8Bit(std::strerror(errno));
}

// Also false for a missing folder, so installing passes over an absent /usr/local/bin until the
// administrator's command makes it.
bool writable(const QString &folder) { return ::access(QFile::encodeName(folder).constData(), W_OK) == 0; }

// Makes the folder and any missing parent, each 0755.
bool makeFolder(const QString &folder)
{
    // For /home/a/.local/bin without .local, the recursion makes .local first, then bin. The path
    // must be absolute: without a slash the parent would be the same text again. An existing
    // folder makes mkdir fail, so callers test for it first.
    const QString parent = folder.left(folder.lastIndexOf(QLatin1Char('/')));
    struct stat status;
    if (!parent.isEmpty() && ::stat(QFile::encodeName(parent).constData(), &status) != 0 && !makeFolder(parent))
        return false;
    // chmod, since mkdir's mode passes through the umask.
    const QByteArray path = QFile::encodeName(folder);
    return ::mkdir(path.constData(), 0755) == 0 && ::chmod(path.constData(), 0755) == 0;
}

const QString applicationSuffix = QStringLiteral("/Vantik.app/Contents/MacOS/Vantik");

} // namespace

QStringList TerminalLink::commandFolders(const QString &home, const QString &searchPath)
{
    QStringList listed;
    // Both sides are cleaned before comparing, so a PATH entry "/usr/local/bin/" still matches.
    // The result keeps the order of preference below, not PATH's.
    for (const QString &entry : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        listed.append(QDir::cleanPath(entry));
    QStringList folders;
    for (const QString &folder : {home + QStringLiteral("/.local/bin"), QStringLiteral("/usr/local/bin")}) {
        if (listed.contains(QDir::cleanPath(folder)))
            folders.append(folder);
    }
    return folders;
}

TerminalLink TerminalLink::forUser(const QString &home, const QString &searchPath, const QString &executable)
{
    return TerminalLink{commandFolders(home, searchPath), executable, &TerminalLink::askForPassword,
                        home + QStringLiteral("/.local/bin")};
}

QStringList TerminalLink::paths() const
{
    QStringList paths;
    for (const QString &folder : folders)
        paths.append(folder + QStringLiteral("/vantik"));
    return paths;
}

bool TerminalLink::exists(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

std::optional<QString> TerminalLink::destination(const QString &path)
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0)
        return std::nullopt;
    // readlink adds no terminating null, so the length alone marks the end. The target is returned
    // as stored, unresolved: a relative link does not equal an absolute `executable`.
    return QFile::decodeName(buffer.left(length));
}

QString TerminalLink::quoted(const QString &text)
{
    // For example, it's becomes 'it'\''s': the quote is closed, an escaped one added, and the
    // quote reopened.
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

std::optional<QString> TerminalLink::installed() const
{
    for (const QString &path : paths()) {
        if (destination(path) == executable)
            return path;
    }
    return std::nullopt;
}

QCoro::Task<> TerminalLink::install() const
{
    // These are temporary places, a translocated copy or a mounted disk image, and a link to them
    // would soon dangle.
    if (executable.contains(QLatin1String("/AppTranslocation/")) || executable.startsWith(QLatin1String("/Volumes/")))
        throw ShellError(localized("Move Vantik to the Applications folder and open it again."));

    // Every candidate is checked before anything changes.
    for (const QString &path : paths()) {
        if (!exists(path))
            continue;
        const auto target = destination(path);
        // A plain file has no target and is refused. A link to another copy of the application
        // passes by its suffix, so the unlink below meets only links that may be replaced.
        if (!target || (*target != executable && !target->endsWith(applicationSuffix)))
            throw ShellError(localized("There’s already another command at %1.").arg(path));
    }

    if (folders.isEmpty())
        throw ShellError(localized("None of the command folders is on your PATH."));
    for (const QString &folder : folders) {
        if (folder == userFolder && !exists(folder) && !makeFolder(folder))
            throw FileError(failure(localized("Couldn’t create %1."), folder));
        if (!writable(folder))
            continue;
        const QString path = folder + QStringLiteral("/vantik");
        const QByteArray link = QFile::encodeName(path);
        // symlink does not overwrite, so the old link goes first; exists() sees a dangling one
        // too.
        if (exists(path) && ::unlink(link.constData()) != 0)
            throw FileError(failure(localized("Couldn’t remove %1."), path));
        if (::symlink(QFile::encodeName(executable).constData(), link.constData()) != 0)
            throw FileError(failure(localized("Couldn’t create %1."), path));
        co_return;
    }

    // No folder was writable, so the least preferred one is used, normally /usr/local/bin. With -f
    // an old link is replaced, and with -n a link that leads to a folder is itself replaced
    // instead of being followed.
    const QString folder = folders.last();
    const QString command = QStringLiteral("/bin/mkdir -p ") + quoted(folder) + QStringLiteral(" && /bin/ln -sfn ")
                            + quoted(executable) + QStringLiteral(" ") + quoted(folder + QStringLiteral("/vantik"));
    co_await runAsAdmin(command);
}

QCoro::Task<> TerminalLink::remove() const
{
    const auto path = installed();
    if (!path)
        co_return;
    const QString folder = path->left(path->lastIndexOf(QLatin1Char('/')));
    // Removing a link needs write access to its folder, not to the link or its target.
    if (writable(folder)) {
        if (::unlink(QFile::encodeName(*path).constData()) != 0)
            throw FileError(failure(localized("Couldn’t remove %1."), *path));
        co_return;
    }
    const QString command = QStringLiteral("/bin/rm ") + quoted(*path);
    co_await runAsAdmin(command);
}

namespace {

// The parameters are taken by value because the coroutine may outlive the caller's strings. After
// a dismissed dialog, install() and remove() finish without an error although nothing changed;
// installed() tells the real state.
QCoro::Task<> runElevated(QString program, QString command)
{
    const QStringList arguments{program, QStringLiteral("/bin/sh"), QStringLiteral("-c"), command};
    const ShellResult result = co_await Shell::run(arguments, 300);
    // 126: the authentication dialog was dismissed.
    if (result.status == 0 || result.status == 126)
        co_return;
    throw ShellError(result.failureText());
}

} // namespace

TerminalLink::AdminRunner TerminalLink::administrator(QString program)
{
    // The lambda is no coroutine itself: it copies `program` into the task, which therefore does
    // not depend on the lambda's lifetime.
    return [program](QString command) { return runElevated(program, std::move(command)); };
}

QCoro::Task<> TerminalLink::askForPassword(QString command)
{
    // pkexec shows the desktop's own authentication dialog; its text comes
    // from the polkit action, so it cannot carry a message of ours.
    return runElevated(QStringLiteral("/usr/bin/pkexec"), std::move(command));
}
