/*
 * Downloads a new version, checks it and swaps it for the running bundle. latestRelease names the
 * version, prepare turns it into a checked copy in a work folder beside the bundle, and
 * replaceAndRelaunch or discard takes the path of that copy. The work folders of this process stay
 * in one table with their lock descriptors, from prepare until they are removed. Folders left by
 * processes that have ended are found by their name prefix and go only when their lock shows them
 * abandoned.
 */
#include "store/AppInstaller.h"

#include "platform/Localized.h"

#include "platform/Network.h"

#include "inventory/Json.h"
#include "inventory/Reader.h"
#include "platform/BuildSettings.h"
#include "platform/Bundle.h"
#include "platform/CodeSignature.h"
#include "platform/Error.h"
#include "platform/FolderLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>
#include <QtConcurrent>

#include <QCoroFuture>
#include <QCoroNetworkReply>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace AppInstaller {

namespace {


// A status of 0 stands for a reply that ended without an error but carried no HTTP status.
struct Response {
    int status = 0;
    QByteArray body;
};

// Throws for a bad address or a transport failure, but not for an HTTP error: a 404 sets the
// reply's error too, yet its status is valid and not 200, so it is returned with its body. Callers
// therefore have to compare the status themselves. Uses the main thread's client, so it has to run
// there.
QCoro::Task<Response> get(QString address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw URLError(URLError::badURL);
    QNetworkRequest request(url);
    // Like the platform's default request time-out: a minute without data.
    request.setTransferTimeout(60'000);
    // Neither read from a cache nor stored in one, so an earlier answer can't hide a newer
    // release.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    Network::Reply reply(Network::shared().get(request));
    co_await qCoro(reply.get()).waitForFinished();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A 200 whose body did not arrive whole is the network's failure too.
    if (reply->error() != QNetworkReply::NoError && (!status.isValid() || status.toInt() == 200))
        throw URLError(Network::errorCode(reply->error()));
    co_return Response{status.isValid() ? status.toInt() : 0, reply->readAll()};
}

// discard and removeAbandonedWork recognise work folders by this prefix. The leading dot hides
// them, which is why the search for abandoned ones asks for hidden entries.
const QString workPrefix = QStringLiteral(".Vantik-update-");

// The work folders of this process. Each is locked while this process
// lives, so that a copy starting meanwhile leaves it alone.
QHash<QString, int> &heldWork()
{
    // The table has no lock of its own, so the tasks that copy and check on other threads must not
    // touch it.
    static QHash<QString, int> held;
    return held;
}

// The descriptor stays open in the table until removeWork closes it. On failure nothing is
// recorded, and the caller has to delete the folder itself.
bool hold(const QString &work)
{
    const int lock = FolderLock::take(work);
    if (lock < 0)
        return false;
    heldWork().insert(work, lock);
    return true;
}

// Removes a work folder, and only then lets go of it.
void removeWork(const QString &work)
{
    QDir(work).removeRecursively();
    // Closing the lock before the deletion would let a copy starting at that moment take the
    // folder for abandoned. A folder that isn't in the table is deleted all the same; it just has
    // no lock to close.
    if (const auto lock = heldWork().constFind(work); lock != heldWork().constEnd()) {
        ::close(*lock);
        heldWork().erase(lock);
    }
}

// An empty path counts as not writable, so prepare needs no separate check for a missing bundle.
bool writable(const QString &path) { return !path.isEmpty() && ::access(QFile::encodeName(path).constData(), W_OK) == 0; }

QString systemError(const QString &what) { return what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)); }

