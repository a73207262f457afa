#pragma once

#include <QString>

// An exclusive lock on a folder that marks it as in use by a live process:
// held while its descriptor is open in this process or in a program that
// inherited it, and let go when they all end, killed or not.
namespace FolderLock {

// The folder's descriptor (close-on-exec), locked once anyone probing it
// has let go; -1 when the folder cannot be opened.
int take(const QString &folder);

// Removes the folder when it is a folder (not a link) of this user that no
// one holds, and, with a mark, holds an entry by that name; anything else
// is left alone.
void removeIfAbandoned(const QString &folder, const QString &mark = {});

} // namespace FolderLock
