#pragma once

// The rules every source reader shares.

#include "inventory/Shell.h"
#include "inventory/Tool.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace Inventory {

// Time-outs of the managers' list commands and of asking one program its version.
inline constexpr double listTimeout = 90;
inline constexpr double versionTimeout = 10;

// Runs a manager command; a non-zero exit status becomes a ShellError
// carrying the run's failure text.
QCoro::Task<ShellResult> runChecked(QStringList arguments, double timeout = listTimeout);

// A path with a leading "~/" expanded against Inventory::home().
QString expandHome(const QString &path);

// The whole content of a regular file; none when it is missing, a folder, a
// pipe or device (never waited on) or unreadable.
std::optional<QByteArray> readFile(const QString &path);
// The same, decoded as UTF-8 with invalid bytes replaced.
std::optional<QString> readText(const QString &path);
// The same, but none when the content is not valid UTF-8.
std::optional<QString> readUtf8(const QString &path);

// Runs a reader that only reads files on the thread pool, off the main thread.
QCoro::Task<QList<Tool>> offMainThread(QList<Tool> (*reader)());

} // namespace Inventory
