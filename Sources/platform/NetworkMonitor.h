#pragma once

// Whether the network is available, as far as the system can tell.
namespace NetworkMonitor {

// False only when the system reports no connection at all. Without
// a reachability backend the network counts as available. Main thread only.
bool isSatisfied();

} // namespace NetworkMonitor
