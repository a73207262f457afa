#pragma once

// The pnpm, Yarn, Bun and Volta readers.

#include "inventory/Tool.h"
#include "inventory/readers/Npm.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace Inventory {

// pnpm's global packages, when pnpm is on the search path or, found in a
// Node.js runtime, has its home folder. Fails with the listing's failure
// text or the decoding error of its output.
QCoro::Task<QList<Tool>> pnpm();

// The packages of Yarn's and Bun's global manifests, when the program is
// found. Fail with the decoding error of a manifest that does not decode.
QList<Tool> yarn();
QList<Tool> bun();

// The tools of a global package.json folder: an unreadable manifest gives
// none, an undecodable one throws DecodingError.
QList<Tool> globals(Source source, const QString &folder, const PackageCommand &update,
                    const PackageCommand &remove);

// Volta's package records, when Volta is found. Never fails.
QList<Tool> volta();

// The tool of one Volta package record; none when the text is no record.
std::optional<Tool> parseVolta(const QString &text, const QString &volta);

} // namespace Inventory
