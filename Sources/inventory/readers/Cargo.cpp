#include "inventory/readers/Cargo.h"

#include "inventory/Folders.h"
#include "inventory/Reader.h"

namespace {

QString trimmed(const QString &text, const QString &characters)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && characters.contains(text[start]))
        ++start;
    while (end > start && characters.contains(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// The program name of a line indented below a package header; none for a
// header or a line that holds only blanks (which would otherwise name the
// whole program folder).
std::optional<QString> programName(const QString &line)
{
    if (!line.startsWith(u' '))
        return std::nullopt;
    QString name = trimmed(line, QStringLiteral(" \t"));
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

QCoro::Task<ShellResult> packages() { return Inventory::runChecked({"cargo", "install", "--list"}); }

} // namespace

QList<Tool> Inventory::parseCargo(const QString &output)
{
    QList<Tool> tools;
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        if (line.startsWith(u' ')) {
            if (const auto name = programName(line); name && !tools.isEmpty())
                tools.last().commands.append(home() + "/.cargo/bin/" + *name);
            continue;
        }
        const QStringList words = trimmed(line, QStringLiteral(":")).split(u' ', Qt::SkipEmptyParts);
        if (words.size() < 2)
            continue;
        const QString &name = words[0];
        Tool tool{
            .source = Source::cargo,
            .name = name,
            .version = words[1].startsWith(u'v') ? words[1].mid(1) : words[1],
            .removal = Removal::command({"cargo", "uninstall", name}),
        };
        // A third word is the path or git source in parentheses: such a
        // package is not on the crate registry.
        if (words.size() == 2) {
            tool.registry = Registry(Registry::crates, name);
            tool.update = QStringList{"cargo", "install", name};
        }
        tools.append(tool);
    }
    return tools;
}

QCoro::Task<QList<Tool>> Inventory::cargo()
{
    if (!Shell::find("cargo"))
        co_return QList<Tool>{};
    const ShellResult result = co_await packages();
    co_return parseCargo(result.output);
}

QCoro::Task<QSet<QString>> Inventory::cargoInstalledBinaries()
{
    QSet<QString> names;
    if (!Shell::find("cargo"))
        co_return names;
    ShellResult result;
    try {
        result = co_await packages();
    } catch (...) {
        co_return names;
    }
    for (const QString &line : result.output.split(u'\n', Qt::SkipEmptyParts)) {
        if (const auto name = programName(line))
            names.insert(*name);
    }
    co_return names;
}
