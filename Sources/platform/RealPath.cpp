#include "platform/RealPath.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

std::optional<QByteArray> realPath(const QByteArray &path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.constData(), resolved))
        return std::nullopt;
    return QByteArray(resolved);
}

FolderResolver::FolderResolver(const QByteArray &folder) : m_folder(folder), m_real(realPath(folder)) {}

std::optional<QByteArray> FolderResolver::resolve(const QByteArray &name, std::optional<bool> isLink) const
{
    const QByteArray path = m_folder + '/' + name;
    // "." and ".." and names with a slash are not plain entries of the folder.
    if (!m_real || name.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return realPath(path);
    if (!isLink) {
        struct stat status;
        if (::lstat(path.constData(), &status) != 0)
            return std::nullopt;
        isLink = S_ISLNK(status.st_mode);
    }
    if (*isLink)
        return realPath(path);
    // The root folder resolves to "/", which takes no second slash.
    return (*m_real == "/" ? QByteArray() : *m_real) + '/' + name;
}
