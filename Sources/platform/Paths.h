#pragma once

#include <QString>

// Well-known folders of the user.
namespace Paths {

// The user's Caches folder (~/.cache, or XDG_CACHE_HOME).
QString caches();

} // namespace Paths
