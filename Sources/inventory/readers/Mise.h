#pragma once

#include "inventory/Tool.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace Inventory {

// Gives the backend id mise recorded for an installation folder, if any.
using MiseBackend = std::function<std::optional<QString>(const QString &installPath)>;

// One tool per installed version of the user's global mise tools, from
// "mise ls --global --json". Throws ShellError when mise fails and
// DecodingError when its answer does not decode.
QCoro::Task<QList<Tool>> mise();

// The tools of a "mise ls --json" answer; homepages come from the backend
// id that backend gives for each installation folder. Throws DecodingError.
QList<Tool> parseMise(const QString &output, const MiseBackend &backend);

// The backend id in the ".mise.backend.toml" file next to an installation
// folder (in the folder that holds the tool's installations).
std::optional<QString> miseBackendFile(const QString &installPath);

// The homepage of a backend id such as "core:node" or "npm:prettier".
std::optional<QUrl> misePage(const QString &backend);

} // namespace Inventory
