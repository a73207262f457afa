#pragma once

// The Deno reader: the shims "deno install" writes into ~/.deno/bin.

#include "inventory/Tool.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace Inventory {

// The installed version of an npm package, by package name.
using InstalledVersion = std::function<std::optional<QString>(const QString &package)>;

// The tools of all Deno shims; empty when Deno is not found. Never fails.
QList<Tool> deno();

// The tool of one shim's text; none when it is not a shim of "deno install"
// that runs an npm, jsr or web package.
std::optional<Tool> parseDeno(const QString &text, const QString &file, const InstalledVersion &installedVersion);

} // namespace Inventory
