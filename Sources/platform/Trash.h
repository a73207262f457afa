#pragma once

#include <QString>

namespace Trash {
// Moves a file or folder to the user's Trash; throws FileError with the
// system's message when that fails.
void move(const QString &path);
}
