#pragma once

// The npm readers and the pieces the other JavaScript readers share.

#include "inventory/Tool.h"

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace Inventory {

// The package tree that "npm ls" prints (and pnpm, as an array of them).
struct NodeTree {
    struct Package {
        std::optional<QString> version;
        // Where the package came from; "file:" marks a local folder.
        std::optional<QString> resolved;
        bool operator==(const Package &) const = default;
    };

    QMap<QString, Package> dependencies;

    // Throws DecodingError for a document of another shape.
    static NodeTree decode(const QJsonValue &value);
};

// Builds an argument vector for a package name.
using PackageCommand = std::function<QStringList(const QString &name)>;

// The global packages of the npm on the search path. The listing's exit
// status is ignored; output that is no tree fails with the run's failure text.
QCoro::Task<QList<Tool>> npm();

// The global packages of every Node.js runtime a version manager keeps,
// newest runtime first. Never fails.
QList<Tool> npmByRuntime();

// One tool per package of the map.
QList<Tool> node(const QMap<QString, NodeTree::Package> &packages, Source source, const PackageCommand &update,
                 const PackageCommand &remove);

// The version in the folder's package.json, if it has one.
std::optional<QString> packageVersion(const QString &folder);


} // namespace Inventory
