/*
 * Reads npm's global packages in two ways: npm() asks the npm on the search path for its tree, and
 * npmByRuntime() walks the node_modules folders of the known runtimes without starting any npm.
 * NodeTree::decode() and node() form the path from JSON to tools, with a map of packages by name
 * between them. packageVersion() supplies versions from disk where no listing does. A listing that
 * does not decode throws, while a bad package.json on disk only costs its own version or entry.
 */
#include "inventory/readers/Npm.h"

#include "platform/Localized.h"

#include "inventory/Folders.h"
#include "inventory/Json.h"
#include "inventory/Reader.h"
#include "inventory/Shell.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QStringDecoder>

Inventory::NodeTree Inventory::NodeTree::decode(const QJsonValue &value)
{
    const QJsonObject root = Json::object(value);
    NodeTree tree;
    // A tree without dependencies is valid and stays empty. Once the key is there, each entry must
    // be an object, or the whole tree is refused; a missing version or origin is accepted.
    const auto dependencies = Json::optionalObject(root, QStringLiteral("dependencies"));
    if (!dependencies)
        return tree;
    for (auto it = dependencies->constBegin(); it != dependencies->constEnd(); ++it) {
        const QJsonObject package = Json::object(it.value());
        tree.dependencies.insert(it.key(), Package{
                                               .version = Json::optionalString(package, QStringLiteral("version")),
                                               .resolved = Json::optionalString(package, QStringLiteral("resolved")),
                                           });
    }
    return tree;
}

QCoro::Task<QList<Tool>> Inventory::npm()
{
    if (!Shell::find(QStringLiteral("npm"), Shell::searchPath()))
        co_return QList<Tool>{};
    // g++ 12 cannot take a braced list of literals inside co_await.
    QStringList listing{"npm", "ls", "-g", "--depth=0", "--json"};
    const ShellResult result = co_await Shell::run(std::move(listing), listTimeout);
    // npm exits non-zero for problems such as a missing peer dependency
    // while still printing a complete tree.
    NodeTree tree;
    try {
        tree = NodeTree::decode(Json::parse(result.output));
    } catch (const DecodingError &) {
        throw ShellError(result.failureText());
    }
    co_return node(
        tree.dependencies, Source::npm,
        [](const QString &name) { return QStringList{"npm", "install", "-g", name + "@latest"}; },
        [](const QString &name) { return QStringList{"npm", "uninstall", "-g", name}; });
}

QList<Tool> Inventory::node(const QMap<QString, NodeTree::Package> &packages, Source source,
                            const PackageCommand &update, const PackageCommand &remove)
{
    QList<Tool> tools;
    tools.reserve(packages.size());
    for (auto it = packages.constBegin(); it != packages.constEnd(); ++it) {
        const QString &name = it.key();
        // A package resolved to "file:../my-tool" was installed from a folder, and a registry
        // package of the same name may be something else. It therefore gets no registry and no
        // update command, but can still be removed.
        const bool local = it->resolved && it->resolved->startsWith(QLatin1String("file:"));
        // npm itself keeps the other packages; removing it through the list
        // would strand them.
        Removal removal = name == QLatin1String("npm")
                              ? Removal::unavailable(localized("npm manages the other packages in this list."))
                              : Removal::command(remove(name));
        tools.append(Tool{
            .source = source,
            .name = name,
            .summary = QString(),
            .version = it->version,
            .registry = local ? std::nullopt : std::optional(Registry(Registry::npm, name)),
            .update = local ? std::nullopt : std::optional(update(name)),
            .removal = std::move(removal),
        });
    }
    return tools;
}

QList<Tool> Inventory::npmByRuntime()
{
    QList<Tool> tools;
    for (const Runtime &runtime : Runtime::nodes()) {
        const QString base = runtime.prefix + "/lib/node_modules";
        const QString npm = runtime.prefix + "/bin/npm";
        // Scoped packages lie one level deeper. The first pattern can also match the scope folder
        // "@scope" itself, which drops out below when it has no package.json with a version.
        const QStringList candidates = Folders::matching(base + "/*") + Folders::matching(base + "/@*/*");
        for (const QString &path : candidates) {
            // Cuts off the base folder and the slash after it, so
            // "/r/lib/node_modules/@scope/tool" with its base of 19 characters gives
            // "@scope/tool". This relies on the matches beginning with base as it was passed in.
            const QString name = path.mid(base.size() + 1);
            // Both are distributed with Node.js itself, so they are not counted as packages the
            // user installed.
            if (name == QLatin1String("npm") || name == QLatin1String("corepack"))
                continue;
            // Unlike in globals(), a folder without a version is left out entirely.
            const std::optional<QString> version = packageVersion(path);
            if (!version)
                continue;
            // A linked package is someone's working copy, not a registry install.
            const bool linked = Folders::isLink(path);
            // The commands use the runtime's own npm and name its prefix, so an update or removal
            // acts on this runtime even when another npm comes first on the search path. The same
            // package in two runtimes gives two tools, which the installation text tells apart.
            tools.append(Tool{
                .source = Source::npm,
                .name = name,
                .summary = QString(),
                .version = version,
                .registry = linked ? std::nullopt : std::optional(Registry(Registry::npm, name)),
                .update = linked ? std::nullopt
                                 : std::optional(QStringList{npm, "install", "-g", "--prefix", runtime.prefix,
                                                             name + "@latest"}),
                .removal = Removal::command({npm, "uninstall", "-g", "--prefix", runtime.prefix, name}),
                .commands = {path + "/"},
                .installation = runtime.manager + " " + runtime.version,
            });
        }
    }
    return tools;
}

std::optional<QString> Inventory::packageVersion(const QString &folder)
{
    const std::optional<QString> text = readUtf8(expandHome(folder + "/package.json"));
    if (!text)
        return std::nullopt;
    // A damaged package.json counts as one without a version, so one bad package cannot end the
    // loops of the callers.
    try {
        return Json::optionalString(Json::object(Json::parse(*text)), QStringLiteral("version"));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
}

