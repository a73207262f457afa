#pragma once

// The Homebrew reader: installed formulae and casks that give command-line
// programs.

#include "inventory/Tool.h"

#include <QList>
#include <QString>

#include <QCoroTask>

#include <functional>

namespace Inventory {

// Whether a formula, by its short name, installs programs.
using HasCommands = std::function<bool(const QString &formula)>;

// Runs "brew info" and "brew --prefix"; fails with their failure text or
// the decoding error of the printed document.
QCoro::Task<QList<Tool>> homebrew();

// The tools of a "brew info --json=v2 --installed" document: formulae
// first, then casks, each in document order. Throws DecodingError when the
// document does not decode; no partial list is given.
QList<Tool> parseHomebrew(const QString &output, const HasCommands &hasCommands);

// The has-commands test against a Homebrew prefix: a non-empty opt bin or
// sbin folder; "nvm" always passes.
bool homebrewHasCommands(const QString &prefix, const QString &formula);

} // namespace Inventory
