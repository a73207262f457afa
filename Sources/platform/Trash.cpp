#include "platform/Trash.h"

#include "platform/Localized.h"

#include "platform/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

#include <cerrno>

namespace {

// A folder that exists afterwards; missing ones are made private (0700), as
// freedesktop.org asks for the data folder and the Trash.
bool privateFolder(const QString &path)
{
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).path();
    if (parent != path && !privateFolder(parent))
        return false;
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(path).isDir();
}

// The user's own Trash with its two folders. Without it, Qt puts the item
// in "files" and "info" beside the working directory and reports success.
bool homeTrashExists()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return false;
    const QString trash = data + QStringLiteral("/Trash");
    return privateFolder(trash + QStringLiteral("/files")) && privateFolder(trash + QStringLiteral("/info"));
}

} // namespace

void Trash::move(const QString &path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        throw FileError(localized("“%1” couldn’t be moved to the Trash because it doesn’t exist.")
                            .arg(QFileInfo(path).fileName()));
    QFile file(path);
    if (!homeTrashExists() || !file.moveToTrash())
        throw FileError(localized("“%1” couldn’t be moved to the Trash.")
                            .arg(QFileInfo(path).fileName()));
}
