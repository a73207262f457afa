/*
 * Turns Homebrew's JSON description of what is installed into tools. homebrew() runs brew once for
 * the document and once for the prefix, then passes parseHomebrew a test bound to that prefix. The
 * parser reaches the disk only through that test, so a caller can supply another one. A formula
 * must have been asked for and provide programs; a cask must install binaries and no application.
 */
#include "inventory/readers/Homebrew.h"

#include "inventory/Json.h"
#include "inventory/Reader.h"
#include "inventory/Shell.h"

#include <QDir>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

// One installed version of a formula; several can be present side by side.
struct Keg {
    QString version;
    bool installedOnRequest = false;
};

// The short name serves the opt folder test, the full name is what the user sees and what the brew
// commands receive.
struct Formula {
    QString name;
    QString fullName;
    std::optional<QString> desc;
    std::optional<QString> homepage;
    std::optional<QString> linkedKeg;
    // A pinned formula stays listed and removable but gets neither registry nor update, so no
    // upgrade is offered.
    bool pinned = false;
    QList<Keg> installed;
};

struct Cask {
    QString token;
    std::optional<QString> fullToken;
    std::optional<QString> desc;
    std::optional<QString> homepage;
    // A single version string, unlike the list of kegs a formula has; it becomes the tool's
    // version unchanged.
    std::optional<QString> installed;
    // The keys of all artifacts together ("binary", "app", …).
    QSet<QString> kinds;
};

// Makes a missing boolean fail the whole document instead of passing as false. For "pinned" a
// silent false would offer an upgrade of a formula the user holds back. Json::fail() must not
// return, because the value is dereferenced right after it.
bool requiredBool(const QJsonObject &object, const QString &key)
{
    const std::optional<bool> value = Json::optionalBool(object, key);
    if (!value)
        Json::fail();
    return *value;
}

Formula decodeFormula(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    Formula formula{
        .name = Json::string(object, QStringLiteral("name")),
        .fullName = Json::string(object, QStringLiteral("full_name")),
        .desc = Json::optionalString(object, QStringLiteral("desc")),
        .homepage = Json::optionalString(object, QStringLiteral("homepage")),
        .linkedKeg = Json::optionalString(object, QStringLiteral("linked_keg")),
        .pinned = requiredBool(object, QStringLiteral("pinned")),
    };
    for (const QJsonValue &element : Json::array(object.value(QStringLiteral("installed")))) {
        const QJsonObject keg = Json::object(element);
        // Here a missing flag is tolerated and counts as not requested, so such a keg alone does
        // not get its formula listed.
        formula.installed.append(Keg{
            .version = Json::string(keg, QStringLiteral("version")),
            .installedOnRequest = Json::optionalBool(keg, QStringLiteral("installed_on_request")).value_or(false),
        });
    }
    return formula;
}

Cask decodeCask(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    Cask cask{
        .token = Json::string(object, QStringLiteral("token")),
        .fullToken = Json::optionalString(object, QStringLiteral("full_token")),
        .desc = Json::optionalString(object, QStringLiteral("desc")),
        .homepage = Json::optionalString(object, QStringLiteral("homepage")),
        .installed = Json::optionalString(object, QStringLiteral("installed")),
    };
    for (const QJsonValue &element : Json::array(object.value(QStringLiteral("artifacts")))) {
        const QJsonObject artifact = Json::object(element);
        // Only the keys matter, as they name the kind of artifact: [{"binary": …}, {"zap": …}]
        // gives the set binary, zap. The values are not looked at.
        for (auto it = artifact.constBegin(); it != artifact.constEnd(); ++it)
            cask.kinds.insert(it.key());
    }
    return cask;
}

} // namespace

