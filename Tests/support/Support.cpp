/*
 * Gives tests a real home folder, a local HTTP server and a folder that refuses writes, each set
 * up by a constructor and undone by its destructor. The server handles its sockets through Qt
 * signals, so requests are read and answered only while the thread that made it runs an event
 * loop. A request goes from serve(), which cuts it out of the byte stream, to answer(), which
 * picks a response and sends it at once, later, or from a stream thread.
 */
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Test {

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // qFatal ends the process, so no test goes on with a file that could not be opened.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(content);
}

void writeScript(const QString &path, const QString &body)
{
    writeFile(path, "#!/bin/sh\n" + body.toUtf8() + "\n");
    // The flags add up to mode 0755. They are set after the write because a newly created file has
    // no execute bit.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
}

// m_dir is declared before m_path, so the folder exists when its symbolic links are resolved. The
// old values are read here, before the body replaces them.
TempHome::TempHome()
    : m_path(QFileInfo(m_dir.path()).canonicalFilePath()), m_oldHome(qgetenv("HOME")), m_oldTmp(qgetenv("TMPDIR"))
{
    QDir().mkpath(m_path + "/tmp");
    qputenv("HOME", QFile::encodeName(m_path));
    qputenv("TMPDIR", QFile::encodeName(m_path + "/tmp"));
}

TempHome::~TempHome()
{
    qputenv("HOME", m_oldHome);
    if (m_oldTmp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", m_oldTmp);
}

void TempHome::write(const QString &relative, const QByteArray &content) const { writeFile(at(relative), content); }

void TempHome::script(const QString &relative, const QString &body) const { writeScript(at(relative), body); }

void TempHome::mkdir(const QString &relative) const { QDir().mkpath(at(relative)); }

// Only `relative` is placed under the home folder; `target` is passed on as given.
void TempHome::link(const QString &relative, const QString &target) const
{
    QDir().mkpath(QFileInfo(at(relative)).path());
    QFile::link(target, at(relative));
}

QStringList TempHome::workingFolders() const
{
    return QDir(at("tmp")).entryList({"vantik-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
}

HttpServer::HttpServer()
{
    // Port 0 lets the system pick a free port, which base() reads back, so several servers can run
    // side by side.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = m_server.nextPendingConnection())
            serve(socket);
    });
}

HttpServer::~HttpServer()
{
    // The flag must be set before joining, or a stream whose client stays connected would never
    // end. A stream in its pause sees the flag only afterwards, so this can take up to its
    // delayMs.
    m_stopping = true;
    for (std::thread &stream : m_streams)
        stream.join();
    m_server.close();
}

QString HttpServer::base() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

void HttpServer::route(const QByteArray &path, Response response) { m_routes.insert(path, std::move(response)); }

void HttpServer::fallback(std::function<Response(const Request &)> answer) { m_fallback = std::move(answer); }

// The comparison is exact and includes the query: "/a?x=1" does not count for "/a".
int HttpServer::count(const QByteArray &path) const
{
    int n = 0;
    for (const Request &request : m_requests)
        n += request.path == path;
    return n;
}

void HttpServer::serve(QTcpSocket *socket)
{
    ++m_connections;
    m_peak = std::max(m_peak, ++m_open);
    // Shared with the readyRead handler, which keeps the bytes of an unfinished request from one
    // signal to the next.
    auto buffer = std::make_shared<QByteArray>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
        --m_open;
        socket->deleteLater();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
        buffer->append(socket->readAll());
        // One read may bring part of a request or several at once. Complete ones are answered in
        // turn, and the rest waits for more bytes.
        for (;;) {
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed()
            // takes off.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length", "0").toLongLong();
            // The 4 is the blank line's "\r\n\r\n". With the headers ending at 60 and a length of
            // 10, 74 bytes are needed; until then nothing is removed and the next read parses the
            // request again.
            if (buffer->size() < end + 4 + length)
                return;
            request.body = buffer->mid(end + 4, length);
            buffer->remove(0, end + 4 + length);
            // Recorded before the answer, so requests that get Hang or Close are counted too.
            m_requests.append(request);
            answer(socket, request);
        }
    });
}

void HttpServer::answer(QTcpSocket *socket, const Request &request)
{
    Response response;
    if (auto it = m_routes.constFind(request.path); it != m_routes.constEnd())
        response = *it;
    else if (m_fallback)
        response = m_fallback(request);
    else
        response = Response{404, "not found"};

    if (response.mode == Mode::Hang)
        return;
    // Becomes null when the socket is deleted, which can happen before a delayed answer is due.
    QPointer<QTcpSocket> target(socket);
    const bool keepAlive = m_keepAlive;
    auto head = [response, keepAlive] {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " X\r\n";
        head += "Content-Type: " + response.contentType + "\r\n";
        if (!response.location.isEmpty())
            head += "Location: " + response.location + "\r\n";
        // Without a length the client has to read until the connection closes, so Endless also
        // announces the close whatever m_keepAlive says.
        if (response.mode != Mode::Endless)
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        head += keepAlive && response.mode != Mode::Endless ? "\r\n" : "Connection: close\r\n\r\n";
        return head;
    };
    if (response.mode == Mode::Endless) {
        socket->write(head());
        socket->flush();
        // The stream's own descriptor: the socket object may be gone before
        // the stream notices that the client has closed.
        const int descriptor = ::dup(int(socket->socketDescriptor()));
        m_streams.emplace_back([this, descriptor, chunk = response.body, delay = response.delayMs] {
            // Bytes of the current chunk already taken: if 4 of 10 went out, the next send starts
            // at 4 with 6 left.
            qsizetype sent = 0;
            while (!m_stopping) {
                pollfd writable{descriptor, POLLOUT, 0};
                // The 10 ms limit brings the loop back to m_stopping even when the client has
                // stopped reading.
                if (::poll(&writable, 1, 10) <= 0)
                    continue;
                // MSG_NOSIGNAL turns a closed connection into an error that ends the loop, instead
                // of a SIGPIPE that would end the process.
                const ssize_t written = ::send(descriptor, chunk.constData() + sent, size_t(chunk.size() - sent), MSG_NOSIGNAL);
                if (written < 0 && errno != EAGAIN && errno != EINTR)
                    break;
                if (written > 0 && (sent += written) == chunk.size()) {
                    sent = 0;
                    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                }
            }
            ::close(descriptor);
        });
        return;
    }
    auto send = [target, response, keepAlive, head] {
        if (!target)
            return;
        if (response.mode == Mode::Close) {
            target->abort();
            return;
        }
        target->write(head() + response.body);
        // Closes only after the written bytes have gone out, unlike abort() above.
        if (!keepAlive)
            target->disconnectFromHost();
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, socket, send);
    else
        send();
}

UnwritableFolder::UnwritableFolder(const QString &path) : m_path(path)
{
    QDir().mkpath(path);
    // Mounting needs privileges, so its result decides which of the two ways is used.
    m_mounted = ::mount("vantik-test", QFile::encodeName(path).constData(), "tmpfs", MS_RDONLY, "size=16k") == 0;
    if (m_mounted) {
        m_error = QString::fromLocal8Bit(std::strerror(EROFS));
        return;
    }
    // Without the right to mount: a file in the folder's place.
    QDir(path).removeRecursively();
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("a file, not a folder");
    m_error = QString::fromLocal8Bit(std::strerror(ENOTDIR));
}

UnwritableFolder::~UnwritableFolder()
{
    // MNT_DETACH takes the mount out of sight even if something inside is still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

} // namespace Test
