/*
 * Lists the extension folders of gh as tools by reading files only; gh itself is just looked up,
 * not run. Each folder is described from its manifest.yml when that can be read, and otherwise
 * from .git/HEAD and .git/config. Every extension gets a removal command, but registry and upgrade
 * are withheld when the folder is a link, is pinned or sits at a fixed commit.
 */
#include "inventory/readers/GhExtensions.h"

#include "inventory/readers/Asdf.h"

#include "inventory/Folders.h"
#include "inventory/Reader.h"
#include "inventory/Shell.h"
#include "platform/BuildSettings.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// The value of a "key: value" line of a manifest, trimmed of spaces and
// double quotes.
std::optional<QString> field(const QString &key, const QString &text)
{
    // The key must open the line, so indented keys do not match. The first matching line wins.
    const QString prefix = key + ": ";
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (!line.startsWith(prefix))
            continue;
        QString value = line.mid(prefix.size());
        qsizetype start = 0;
        qsizetype end = value.size();
        const auto trimmable = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('"'); };
        // A line such as tag: "v1.2.0" gives v1.2.0. A value of nothing but spaces and quotes
        // gives an empty string, not an absent one.
        while (start < end && trimmable(value.at(start)))
            ++start;
        while (end > start && trimmable(value.at(end - 1)))
            --end;
        return value.mid(start, end - start);
    }
    return std::nullopt;
}

// A reference that names a file inside the .git folder; anything that could
// lead out of it is not followed.
bool insideGitFolder(const QString &reference)
{
    // Compared by whole path component: refs/heads/main passes, refs/../../x does not, and a name
    // like a..b is still allowed.
    if (reference.isEmpty() || reference.startsWith(QLatin1Char('/')))
        return false;
    return !reference.split(QLatin1Char('/')).contains(QStringLiteral(".."));
}

Tool extension(const QString &folder)
{
    // Drops the "gh-" that the folder pattern guarantees: gh-dash becomes dash, the name used in
    // the remove and upgrade commands.
    const QString name = QFileInfo(folder).fileName().mid(3);
    const bool linked = Folders::isLink(folder);

    std::optional<QString> version;
    std::optional<QUrl> homepage;
    bool frozen = linked;

    if (const auto manifest = Inventory::readText(folder + "/manifest.yml")) {
        if (auto tag = field("tag", *manifest)) {
            if (tag->startsWith(QLatin1Char('v')))
                tag->remove(0, 1);
            version = tag;
        }
        // An absent ispinned line compares unequal to "true", so it counts as not pinned.
        frozen = linked || field("ispinned", *manifest) == QLatin1String("true");
        homepage = Tool::webAddress("https://" + field("host", *manifest).value_or(BuildSettings::githubHost()) + "/"
                                    + field("owner", *manifest).value_or(QString()) + "/"
                                    + field("name", *manifest).value_or(QString()));
    } else if (const auto head = Inventory::readText(folder + "/.git/HEAD")) {
        // On a branch HEAD holds only a reference, and the commit is in the file it names. A
        // reference that is refused or cannot be read leaves an empty version, which is cleared
        // further down.
        if (head->startsWith(QLatin1String("ref: "))) {
            const QString reference = head->mid(5).trimmed();
            std::optional<QString> commit;
            if (insideGitFolder(reference))
                commit = Inventory::readText(folder + "/.git/" + reference);
            version = commit.value_or(QString()).left(8);
        } else {
            // Detached at a fixed commit: upgrading would move it.
            version = head->left(8);
            frozen = true;
        }
        if (const auto config = Inventory::readText(folder + "/.git/config"))
            homepage = Inventory::gitRemote(*config);
    }

    // An empty tag or an unresolved commit must read as an unknown version, not as a blank one.
    if (version && version->isEmpty())
        version.reset();

    Tool tool{
        .source = Source::gh,
        .name = name,
        .summary = QString(),
        .version = version,
        .removal = Removal::command({"gh", "extension", "remove", name}),
        .commands = {folder + "/"},
        .homepage = homepage,
    };
    if (!frozen) {
        tool.registry = Registry(Registry::ghExtensions);
        tool.update = QStringList{"gh", "extension", "upgrade", name};
    }
    return tool;
}

} // namespace

QList<Tool> Inventory::ghExtensions()
{
    if (!Shell::find("gh"))
        return {};
    QList<Tool> tools;
    for (const QString &folder : Folders::matching("~/.local/share/gh/extensions/gh-*"))
        tools.append(extension(folder));
    return tools;
}
