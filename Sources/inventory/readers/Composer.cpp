/*
 * Builds the list of globally installed Composer packages from two JSON files, without running
 * Composer. composer picks the home folder and reads both files; parseComposer then joins them.
 * The manifest tells which packages the user asked for, and installed.json supplies their
 * versions, commands and addresses. Both are decoded before any tool is made, so a malformed
 * document gives an empty list and not a partial one.
 */
#include "inventory/readers/Composer.h"

#include "inventory/Json.h"
#include "inventory/Reader.h"
#include "inventory/Shell.h"
#include "platform/Error.h"

#include <QSet>

namespace {

// One entry of installed.json. Name and version must be present, while the optional fields stay
// empty when the entry lacks them.
struct Package {
    QString name;
    QString version;
    std::optional<QString> description;
    std::optional<QString> homepage;
    std::optional<QStringList> bin;
    std::optional<QString> url;
};

// The names in "require"; none when the manifest has no "require" object.
std::optional<QSet<QString>> required(const QString &manifest)
{
    const QJsonObject document = Json::object(Json::parse(manifest));
    const auto require = Json::optionalObject(document, "require");
    if (!require)
        return std::nullopt;
    QSet<QString> names;
    for (auto entry = require->begin(); entry != require->end(); ++entry) {
        // Only the names are used, but a constraint that is not a string still makes the whole
        // manifest count as malformed.
        if (!entry.value().isString())
            Json::fail();
        names.insert(entry.key());
    }
    return names;
}

QList<Package> packages(const QString &installed)
{
    const QJsonObject document = Json::object(Json::parse(installed));
    const auto list = document.value("packages");
    QList<Package> result;
    for (const QJsonValue &value : Json::array(list)) {
        const QJsonObject object = Json::object(value);
        Package package{
            .name = Json::string(object, "name"),
            .version = Json::string(object, "version"),
            .description = Json::optionalString(object, "description"),
            .homepage = Json::optionalString(object, "homepage"),
        };
        if (const auto bin = Json::optionalArray(object, "bin")) {
            QStringList entries;
            for (const QJsonValue &entry : *bin) {
                // One entry of the wrong type rejects the whole document, not just this package.
                if (!entry.isString())
                    Json::fail();
                entries.append(entry.toString());
            }
            package.bin = entries;
        }
        if (const auto source = Json::optionalObject(object, "source"))
            package.url = Json::optionalString(*source, "url");
        result.append(std::move(package));
    }
    return result;
}

QString lastComponent(QString path)
{
    // Trailing slashes go first, since the text after the last one would be empty: "bin/tool/"
    // gives "tool". The size check keeps a lone "/" from being cut to nothing.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (path == QLatin1String("/"))
        return path;
    return path.section(QLatin1Char('/'), -1);
}

} // namespace

QList<Tool> Inventory::composer()
{
    if (!Shell::find("composer"))
        return {};

    for (const QString &candidate : {expandHome("~/.composer"), expandHome("~/.config/composer")}) {
        if (!readText(candidate + "/vendor/composer/installed.json"))
            continue;
        // The first home with an installed.json is the one; its composer.json
        // missing means nothing is listed, not a look at the next home.
        const auto manifest = readText(candidate + "/composer.json");
        const auto installed = readText(candidate + "/vendor/composer/installed.json");
        // installed.json was read a second time, so its result is tested again along with the
        // manifest.
        if (!manifest || !installed)
            return {};
        return parseComposer(*manifest, *installed, candidate + "/vendor/bin");
    }
    return {};
}

QList<Tool> Inventory::parseComposer(const QString &manifest, const QString &installed, const QString &bin)
{
    std::optional<QSet<QString>> names;
    QList<Package> all;
    try {
        names = required(manifest);
        // Without a "require" object nothing was asked for, and installed.json need not be
        // decoded.
        if (!names)
            return {};
        all = packages(installed);
    } catch (const DecodingError &) {
        return {};
    }

    QList<Tool> tools;
    for (const Package &package : all) {
        // installed.json also holds packages pulled in by others, and these are dropped even when
        // they have commands. A required name without an entry, such as the platform requirement
        // "php", matches nothing.
        if (!names->contains(package.name) || !package.bin || package.bin->isEmpty())
            continue;

        QStringList commands;
        // A package gives paths inside its own folder, while Composer places the commands together
        // in bin. So "tools/run" becomes bin plus "/run".
        for (const QString &entry : *package.bin)
            commands.append(bin + "/" + lastComponent(entry));

        QString version = package.version;
        // Tags often carry a leading v: "v2.3.1" is stored as "2.3.1".
        if (version.startsWith(QLatin1Char('v')))
            version.remove(0, 1);

        std::optional<QUrl> homepage = Tool::webAddress(package.homepage);
        // The source repository stands in when the package gives no usable homepage. webAddress
        // still has to accept it, so an SSH address gives no homepage.
        if (!homepage && package.url) {
            QString url = *package.url;
            if (url.endsWith(QLatin1String(".git")))
                url.chop(4);
            homepage = Tool::webAddress(url);
        }

        // Both commands pass --no-interaction so that Composer does not stop to ask a question.
        tools.append(Tool{
            .source = Source::composer,
            .name = package.name,
            .summary = package.description.value_or(QString()),
            .version = version,
            .registry = Registry(Registry::packagist, package.name),
            .update = QStringList{"composer", "global", "require", "--with-all-dependencies", "--no-interaction",
                                  package.name},
            .removal = Removal::command({"composer", "global", "remove", "--no-interaction", package.name}),
            .commands = commands,
            .homepage = homepage,
        });
    }
    return tools;
}
