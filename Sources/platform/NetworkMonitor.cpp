#include "platform/NetworkMonitor.h"

#include <QNetworkInformation>

namespace NetworkMonitor {

bool isSatisfied()
{
    // Loading is tried once; the backend then follows the system by itself.
    static const bool loaded = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    QNetworkInformation *information = loaded ? QNetworkInformation::instance() : nullptr;
    if (!information)
        return true;
    // Like a satisfied network path: any usable connection counts, even one
    // that reaches only the local network; an unknown state is not a refusal.
    return information->reachability() != QNetworkInformation::Reachability::Disconnected;
}

} // namespace NetworkMonitor
