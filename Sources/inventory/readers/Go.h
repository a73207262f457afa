#pragma once

#include "inventory/Tool.h"

#include <QList>
#include <QString>

#include <QCoroTask>

namespace Inventory {

// The programs installed with "go install", read from "go version -m" of
// the Go program folder (GOBIN, else GOPATH/bin). Throws ShellError when a
// go command fails.
QCoro::Task<QList<Tool>> go();

// The tools described by the output of "go version -m <folder>": one per
// program that reports a main module. Lines it does not understand are
// skipped.
QList<Tool> parseGo(const QString &output);

} // namespace Inventory
