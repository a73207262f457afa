/*
 * Turns the listings of pipx and uv into tools. Each reader gives an empty list when its program
 * is not found; otherwise it runs the listing through runChecked() and hands the text to a parser
 * that works without any process. The pipx answer is JSON and is decoded strictly, while uv's is
 * plain text from which unfitting lines are passed over.
 */
#include "inventory/readers/Python.h"

#include "inventory/Json.h"
#include "inventory/Reader.h"

QList<Tool> Inventory::parsePipx(const QString &output)
{
    const QJsonObject list = Json::object(Json::parse(output));
    // A missing key gives an undefined value, which is refused like one of the wrong type, so an
    // answer without "venvs" is an error and not an empty list.
    const QJsonObject venvs = Json::object(list.value("venvs"));
    QList<Tool> tools;
    for (auto it = venvs.begin(); it != venvs.end(); ++it) {
        const QJsonObject metadata = Json::object(Json::object(it.value()).value("metadata"));
        const QJsonObject package = Json::object(metadata.value("main_package"));
        const QString environment = it.key();
        // An environment installed under a suffix is named apart from its
        // package; the index knows only the package.
        const QString indexName = Json::optionalString(package, "package").value_or(environment);
        // For an environment "black_22" of the package "black", the name and both commands use
        // "black_22" and only the registry entry uses "black".
        tools.append(Tool{
            .source = Source::pipx,
            .name = environment,
            .version = Json::string(package, "package_version"),
            .registry = Registry(Registry::pypi, indexName),
            .update = QStringList{"pipx", "upgrade", environment},
            .removal = Removal::command({"pipx", "uninstall", environment}),
        });
    }
    return tools;
}

QCoro::Task<QList<Tool>> Inventory::pipx()
{
    if (!Shell::find("pipx"))
        co_return QList<Tool>{};
    const QStringList arguments{"pipx", "list", "--json"};
    const ShellResult result = co_await runChecked(arguments);
    co_return parsePipx(result.output);
}

QList<Tool> Inventory::parseUv(const QString &output)
{
    QList<Tool> tools;
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        // Executable lines below a tool begin with "-"; warnings and the
        // notice of no tools have no "v" version as second word.
        if (words.size() < 2 || words[0] == QLatin1String("-") || !words[1].startsWith(u'v'))
            continue;
        const QString &name = words[0];
        // The line "ruff v0.4.1" gives the name "ruff" and, without its first letter, the version
        // "0.4.1". Any further words are ignored.
        tools.append(Tool{
            .source = Source::uv,
            .name = name,
            .version = words[1].mid(1),
            .registry = Registry(Registry::pypi, name),
            .update = QStringList{"uv", "tool", "upgrade", name},
            .removal = Removal::command({"uv", "tool", "uninstall", name}),
        });
    }
    return tools;
}

QCoro::Task<QList<Tool>> Inventory::uv()
{
    if (!Shell::find("uv"))
        co_return QList<Tool>{};
    const QStringList arguments{"uv", "tool", "list"};
    const ShellResult result = co_await runChecked(arguments);
    co_return parseUv(result.output);
}
