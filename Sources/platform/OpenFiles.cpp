/*
 * Lifts the soft descriptor limit to the hard one, remembering the value found before so that a
 * child can get it back.
 */
#include "platform/OpenFiles.h"

#include <sys/resource.h>

#include <limits>

namespace {
// The limit found at the first raise, handed on to started programs.
struct rlimit original {};
bool known = false;
bool raised = false;
} // namespace

void OpenFiles::raiseLimit()
{
    struct rlimit current {};
    if (::getrlimit(RLIMIT_NOFILE, &current) != 0)
        return;
    // A second call would find the raised value, so just the first one stores it.
    if (!known) {
        original = current;
        known = true;
    }
    if (current.rlim_cur >= current.rlim_max)
        return;
    current.rlim_cur = current.rlim_max;
    if (::setrlimit(RLIMIT_NOFILE, &current) == 0)
        raised = true;
}

qint64 OpenFiles::limit()
{
    struct rlimit current {};
    // RLIM_INFINITY has no qint64 counterpart and would turn negative in the cast below.
    if (::getrlimit(RLIMIT_NOFILE, &current) != 0 || current.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<qint64>::max();
    return qint64(current.rlim_cur);
}

void OpenFiles::restoreForChild()
{
    if (raised)
        ::setrlimit(RLIMIT_NOFILE, &original);
}
