#pragma once

// .NET global tools, listed by the dotnet program.

#include "inventory/Tool.h"

#include <QList>
#include <QString>

#include <QCoroTask>

namespace Inventory {

// The global tools that "dotnet tool list --global" prints. Fails with a
// ShellError when the command fails, or with whatever Shell::run raises.
QCoro::Task<QList<Tool>> dotnet();

// The tools of the rows after the last rule of dashes. Never fails.
QList<Tool> parseDotnet(const QString &output);

} // namespace Inventory
