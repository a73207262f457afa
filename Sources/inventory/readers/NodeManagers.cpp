/*
 * Turns the global packages of four JavaScript package managers into tools. The pnpm reader runs
 * the program and decodes its JSON listing, while the Yarn and Bun readers share globals(), which
 * reads a package.json folder from disk; both routes end in node(), which builds the tools from a
 * package map and two command builders. Volta's records are decoded one by one instead. Each
 * reader looks for its program first and gives an empty list when there is none.
 */
#include "inventory/readers/NodeManagers.h"

#include "inventory/Folders.h"
#include "inventory/Json.h"
#include "inventory/Reader.h"
#include "inventory/Shell.h"
#include "platform/Error.h"

QCoro::Task<QList<Tool>> Inventory::pnpm()
{
    const QString program = QStringLiteral("pnpm");
    if (!Shell::find(program, Shell::searchPath())) {
        // A pnpm that only lives inside a Node.js runtime counts once pnpm
        // has set up its global home.
        if (!Shell::find(program) || Folders::matching(QStringLiteral("~/Library/pnpm")).isEmpty())
            co_return QList<Tool>{};
    }
    QStringList listing{program, "ls", "-g", "--depth=0", "--json"};
    const ShellResult result = co_await runChecked(std::move(listing), listTimeout);
    QList<NodeTree> trees;
    // pnpm prints an array of trees. All of them are decoded before a tool is built, so one
    // element of the wrong shape fails the whole reading.
    for (const QJsonValue &element : Json::array(Json::parse(result.output)))
        trees.append(NodeTree::decode(element));
    QList<Tool> tools;
    for (const NodeTree &tree : trees) {
        tools += node(
            tree.dependencies, Source::pnpm,
            [](const QString &name) { return QStringList{"pnpm", "add", "-g", name + "@latest"}; },
            [](const QString &name) { return QStringList{"pnpm", "remove", "-g", name}; });
    }
    co_return tools;
}

QList<Tool> Inventory::globals(Source source, const QString &folder, const PackageCommand &update,
                               const PackageCommand &remove)
{
    const std::optional<QString> text = readUtf8(expandHome(folder + "/package.json"));
    if (!text)
        return {};
    const QJsonObject manifest = Json::object(Json::parse(*text));
    QStringList names;
    if (const auto dependencies = Json::optionalObject(manifest, QStringLiteral("dependencies"))) {
        for (auto it = dependencies->constBegin(); it != dependencies->constEnd(); ++it) {
            // The value is a version range such as "^1.2.0", which says what was asked for and not
            // what is installed. Only its type is checked here; the version comes from
            // node_modules below.
            if (!it.value().isString())
                Json::fail();
            names.append(it.key());
        }
    }
    QMap<QString, NodeTree::Package> packages;
    // A package without a readable version stays in the list with no version. The resolved field
    // is left unset, so node() treats none of these packages as local.
    for (const QString &name : names)
        packages.insert(name, NodeTree::Package{.version = packageVersion(folder + "/node_modules/" + name)});
    return node(packages, source, update, remove);
}

QList<Tool> Inventory::yarn()
{
    if (!Shell::find(QStringLiteral("yarn")))
        return {};
    return globals(
        Source::yarn, QStringLiteral("~/.config/yarn/global"),
        [](const QString &name) { return QStringList{"yarn", "global", "add", name + "@latest"}; },
        [](const QString &name) { return QStringList{"yarn", "global", "remove", name}; });
}

QList<Tool> Inventory::bun()
{
    if (!Shell::find(QStringLiteral("bun")))
        return {};
    return globals(
        Source::bun, QStringLiteral("~/.bun/install/global"),
        [](const QString &name) { return QStringList{"bun", "add", "-g", name + "@latest"}; },
        [](const QString &name) { return QStringList{"bun", "remove", "-g", name}; });
}

std::optional<Tool> Inventory::parseVolta(const QString &text, const QString &volta)
{
    QString name, version;
    try {
        const QJsonObject record = Json::object(Json::parse(text));
        name = Json::string(record, QStringLiteral("name"));
        version = Json::string(record, QStringLiteral("version"));
    } catch (const DecodingError &) {
        return std::nullopt;
    }
    // The commands start with the program path handed in, because volta() may have found it in
    // Volta's own folder and not on the search path. A name such as "@scope/tool" gives a folder
    // ending in "packages/@scope/tool/".
    return Tool{
        .source = Source::volta,
        .name = name,
        .summary = QString(),
        .version = version,
        .registry = Registry(Registry::npm, name),
        .update = QStringList{volta, "install", name + "@latest"},
        .removal = Removal::command({volta, "uninstall", name}),
        .commands = {expandHome(QStringLiteral("~/.volta/tools/image/packages/")) + name + "/"},
    };
}

QList<Tool> Inventory::volta()
{
    std::optional<QString> program = Shell::find(QStringLiteral("volta"));
    if (!program) {
        const QStringList own = Folders::matching(QStringLiteral("~/.volta/bin/volta"));
        if (own.isEmpty())
            return {};
        program = own.first();
    }
    // Records of scoped packages lie one folder deeper, as in "@scope/tool.json", so the first
    // pattern alone would miss them.
    const QStringList records = Folders::matching(QStringLiteral("~/.volta/tools/user/packages/*.json"))
                                + Folders::matching(QStringLiteral("~/.volta/tools/user/packages/@*/*.json"));
    QList<Tool> tools;
    for (const QString &record : records) {
        const std::optional<QString> text = readUtf8(record);
        if (!text)
            continue;
        // A record that cannot be read or decoded is passed over, so it does not cost the user the
        // other tools.
        if (std::optional<Tool> tool = parseVolta(*text, *program))
            tools.append(std::move(*tool));
    }
    return tools;
}