// Copies a bundle folder: files with their permissions, links as links,
// never following one. Gives the failure's text, none on success.
std::optional<QString> copyBundle(const QString &source, const QString &target)
{
    // lstat doesn't follow links, so a link in the bundle's place is refused just like a missing
    // item or a plain file.
    struct stat status;
    if (::lstat(QFile::encodeName(source).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        return localized("The download holds no copy of Vantik.");
    // The target must not exist yet, or mkdir fails. Its mode is 0755 less the umask; the mode of
    // the source's top folder is not carried over.
    if (::mkdir(QFile::encodeName(target).constData(), 0755) != 0)
        return systemError(localized("Couldn’t create %1").arg(target));
    const QDir root(source);
    QList<std::pair<QByteArray, mode_t>> folders; // innermost first
    QDirIterator it(source, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // For the source "/w/volume/Vantik.app", the item
        // "/w/volume/Vantik.app/Contents/Info.plist" goes to "Contents/Info.plist" below the
        // target.
        const QString destination = target + QLatin1Char('/') + root.relativeFilePath(path);
        const QByteArray from = QFile::encodeName(path), to = QFile::encodeName(destination);
        if (::lstat(from.constData(), &status) != 0)
            return systemError(localized("Couldn’t read %1").arg(path));
        if (S_ISLNK(status.st_mode)) {
            // readlink writes no terminating null and returns the length, so the array is cut to
            // that length before symlink reads it as a C string. The link's text is copied
            // unchanged, so a relative link points to the same place within the copy.
            QByteArray link(PATH_MAX, Qt::Uninitialized);
            const ssize_t length = ::readlink(from.constData(), link.data(), size_t(link.size()));
            if (length < 0)
                return systemError(localized("Couldn’t read %1").arg(path));
            link.truncate(length);
            if (::symlink(link.constData(), to.constData()) != 0)
                return systemError(localized("Couldn’t create %1").arg(destination));
        } else if (S_ISDIR(status.st_mode)) {
            // Writable while it is filled; its own mode comes at the end.
            if (::mkdir(to.constData(), 0700) != 0)
                return systemError(localized("Couldn’t create %1").arg(destination));
            // The mask keeps the read, write and execute bits and drops set-user-ID, set-group-ID
            // and sticky.
            folders.prepend({to, status.st_mode & 0777});
        } else if (S_ISREG(status.st_mode)) {
            QFile file(path);
            if (!file.copy(destination))
                return localized("Couldn’t copy %1: %2").arg(path, file.errorString());
        } else {
            return localized("The download holds an item that is not a file: %1").arg(path);
        }
    }
    // "Contents" is met before "Contents/MacOS" and so comes after it in this list. Setting the
    // outer mode first could take away the search permission needed to reach the inner folder.
    for (const auto &[folder, mode] : folders) {
        if (::chmod(folder.constData(), mode) != 0)
            return systemError(localized("Couldn’t copy %1").arg(QFile::decodeName(folder)));
    }
    return std::nullopt;
}

// The signature check off the main thread: it reads and hashes every byte.
QCoro::Task<> verifyAway(QString location, CodeSignature::Requirement requirement)
{
    // The task holds its own copies of both arguments and needs nothing from the coroutine's
    // frame. An Error leaves the worker as its text and is thrown again below as a ShellError, in
    // the coroutine that waits.
    QFuture<std::optional<QString>> checking = QtConcurrent::run([location, requirement]() -> std::optional<QString> {
        try {
            AppInstaller::verify(location, requirement);
            return std::nullopt;
        } catch (const Error &error) {
            return error.message();
        }
    });
    const std::optional<QString> failure = co_await checking;
    if (failure)
        throw ShellError(*failure);
}

} // namespace

Release Release::decode(const QByteArray &json)
{
    const QJsonObject object = Json::object(Json::parse(json));
    return Release{Json::string(object, QStringLiteral("version")),
                   Json::string(object, QStringLiteral("minimumSystemVersion"))};
}

// Asks for the team alone and leaves the identifier open, since this is held against the
// downloaded image; app() asks for both and is held against the unpacked bundle.
CodeSignature::Requirement publisher() { return {.identifier = std::nullopt, .team = BuildSettings::developerTeamID()}; }

CodeSignature::Requirement app()
{
    return {.identifier = BuildSettings::bundleIdentifier(), .team = BuildSettings::developerTeamID()};
}

QString signatureMessage() { return localized("The download isn’t signed by Vantik’s developer, so it wasn’t installed."); }

QString cannotReplaceMessage()
{
    return localized("Vantik can’t replace itself where it is now. Move Vantik.app to a folder you can write to and open it again.");
}

void verify(const QString &location, const CodeSignature::Requirement &requirement)
{
    // Only an invalid signature gets the message meant for the user; other errors pass through
    // unchanged.
    try {
        CodeSignature::verify(location, requirement);
    } catch (const CodeSignature::Invalid &) {
        throw ShellError(signatureMessage());
    }
}

Host Host::current()
{
    const auto bundle = Bundle::main();
    // Outside a bundle the path is empty, which both prepare and replaceAndRelaunch refuse.
    return Host{bundle ? bundle->path() : QString(), &Shell::run, [] { QCoreApplication::quit(); }};
}

QCoro::Task<Release> latestRelease()
{
    const QString address = BuildSettings::serviceBaseURL() + QStringLiteral("/update.json");
    const Response response = co_await get(address);
    if (response.status != 200)
        throw URLError(URLError::badServerResponse);
    co_return Release::decode(response.body);
}

QCoro::Task<QString> prepare(QString version) { return prepare(std::move(version), Host::current()); }

// Gives the path of a checked copy whose work folder stays locked until replaceAndRelaunch or
// discard removes it. Any failure after the folder is made removes it before the exception goes
// on, so the caller has nothing to discard then.
QCoro::Task<QString> prepare(QString version, Host host)
{
    const QString bundle = host.bundle.isEmpty() ? QString() : QFileInfo(host.bundle).absoluteFilePath();
    const QString parent = bundle.isEmpty() ? QString() : QFileInfo(bundle).absolutePath();
    // Both have to be writable: the later exchange changes an entry of the parent, and moving a
    // folder to a different parent also needs write permission on the folder itself.
    if (!writable(parent) || !writable(bundle))
        throw ShellError(cannotReplaceMessage());

    // Beside the bundle, so the final swap stays on one volume.
    QByteArray pattern = QFile::encodeName(parent + QLatin1Char('/') + workPrefix + QStringLiteral("XXXXXX"));
    // mkdtemp replaces the six X in the array itself, so afterwards the pattern holds the folder's
    // real name.
    if (!::mkdtemp(pattern.data()))
        throw FileError(systemError(localized("Couldn’t create a folder beside %1").arg(bundle)));
    const QString work = QFile::decodeName(pattern);
    if (!hold(work)) {
        // The text is built before the folder is deleted, because deleting can change errno.
        const QString failure = systemError(localized("Couldn’t create a folder beside %1").arg(bundle));
        QDir(work).removeRecursively();
        throw FileError(failure);
    }
    const QString image = work + QStringLiteral("/Vantik.dmg");
    const QString volume = work + QStringLiteral("/volume");
    const QString copy = work + QStringLiteral("/Vantik.app");

    try {
        const QString address = BuildSettings::serviceBaseURL() + QStringLiteral("/Vantik.dmg?v=") + version;
        const Response response = co_await get(address);
        QSaveFile file(image);
        // A short write counts as a failure, and the file appears under its final name only with
        // the commit.
        if (!file.open(QIODevice::WriteOnly) || file.write(response.body) != response.body.size() || !file.commit())
            throw FileError(localized("Couldn’t save the download: %1").arg(file.errorString()));
        if (response.status != 200)
            throw URLError(URLError::badServerResponse);

        const CodeSignature::Requirement imageRequirement = publisher();
        // This has to pass before tar reads the image, so an archive with a wrong signature is
        // never unpacked.
        co_await verifyAway(image, imageRequirement);

        // Attaching unpacks the checked image into a fresh mount point.
        if (::mkdir(QFile::encodeName(volume).constData(), 0700) != 0)
            throw FileError(systemError(localized("Couldn’t create %1").arg(volume)));
        const QStringList attach{QStringLiteral("/bin/tar"), QStringLiteral("-x"), QStringLiteral("-f"), image,
                                 QStringLiteral("-C"), volume};
        auto attaching = host.run(attach, 90.0);
        const ShellResult attached = co_await attaching;
        if (attached.status != 0)
            throw ShellError(attached.failureText());

        const QString source = volume + QStringLiteral("/Vantik.app");
        QFuture<std::optional<QString>> copying = QtConcurrent::run(copyBundle, source, copy);
        const std::optional<QString> copyFailure = co_await copying;

        const QStringList detach{QStringLiteral("/bin/rm"), QStringLiteral("-r"), QStringLiteral("-f"),
                                 QStringLiteral("--"), volume};
        // Runs whether or not the copying worked, and its own failure is ignored: the copy no
        // longer depends on the volume, and what is left of it goes with the work folder.
        try {
            auto detaching = host.run(detach, 90.0);
            co_await detaching;
        } catch (...) {
        }

        if (copyFailure)
            throw FileError(*copyFailure);

        // The first check covered the archive and its team. This one covers the files as copied
        // and the identifier too, so a different app signed by the same team is turned down.
        const CodeSignature::Requirement copyRequirement = app();
        co_await verifyAway(copy, copyRequirement);

        QFile plist(copy + QStringLiteral("/Contents/Info.plist"));
        if (!plist.open(QIODevice::ReadOnly))
            throw URLError(URLError::cannotParseResponse);
        const auto info = Bundle::readPropertyList(plist.readAll());
        const QVariant shortVersion = info ? info->value(QStringLiteral("CFBundleShortVersionString")) : QVariant();
        // The versions are compared as text: when "2.1" was asked for, a bundle that says "2.1.0"
        // is refused, as is one whose entry is not a string.
        if (shortVersion.typeId() != QMetaType::QString || shortVersion.toString() != version)
            throw URLError(URLError::cannotParseResponse);
    } catch (...) {
        removeWork(work);
        throw;
    }
    co_return copy;
}

QCoro::Task<> replaceAndRelaunch(QString copy) { return replaceAndRelaunch(std::move(copy), Host::current()); }

// Expects a path that prepare gave, because the folder around it is deleted. If the exchange
// fails, the bundle, the copy and the held work folder stay as they were, so the caller can still
// discard the copy.
QCoro::Task<> replaceAndRelaunch(QString copy, Host host)
{
    if (host.bundle.isEmpty())
        throw ShellError(cannotReplaceMessage());
    const QByteArray bundle = QFile::encodeName(QFileInfo(host.bundle).absoluteFilePath());
    const QByteArray replacement = QFile::encodeName(copy);
    // One atomic exchange: the running copy stays whole until the new one
    // is in place, and ends up in the work folder.
    if (::renameat2(AT_FDCWD, replacement.constData(), AT_FDCWD, bundle.constData(), RENAME_EXCHANGE) != 0)
        throw FileError(systemError(localized("Couldn’t replace %1").arg(host.bundle)));
    // After the exchange the copy's path holds the previous bundle, so this deletes the old
    // version. There is no way back from here: if the start below fails, the new version stays in
    // place and this process goes on running.
    removeWork(QFileInfo(copy).absolutePath());

    // Read after the exchange, so the executable's name comes from the new version, which may use
    // another one.
    const Bundle installed(host.bundle);
    const QString name = installed.infoValue(QStringLiteral("CFBundleExecutable")).value_or(QStringLiteral("Vantik")).toString();
    const QString executable = host.bundle + QStringLiteral("/Contents/MacOS/") + name;
    if (!QProcess::startDetached(executable, {}, QFileInfo(host.bundle).absolutePath()))
        throw FileError(localized("Couldn’t open %1.").arg(host.bundle));
    // Quitting comes last, once the new process has started; a failed start throws before it.
    host.terminate();
    co_return;
}

void discard(const QString &copy)
{
    // "/opt/.Vantik-update-a1B2c3/Vantik.app" removes the folder "/opt/.Vantik-update-a1B2c3",
    // while "/opt/Vantik.app" is left alone because "opt" lacks the prefix. Without this test, the
    // path of an installed bundle would delete the folder around it.
    const QFileInfo info(copy);
    if (info.fileName() != QLatin1String("Vantik.app") || !QFileInfo(info.absolutePath()).fileName().startsWith(workPrefix))
        return;
    removeWork(info.absolutePath());
}

void discardUnfinished()
{
    // keys() gives a separate list, so removeWork can erase entries from the table during the
    // loop. A finished copy that still waits for its installation is removed as well.
    for (const QString &work : heldWork().keys())
        removeWork(work);
}

// Searches the folder around the bundle, where prepare makes its work folders, for those whose
// process ended without removing them, as after a crash. Links with a matching name are passed
// over.
void removeAbandonedWork(const QString &bundle)
{
    if (bundle.isEmpty())
        return;
    const QDir parent = QFileInfo(QFileInfo(bundle).absoluteFilePath()).dir();
    // A running copy (this one included) holds its folders while it
    // prepares or keeps an update.
    for (const QString &name : parent.entryList({workPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks))
        FolderLock::removeIfAbandoned(parent.filePath(name));
}

void removeAbandonedWork()
{
    const auto bundle = Bundle::main();
    removeAbandonedWork(bundle ? bundle->path() : QString());
}


} // namespace AppInstaller
