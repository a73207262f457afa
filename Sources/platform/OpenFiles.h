#pragma once

#include <QtGlobal>

// The process's limit on open files. Listing starts hundreds of programs at
// once, each holding descriptors while it runs.
namespace OpenFiles {

// Raises the soft limit to the hard limit; called at start.
void raiseLimit();
// The soft limit in force.
qint64 limit();
// Gives a started program (or the image this process execs) the soft limit
// the process had before the raise; runs between fork and exec, so it only
// makes the system call.
void restoreForChild();

} // namespace OpenFiles
