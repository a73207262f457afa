#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace Inventory {
// The user's home folder, as every reader sees it; computed once per process.
const QString &home();
}

// Path patterns, symbolic-link tests and the folders that may hold commands.
// Nothing is cached: every call looks at the disk again.
namespace Folders {

// The paths that match a glob pattern, in glob's sorted order; a leading
// "~/" is expanded against Inventory::home().
QStringList matching(const QString &pattern);

// Whether the path itself is a symbolic link (dangling ones included).
bool isLink(const QString &path);

// Every folder that may hold command files: runtimes' bin folders first,
// then the fixed patterns. Folders reached twice are listed twice.
QStringList commands();

} // namespace Folders

// One Node.js or Ruby installation kept by a version manager.
struct Runtime {
    QString manager;
    QString version;
    QString prefix;

    bool operator==(const Runtime &) const = default;

    using Table = QList<std::pair<QString, QString>>;

    // Node.js installations that have npm, newest first.
    static QList<Runtime> nodes();
    // Ruby installations that have gem, newest first.
    static QList<Runtime> rubies();
    // Path fragments that mark a version-managed Node.js installation.
    static const QStringList managers;

    static const Table nodeTable;
    static const Table rubyTable;

    // The installations of a table whose bin folder has the program.
    static QList<Runtime> installed(const Table &table, const QString &program);
};

// Whether the path names an executable file (links followed).
bool isExecutableFile(const QString &path);
