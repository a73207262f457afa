#pragma once

#include "inventory/Tool.h"

#include <QList>
#include <QString>

#include <QCoroTask>

namespace Inventory {

// The applications pipx keeps, one per environment, from
// "pipx list --json". Throws ShellError when pipx fails and DecodingError
// when its answer does not decode.
QCoro::Task<QList<Tool>> pipx();

// The tools of a pipx JSON answer. Throws DecodingError when a required
// key is missing or of the wrong type.
QList<Tool> parsePipx(const QString &output);

// The tools uv installed, from "uv tool list". Throws ShellError when uv
// fails.
QCoro::Task<QList<Tool>> uv();

// The tools of a "uv tool list" answer: lines of a name and a "v" version.
QList<Tool> parseUv(const QString &output);

} // namespace Inventory
