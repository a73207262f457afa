#pragma once

// kubectl plug-ins installed with krew, read from krew's receipts.

#include "inventory/Tool.h"

#include <QList>
#include <QString>

#include <optional>

namespace Inventory {

// One tool per receipt in ~/.krew/receipts. Never fails.
QList<Tool> krew();

// The plug-in of one receipt text, managed by the krew program at the given
// path; none without a plug-in name or a version.
std::optional<Tool> parseKrew(const QString &text, const QString &krew);

} // namespace Inventory
