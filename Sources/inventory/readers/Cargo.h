#pragma once

#include "inventory/Tool.h"

#include <QList>
#include <QSet>
#include <QString>

#include <QCoroTask>

namespace Inventory {

// The packages installed with "cargo install", read from
// "cargo install --list". Throws ShellError when cargo fails.
QCoro::Task<QList<Tool>> cargo();

// The tools described by the output of "cargo install --list": one per
// package header, with the program lines below it as commands.
QList<Tool> parseCargo(const QString &output);

// The program names (not paths) cargo reports as installed. Never fails:
// any failure gives the empty set.
QCoro::Task<QSet<QString>> cargoInstalledBinaries();

} // namespace Inventory
