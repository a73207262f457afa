#pragma once

#include "inventory/Tool.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace Inventory {

// One tool per asdf plugin with installed versions, read from disk: the
// version the global ".tool-versions" chooses when it is installed, else the
// newest installed one. Synchronous; never fails.
QList<Tool> asdf();

// The versions a ".tool-versions" text asks for, by tool name, in file
// order; a later line for the same tool replaces an earlier one.
QHash<QString, QStringList> parseToolVersions(const QString &text);

// The homepage given by the first "url = " line of a git configuration:
// only an http or https address, without a trailing ".git".
std::optional<QUrl> gitRemote(const QString &text);

} // namespace Inventory
