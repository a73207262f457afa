#pragma once

// PHP packages installed globally with Composer, read from Composer's files.

#include "inventory/Tool.h"

#include <QList>
#include <QString>

namespace Inventory {

// The packages the user required globally that have commands. Never fails:
// a missing program, home or document gives the empty list.
QList<Tool> composer();

// The tools of a global composer.json and its vendor/composer/installed.json;
// bin is the folder that holds the packages' commands. A document that does
// not decode gives the empty list.
QList<Tool> parseComposer(const QString &manifest, const QString &installed, const QString &bin);

} // namespace Inventory
