/*
 * Lists asdf's tools from its folders and text files without running the program. Each folder
 * below installs is a plugin and each folder inside that is an installed version; the global
 * .tool-versions file decides which of these is reported. The tools carry no registry, so
 * Inventory::updates passes them over.
 */
#include "inventory/readers/Asdf.h"

#include "inventory/Folders.h"
#include "inventory/Reader.h"
#include "inventory/Shell.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

QString lastComponent(const QString &path) { return path.section(u'/', -1, -1, QString::SectionSkipEmpty); }

std::optional<Tool> plugin(const QString &installs, const QHash<QString, QStringList> &requested)
{
    const QString name = lastComponent(installs);
    QStringList versions;
    for (const QString &path : Folders::matching(installs + "/*"))
        versions.append(lastComponent(path));
    if (versions.isEmpty())
        return std::nullopt;
    // Newest first, so that the first element can serve as the default choice below.
    std::stable_sort(versions.begin(), versions.end(),
                     [](const QString &a, const QString &b) { return Version::isNewer(a, b); });

    QString chosen = versions.first();
    // The first requested version that is installed wins. With "18.2.0 16.0.0" requested and only
    // 16.0.0 and 20.1.0 on disk, 16.0.0 is chosen; with no match, 20.1.0 stays.
    for (const QString &version : requested.value(name)) {
        if (versions.contains(version)) {
            chosen = version;
            break;
        }
    }

    std::optional<QUrl> homepage;
    if (const auto config = Inventory::readText(Inventory::expandHome("~/.asdf/plugins/" + name + "/.git/config")))
        homepage = Inventory::gitRemote(*config);

    // The command entry ends in a slash: it names the folder of the chosen version, not a single
    // program.
    return Tool{
        .source = Source::asdf,
        .name = name,
        .version = chosen,
        .removal = Removal::command({"asdf", "uninstall", name, chosen}),
        .commands = {installs + "/" + chosen + "/"},
        .homepage = homepage,
    };
}

} // namespace

QHash<QString, QStringList> Inventory::parseToolVersions(const QString &text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    QHash<QString, QStringList> requested;
    for (QString line : text.split(u'\n', Qt::SkipEmptyParts)) {
        // Cut the comment before splitting, or its words would be taken for versions. "python
        // 3.12.1 3.11.4 # main" gives python with two versions.
        if (const qsizetype comment = line.indexOf(u'#'); comment >= 0)
            line.truncate(comment);
        QStringList words = line.split(whitespace, Qt::SkipEmptyParts);
        if (words.size() < 2)
            continue;
        const QString name = words.takeFirst();
        requested.insert(name, words);
    }
    return requested;
}

std::optional<QUrl> Inventory::gitRemote(const QString &text)
{
    // The lazy group leaves a final ".git" to the optional part after it. The multiline option
    // lets the anchors match at any line, and a "pushurl" line does not match.
    static const QRegularExpression url(QStringLiteral("^\\s*url = (.+?)(?:\\.git)?\\s*$"),
                                        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = url.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return Tool::webAddress(match.captured(1));
}

QList<Tool> Inventory::asdf()
{
    // asdf is only looked for: its files say everything.
    if (!Shell::find("asdf"))
        return {};
    // A missing file reads as empty text, so nothing is requested and each plugin falls back to
    // its newest version.
    const QHash<QString, QStringList> requested = parseToolVersions(readText(expandHome("~/.tool-versions")).value_or(QString()));
    QList<Tool> tools;
    for (const QString &installs : Folders::matching("~/.asdf/installs/*")) {
        if (auto tool = plugin(installs, requested))
            tools.append(std::move(*tool));
    }
    return tools;
}
