#pragma once

// The bulk outdated queries of Homebrew, mise and GitHub CLI extensions.
// Inventory::updates itself is declared in Inventory.h.

#include <QHash>
#include <QString>

namespace Inventory {

// The time-out of each bulk outdated command.
inline constexpr double bulkTimeout = 300;

// Tool name to newest version from `brew outdated --json=v2`: formulae, then
// casks; the first entry of a name wins. Throws DecodingError.
QHash<QString, QString> parseHomebrewOutdated(const QString &output);
// Tool name to newest version from `mise outdated --json`; tools without a
// "latest" are left out. Throws DecodingError.
QHash<QString, QString> parseMiseOutdated(const QString &output);
// Extension name to newest version from the lines of
// `gh extension upgrade --all --dry-run`. Never fails.
QHash<QString, QString> parseGhOutdated(const QString &output);

} // namespace Inventory
