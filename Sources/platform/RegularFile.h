#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The content of a regular file (links followed), at most `limit` bytes when
// `limit` is not negative; none when the path is anything else or cannot be
// read. Opening never waits: a named pipe or a device found at the path is
// refused, not read.
std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit = -1);
