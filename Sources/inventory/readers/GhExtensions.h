#pragma once

// Extensions of the GitHub CLI, read from their folders: downloaded programs
// with a manifest, or git checkouts.

#include "inventory/Tool.h"

#include <QList>

namespace Inventory {

// One tool per folder ~/.local/share/gh/extensions/gh-*. Never fails.
QList<Tool> ghExtensions();

} // namespace Inventory
