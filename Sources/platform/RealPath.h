#pragma once

#include <QByteArray>

#include <optional>

// The path with every symbolic link resolved, as realpath(3) gives it; none
// when that fails.
std::optional<QByteArray> realPath(const QByteArray &path);

// What a folder's entries resolve to, for scans of large folders: the folder
// is resolved once, and an entry that is not itself a link resolves to the
// resolved folder joined with its name, without walking every component of
// its path again. Links are resolved in full.
class FolderResolver {
public:
    explicit FolderResolver(const QByteArray &folder);

    // The entry's real path, as realPath(folder + "/" + name) gives it. A
    // caller that read the entry's type from the listing passes whether it
    // is a link; otherwise the entry's own status tells.
    std::optional<QByteArray> resolve(const QByteArray &name, std::optional<bool> isLink = std::nullopt) const;

    // The folder's real path; none when it cannot be resolved.
    const std::optional<QByteArray> &folder() const { return m_real; }

private:
    QByteArray m_folder;
    std::optional<QByteArray> m_real;
};
