/*
 * Locks a folder through a descriptor opened on the folder itself, so no separate lock file is
 * needed.
 */
#include "platform/FolderLock.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int open(const QString &folder)
{
    // With close-on-exec, a started program shares the lock only if the flag is cleared on its
    // descriptor.
    return ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

} // namespace

int FolderLock::take(const QString &folder)
{
    const int lock = open(folder);
    if (lock >= 0 && ::flock(lock, LOCK_EX) != 0) {
        ::close(lock);
        return -1;
    }
    return lock;
}

void FolderLock::removeIfAbandoned(const QString &folder, const QString &mark)
{
    const int descriptor = open(folder);
    if (descriptor < 0)
        return;
    struct stat status;
    struct stat marked;
    // LOCK_NB makes the attempt fail at once when another holder exists, where take would wait.
    if (::fstat(descriptor, &status) == 0 && status.st_uid == ::geteuid() && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0
        && (mark.isEmpty() || ::fstatat(descriptor, QFile::encodeName(mark).constData(), &marked, AT_SYMLINK_NOFOLLOW) == 0))
        QDir(folder).removeRecursively();
    ::close(descriptor);
}
