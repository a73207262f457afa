/*
 * Lists kubectl plug-ins by matching a few fields of krew's receipts with regular expressions
 * instead of parsing the YAML. krew() first settles which krew program will manage them, then
 * hands each receipt's text to parseKrew together with that program. Receipts that cannot be read
 * or lack a name or version are left out, and the others are still listed.
 */
#include "inventory/readers/KrewReader.h"

#include "platform/Localized.h"

#include "inventory/Folders.h"
#include "inventory/Krew.h"
#include "inventory/Reader.h"
#include "inventory/Shell.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The pattern needs a capture group; the first match in the text wins.
std::optional<QString> firstCapture(const QRegularExpression &pattern, const QString &text)
{
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// Without the multiline option ^ would match only at the start of the receipt, and no indented
// field would be found.
QRegularExpression multiline(const char *pattern)
{
    return QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::MultilineOption);
}

} // namespace

QList<Tool> Inventory::krew()
{
    std::optional<QString> program;
    // krew's own folder need not be on the path, so it is tried before the search. Whichever is
    // found goes into each upgrade and uninstall command.
    const QString own = expandHome("~/.krew/bin/kubectl-krew");
    if (QFileInfo::exists(own))
        program = own;
    else
        program = Shell::find("kubectl-krew");
    if (!program)
        return {};

    QList<Tool> tools;
    for (const QString &path : Folders::matching("~/.krew/receipts/*.yaml")) {
        const auto text = readText(expandHome(path));
        if (!text)
            continue;
        if (auto tool = parseKrew(*text, *program))
            tools.append(std::move(*tool));
    }
    return tools;
}

std::optional<Tool> Inventory::parseKrew(const QString &text, const QString &krew)
{
    // Two spaces: the plug-in's own fields; four: status.source, the index.
    static const QRegularExpression namePattern = multiline("^  name: \"?([^\"\\s]+)");
    static const QRegularExpression indexPattern = multiline("^    name: \"?([^\"\\s]+)");
    static const QRegularExpression summaryPattern = multiline("^  shortDescription: (.+)$");
    static const QRegularExpression homepagePattern = multiline("^  homepage: \"?([^\"\\s]+)");

    const auto name = firstCapture(namePattern, text);
    const auto version = krewVersion(text);
    if (!name || !version)
        return std::nullopt;

    // A receipt that names no index is treated as coming from the default one. Plug-ins of other
    // indexes get no registry or update but can still be uninstalled.
    const auto index = firstCapture(indexPattern, text);
    const bool fromDefaultIndex = !index || *index == QLatin1String("default");

    Tool tool{
        .source = Source::krew,
        .name = *name,
        .summary = firstCapture(summaryPattern, text).value_or(QString()),
        .version = *version,
        .commands = {expandHome("~/.krew/store/" + *name + "/")},
        .homepage = Tool::webAddress(firstCapture(homepagePattern, text)),
    };
    if (fromDefaultIndex) {
        tool.registry = Registry(Registry::krew, *name);
        tool.update = QStringList{krew, "upgrade", *name};
    }
    // krew has a receipt of its own. Uninstalling it from here would take away the program that
    // the other plug-ins' commands run.
    if (*name == QLatin1String("krew"))
        tool.removal = Removal::unavailable(
            localized("krew manages the other plugins in this list."));
    else
        tool.removal = Removal::command({krew, "uninstall", *name});
    return tool;
}
