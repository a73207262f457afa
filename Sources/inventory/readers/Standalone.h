#pragma once

#include "inventory/Tool.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace Inventory {

// Programs no manager owns, in the user's program folders; never fails.
QCoro::Task<QList<Tool>> standalone();

// The version a native program reports for --version; scripts are never run.
QCoro::Task<std::optional<QString>> binaryVersion(QString path);

// Whether the file, links resolved, starts like a native program (Mach-O,
// universal or ELF).
bool isNativeProgram(const QString &path);

// The first version-like text: two or more dot-separated numbers and an
// optional pre-release tag.
std::optional<QString> extractVersion(const QString &text);

struct SelfUpdating {
    QString name;
    Registry registry;
    QStringList arguments;
};
// Tools that update themselves, by file name.
const QList<SelfUpdating> &selfUpdating();

// Texts in a resolved path that mark a manager's or an application's files.
const QStringList &locationMarkers();

} // namespace Inventory
