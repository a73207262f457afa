#pragma once

// Finding installed tools: the listing entry and the newest-version lookup.
// The readers of the single sources are declared in their own headers.

#include "inventory/Tool.h"
#include "platform/Network.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

namespace Inventory {

// The tools one source has installed, without repeated ids, sorted by
// display name. Fails with whatever the source's reader raises.
QCoro::Task<QList<Tool>> list(Source source);

// Newer versions and registry homepages of a list of tools, keyed by id.
struct Updates {
    QHash<QString, QString> latest;
    QHash<QString, QUrl> homepages;
    int failures = 0;

    bool operator==(const Updates &) const = default;
};

// Never fails: what cannot be answered is counted in failures.
// The bounds apply to every registry request.
QCoro::Task<Updates> updates(QList<Tool> tools, Network::Bounds bounds = {});

} // namespace Inventory
