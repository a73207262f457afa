/*
 * Opens the path first and checks the type on the open descriptor, so what is checked is what is
 * read, even if the path is replaced in between.
 */
#include "platform/RegularFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit)
{
    // Without O_NONBLOCK, opening a pipe for reading waits for a writer.
    const int descriptor =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
    } closer{descriptor};

    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    QByteArray content;
    char buffer[65536];
    while (limit < 0 || content.size() < limit) {
        // With a limit of 100000 the first read asks for 65536 bytes and, once those came, the
        // next for 34464. A limit of 0 skips the loop and gives an empty array, not none.
        const qint64 wanted = limit < 0 ? qint64(sizeof buffer) : std::min<qint64>(sizeof buffer, limit - content.size());
        const ssize_t n = ::read(descriptor, buffer, size_t(wanted));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        content.append(buffer, n);
    }
    return content;
}
