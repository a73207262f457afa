#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <QCoroTask>
#include <QEventLoop>

#include <atomic>
#include <exception>
#include <optional>
#include <thread>
#include <vector>

#include <functional>

namespace Test {

namespace detail {
template <typename T>
QCoro::Task<> complete(QCoro::Task<T> &task, std::optional<T> &result, std::exception_ptr &error, bool &done,
                       QEventLoop &loop)
{
    try {
        result.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> complete(QCoro::Task<> &task, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

// Runs a task to completion on a nested event loop and gives its result or
// rethrows its error. (QCoro::waitFor never returns when the task throws.)
template <typename T>
T run(QCoro::Task<T> &&task)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    auto waiter = detail::complete(task, result, error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

inline void run(QCoro::Task<> &&task)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    auto waiter = detail::complete(task, error, done, loop);
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
}

// Writes an executable shell script (a "#!/bin/sh" line is added).
void writeScript(const QString &path, const QString &body);
// Writes a file, creating its folders.
void writeFile(const QString &path, const QByteArray &content);

// A temporary home folder. HOME points at it and TMPDIR at its "tmp"
// folder, so it must be made before the first use of Inventory::home() or
// Shell (gtest_discover_tests gives every test its own process).
class TempHome {
public:
    TempHome();
    ~TempHome();
    const QString &path() const { return m_path; }
    // Absolute path of a path relative to the home folder.
    QString at(const QString &relative) const { return m_path + "/" + relative; }
    // Helpers relative to the home folder.
    void write(const QString &relative, const QByteArray &content) const;
    void script(const QString &relative, const QString &body) const;
    void mkdir(const QString &relative) const;
    void link(const QString &relative, const QString &target) const;
    // A fake manager in ~/.local/bin, the first folder of the search path.
    void manager(const QString &name, const QString &body) const { script(".local/bin/" + name, body); }
    // Folders named vantik-* left in the temporary folder.
    QStringList workingFolders() const;

private:
    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_oldHome, m_oldTmp;
};

// A small HTTP/1.1 server on 127.0.0.1 answering fixed routes.
class HttpServer {
public:
    // Endless: a body without length that never ends, the body sent again
    // every delayMs (0: as fast as the client takes it) from a thread of its
    // own, whatever the test's thread is doing, until the client closes.
    enum class Mode { Answer, Close, Hang, Endless };
    struct Response {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
        Mode mode = Mode::Answer;
        QByteArray contentType = "application/json";
        QByteArray location; // sent as the Location header when set
    };
    struct Request {
        QByteArray method;
        QByteArray path; // with the query
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;
    };

    HttpServer();
    ~HttpServer();

    // "http://127.0.0.1:<port>"
    QString base() const;
    // Answer for one path (with its query); unknown paths get 404.
    void route(const QByteArray &path, Response response);
    void route(const QByteArray &path, int status, const QByteArray &body) { route(path, Response{status, body}); }
    // Answers every path by a function, used when no route matches.
    void fallback(std::function<Response(const Request &)> answer);
    const QList<Request> &requests() const { return m_requests; }
    int count(const QByteArray &path) const;

    // Keeps connections open after an answer (HTTP/1.1 keep-alive) instead
    // of closing each one.
    void keepAlive(bool on) { m_keepAlive = on; }
    // Connections accepted so far, and the most that were open at once.
    int connections() const { return m_connections; }
    int peakConnections() const { return m_peak; }
    int openConnections() const { return m_open; }

private:
    void serve(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const Request &request);

    QTcpServer m_server;
    bool m_keepAlive = false;
    int m_connections = 0;
    int m_open = 0;
    int m_peak = 0;
    QHash<QByteArray, Response> m_routes;
    std::function<Response(const Request &)> m_fallback;
    QList<Request> m_requests;
    std::atomic<bool> m_stopping = false;
    std::vector<std::thread> m_streams;
};

// A folder where writing fails for a real reason: `path` becomes the mount
// point of an empty read-only file system (a tmpfs) where mounting is
// allowed; elsewhere a regular file takes its place, so nothing can be made
// inside. `error` is the system's text for the reason. The mount is taken
// away at the end.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString &path);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder &) = delete;
    UnwritableFolder &operator=(const UnwritableFolder &) = delete;
    bool isReadOnlyMount() const { return m_mounted; }
    const QString &error() const { return m_error; }

private:
    QString m_path;
    bool m_mounted = false;
    QString m_error;
};

} // namespace Test
