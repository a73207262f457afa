/*
 * Finds newer versions for installed tools and gathers them in one result keyed by tool id.
 * updates first runs one outdated command for each package manager that can report on all its
 * tools at once, one command after another, and gives the output to the matching parser. Tools of
 * the remaining registries are then looked up singly, with the requests overlapping. A failed
 * command or lookup only raises the failure count, so the other tools still get their answers.
 */
#include "inventory/Updates.h"

#include "inventory/Inventory.h"
#include "inventory/Json.h"
#include "inventory/Reader.h"
#include "inventory/Registries.h"
#include "platform/Error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>

#include <vector>

namespace Inventory {

QHash<QString, QString> parseHomebrewOutdated(const QString &output)
{
    const QJsonObject document = Json::object(Json::parse(output));
    QHash<QString, QString> newest;
    for (const char *kind : {"formulae", "casks"}) {
        for (const QJsonValue &entry : Json::array(document.value(QLatin1String(kind)))) {
            const QJsonObject object = Json::object(entry);
            const QString name = Json::string(object, "name");
            const QString version = Json::string(object, "current_version");
            // A formula and a cask may share a name. Formulae are read first, so the formula's
            // version is the one that stays.
            if (!newest.contains(name))
                newest.insert(name, version);
        }
    }
    return newest;
}

QHash<QString, QString> parseMiseOutdated(const QString &output)
{
    const QJsonObject document = Json::object(Json::parse(output));
    QHash<QString, QString> newest;
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (const auto latest = Json::optionalString(Json::object(it.value()), "latest"))
            newest.insert(it.key(), *latest);
    }
    return newest;
}

QHash<QString, QString> parseGhOutdated(const QString &output)
{
    // The optional v stays outside the second group: "[demo]: would have upgraded from v1.0.0 to
    // v1.2.0" gives demo with version 1.2.0. Lines of another form do not match and are passed
    // over.
    static const QRegularExpression pattern(
        QStringLiteral("\\[\\s*(\\S+)\\]: would have upgraded from \\S+ to v?(\\S+)"));
    QHash<QString, QString> newest;
    for (const QRegularExpressionMatch &match : pattern.globalMatch(output)) {
        if (!newest.contains(match.captured(1)))
            newest.insert(match.captured(1), match.captured(2));
    }
    return newest;
}

namespace {

struct Bulk {
    Registry::Case registry;
    QStringList command;
    QHash<QString, QString> (*parse)(const QString &);
};

// Must name the same registries as the bulks table in updates. One listed only there would be
// queried twice, and one listed only here would not be queried at all.
bool isBulk(const Registry &registry)
{
    return registry.value() == Registry::homebrew || registry.value() == Registry::mise
        || registry.value() == Registry::ghExtensions;
}

// One individual lookup; any failure becomes no answer.
QCoro::Task<std::optional<Published>> ask(Registry registry, Network::Bounds bounds)
{
    try {
        co_return co_await newest(std::move(registry), bounds);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

QCoro::Task<Updates> updates(QList<Tool> tools, Network::Bounds bounds)
{
    static const Bulk bulks[] = {
        {Registry::homebrew, {"brew", "outdated", "--json=v2"}, parseHomebrewOutdated},
        {Registry::mise, {"mise", "outdated", "--json"}, parseMiseOutdated},
        {Registry::ghExtensions, {"gh", "extension", "upgrade", "--all", "--dry-run"}, parseGhOutdated},
    };

    Updates result;

    for (const Bulk &bulk : bulks) {
        // The pointers refer to elements of tools, which the coroutine holds by value and does not
        // change, so they stay valid across each co_await.
        QList<const Tool *> members;
        for (const Tool &tool : tools) {
            if (tool.registry && tool.registry->value() == bulk.registry)
                members.append(&tool);
        }
        if (members.isEmpty())
            continue;
        try {
            const ShellResult run = co_await runChecked(bulk.command, bulkTimeout);
            const QHash<QString, QString> newest = bulk.parse(run.output);
            for (const Tool *tool : members) {
                // The outdated commands report only tools that are behind, so a name absent from
                // the output gets no entry and counts as current.
                if (const auto it = newest.constFind(tool->name); it != newest.constEnd())
                    result.latest.insert(tool->id(), *it);
                else
                    result.latest.remove(tool->id());
            }
        } catch (...) {
            // One failed command leaves all its tools without an answer, so three tools add three
            // failures.
            result.failures += int(members.size());
        }
    }

    // Start every lookup before waiting for any; each host's window decides
    // how many of them are on the wire at once.
    struct Pending {
        const Tool *tool;
        QCoro::Task<std::optional<Published>> answer;
    };
    std::vector<Pending> pending;
    for (const Tool &tool : tools) {
        // A tool without an installed version is skipped, because there would be nothing to
        // compare the answer with.
        if (tool.registry && !isBulk(*tool.registry) && tool.version)
            pending.push_back({&tool, ask(*tool.registry, bounds)});
    }

    for (Pending &lookup : pending) {
        const std::optional<Published> answer = co_await std::move(lookup.answer);
        if (!answer) {
            ++result.failures;
            continue;
        }
        const QString id = lookup.tool->id();
        // A registry answers with its newest version even when that one is installed, so the
        // comparison is needed here, unlike for the bulk commands.
        if (Version::isNewer(answer->version, *lookup.tool->version))
            result.latest.insert(id, answer->version);
        if (answer->homepage)
            result.homepages.insert(id, *answer->homepage);
    }

    co_return result;
}

} // namespace Inventory
