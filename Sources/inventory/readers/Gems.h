#pragma once

// Ruby gems that provide commands, read from the gem specifications of every
// Ruby installation on the machine. No gem command is run to list anything.

#include "inventory/Tool.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace Inventory {

// One parsed gem specification.
struct Gem {
    QString name;
    QString version;
    QString summary;
    QStringList executables;
    QStringList dependencies;
    std::optional<QString> homepage;

    bool operator==(const Gem &) const = default;
};

// The gems that come with Ruby itself and are never listed.
const QSet<QString> &bundledGems();

// One gem folder and how its gems are managed.
struct GemFolder {
    // Its "specifications" sub-folder holds the .gemspec files.
    QString folder;
    // Where the gems' commands are installed; the folder's "bin" when absent.
    std::optional<QString> bin;
    // The gem program that manages the folder; without it the gems can be
    // neither updated nor removed.
    std::optional<QString> gem;
    QStringList options;
    // Tells this Ruby apart from the others.
    std::optional<QString> installation;

    bool operator==(const GemFolder &) const = default;
};

// The gem folders of every Ruby, in the order they are visited: rubies of
// version managers, Homebrew's, the user gem folders, the one of macOS.
// The fixed system folders (/opt/homebrew, /Library) are looked up below
// root, which is empty except in tests.
QList<GemFolder> gemFolders(const QString &root = {});

// The gem tools of every Ruby. Never fails.
QList<Tool> gems();

// The tools of one gem folder. Never fails.
QList<Tool> gems(const QString &folder, const std::optional<QString> &bin, const std::optional<QString> &gem,
                 const QStringList &options, const std::optional<QString> &installation);

// The name, version, summary, executables, run-time dependencies and
// homepage of a .gemspec text; none without both a name and a version.
std::optional<Gem> parseGemspec(const QString &text);

// The gems a user asked for: the newest of each name that has executables,
// is no dependency of another gem and does not come with Ruby.
QList<Gem> requested(const QList<Gem> &gems);

} // namespace Inventory