QList<Tool> Inventory::parseHomebrew(const QString &output, const HasCommands &hasCommands)
{
    // Decode everything first so that a bad document gives no tools at all.
    const QJsonObject root = Json::object(Json::parse(output));
    QList<Formula> formulae;
    for (const QJsonValue &element : Json::array(root.value(QStringLiteral("formulae"))))
        formulae.append(decodeFormula(element));
    QList<Cask> casks;
    for (const QJsonValue &element : Json::array(root.value(QStringLiteral("casks"))))
        casks.append(decodeCask(element));

    QList<Tool> tools;
    for (const Formula &formula : formulae) {
        // One requested keg is enough, and a formula without kegs yields false and is skipped.
        // This is tested before hasCommands, so folders are searched only for requested formulae.
        const bool onRequest = std::any_of(formula.installed.cbegin(), formula.installed.cend(),
                                           [](const Keg &keg) { return keg.installedOnRequest; });
        // Dependencies and libraries give the user no programs of their own.
        if (!onRequest || !hasCommands(formula.name))
            continue;
        const QString &name = formula.fullName;
        // The linked version is preferred, since it is the one on the user's path. With kegs 1.1,
        // 1.2 and 1.3 and 1.2 linked, the version is 1.2; with none linked it is 1.3, the last in
        // the document.
        const std::optional<QString> version =
            formula.linkedKeg ? formula.linkedKeg
                              : (formula.installed.isEmpty() ? std::nullopt
                                                             : std::optional(formula.installed.last().version));
        tools.append(Tool{
            .source = Source::homebrew,
            .name = name,
            .summary = formula.desc.value_or(QString()),
            .version = version,
            .registry = formula.pinned ? std::nullopt : std::optional(Registry(Registry::homebrew)),
            .update = formula.pinned ? std::nullopt
                                     : std::optional(QStringList{"brew", "upgrade", "--formula", name}),
            .removal = Removal::command({"brew", "uninstall", "--formula", name}),
            .homepage = Tool::webAddress(formula.homepage),
        });
    }
    // Casks are not put through hasCommands; the kinds of their artifacts decide alone.
    for (const Cask &cask : casks) {
        // Applications with a bundled command are apps first; only casks that
        // install nothing but programs count.
        if (!cask.kinds.contains(QStringLiteral("binary")) || cask.kinds.contains(QStringLiteral("app"))
            || cask.kinds.contains(QStringLiteral("suite")))
            continue;
        // The full token is preferred so that the commands name the exact cask; the plain token
        // stands in when the document gives none.
        const QString name = cask.fullToken.value_or(cask.token);
        tools.append(Tool{
            .source = Source::homebrew,
            .name = name,
            .summary = cask.desc.value_or(QString()),
            .version = cask.installed,
            .registry = Registry(Registry::homebrew),
            .update = QStringList{"brew", "upgrade", "--cask", name},
            .removal = Removal::command({"brew", "uninstall", "--cask", name}),
            .homepage = Tool::webAddress(cask.homepage),
        });
    }
    return tools;
}

bool Inventory::homebrewHasCommands(const QString &prefix, const QString &formula)
{
    // nvm is a shell function, so its opt folder has no programs.
    if (formula == QLatin1String("nvm"))
        return true;
    // With prefix /opt/homebrew and formula wget the first folder tried is
    // /opt/homebrew/opt/wget/bin. A folder that does not exist lists as empty, and one entry of
    // whatever type, hidden ones included, is enough to pass.
    for (const char *folder : {"bin", "sbin"}) {
        const QDir dir(prefix + "/opt/" + formula + "/" + QLatin1String(folder));
        if (!dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
            return true;
    }
    return false;
}

QCoro::Task<QList<Tool>> Inventory::homebrew()
{
    if (!Shell::find(QStringLiteral("brew")))
        co_return QList<Tool>{};
    // Built as a named local because g++ 12 rejects brace lists inside co_await; the same holds
    // for the prefix command.
    QStringList infoCommand{"brew", "info", "--json=v2", "--installed"};
    const ShellResult info = co_await runChecked(std::move(infoCommand), listTimeout);
    QStringList prefixCommand{"brew", "--prefix"};
    const ShellResult prefixRun = co_await runChecked(std::move(prefixCommand), listTimeout);
    // The printed prefix ends in a line break, which would otherwise end up in the middle of every
    // opt path.
    const QString prefix = prefixRun.output.trimmed();
    // Capturing prefix by reference works because parseHomebrew uses the test only until it
    // returns, while prefix is still alive in this coroutine.
    co_return parseHomebrew(info.output, [&prefix](const QString &formula) {
        return homebrewHasCommands(prefix, formula);
    });
}
