#include "Trash.h"

#include "Localized.h"

#include "Error.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

void Trash::move(const QString &path)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        throw FileError(localized("“%1” couldn’t be moved to the Trash because it doesn’t exist.")
                            .arg(QFileInfo(path).fileName()));
    QFile file(path);
    if (!file.moveToTrash())
        throw FileError(localized("“%1” couldn’t be moved to the Trash.")
                            .arg(QFileInfo(path).fileName()));
}
