#include "platform/Network.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <QCoroNetworkReply>

#include <algorithm>
#include <array>
#include <coroutine>
#include <deque>
#include <utility>

namespace Network {

namespace {

// Qt opens at most this many HTTP/1.1 connections per host and client, and
// queues the rest inside, where their time-outs already run.
constexpr int channelsPerClient = 6;
constexpr int plainPools = (connectionsPerHost + channelsPerClient - 1) / channelsPerClient;
constexpr int pools = std::max(plainPools, multiplexedConnections);

std::array<QPointer<QNetworkAccessManager>, pools> &clients()
{
    static std::array<QPointer<QNetworkAccessManager>, pools> table;
    return table;
}

// While the clients close, no request gets a place.
bool closing = false;

void close();

// Without an event loop (a test's process) the quit never comes: the clients
// then go while the application object is destroyed and still delivers
// events, so their threads, ending, delete what they hold for requests still
// in flight (a thread ending after delivery stopped leaves those behind).
bool ending = false;

void endClients()
{
    ending = false;
    for (QPointer<QNetworkAccessManager> &manager : clients())
        delete std::exchange(manager, nullptr).data();
}

QNetworkAccessManager *newClient()
{
#ifdef VANTIK_BENCH_TRUST
    static const bool trusted = [] {
        const QString file = qEnvironmentVariable("VANTIK_BENCH_CA_FILE");
        if (!file.isEmpty()) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.addCaCertificates(file);
            QSslConfiguration::setDefaultConfiguration(configuration);
        }
        return true;
    }();
    Q_UNUSED(trusted);
#endif
    QCoreApplication *application = QCoreApplication::instance();
    auto *manager = new QNetworkAccessManager(application);
    // Gone before the application object: its thread, which closes the
    // open connections as it ends, then ends while the application still
    // exists (ending later, it found none to connect its TLS backend to).
    // The first client to hear of the quit closes them all.
    QObject::connect(application, &QCoreApplication::aboutToQuit, manager, &close);
    if (!std::exchange(ending, true))
        qAddPostRoutine(endClients);
    return manager;
}

QNetworkAccessManager &client(int pool)
{
    QPointer<QNetworkAccessManager> &manager = clients()[pool];
    if (!manager)
        manager = newClient();
    return *manager;
}

struct Waiter {
    std::coroutine_handle<> handle;
    int pool = -1;
};

struct Host {
    std::array<int, pools> busy{};
    bool multiplexed = false;
    std::deque<Waiter *> waiting;
};

QHash<QString, Host> &hosts()
{
    static QHash<QString, Host> table;
    return table;
}

// HTTP/1.1 spreads the connection ceiling evenly over its pools; HTTP/2
// gives each of its connections the streams one connection runs at once.
int capacity(const Host &host, int pool)
{
    if (host.multiplexed)
        return pool < multiplexedConnections ? streamsPerConnection : 0;
    if (pool >= plainPools)
        return 0;
    return connectionsPerHost / plainPools + (pool < connectionsPerHost % plainPools ? 1 : 0);
}

// The pool with the most room, taken; -1 when the window is full.
int take(Host &host)
{
    int best = -1;
    int room = 0;
    for (int pool = 0; pool < pools; ++pool) {
        const int free = capacity(host, pool) - host.busy[pool];
        if (free > room) {
            room = free;
            best = pool;
        }
    }
    if (best >= 0)
        ++host.busy[best];
    return best;
}

// Resumes from the event loop, not inside whoever woke it.
void wake(const Waiter &waiter)
{
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [handle = waiter.handle] { handle.resume(); }, Qt::QueuedConnection);
}

// Hands free places to waiting requests, oldest first.
void admit(Host &host)
{
    while (!host.waiting.empty() && !closing) {
        const int pool = take(host);
        if (pool < 0)
            return;
        Waiter *waiter = host.waiting.front();
        host.waiting.pop_front();
        waiter->pool = pool;
        wake(*waiter);
    }
}

// The application quits with requests under way. A reply deleted with its
// client never resumes whoever awaits it, so first every waiting request is
// refused and every running one aborted, until none is left: each awaiting
// coroutine resumes, fails with its error and unwinds while the objects it
// touches still exist. A request it starts meanwhile is aborted in its turn.
void close()
{
    closing = true;
    for (Host &host : hosts()) {
        for (const Waiter *waiter : std::exchange(host.waiting, {}))
            wake(*waiter);
    }
    while (true) {
        // The event loop has returned: the resumptions queued so far run
        // here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        QList<QPointer<QNetworkReply>> running;
        for (const QPointer<QNetworkAccessManager> &manager : clients()) {
            if (!manager)
                continue;
            for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>()) {
                if (!reply->isFinished())
                    running.append(reply);
            }
        }
        if (running.isEmpty())
            break;
        for (const QPointer<QNetworkReply> &reply : running) {
            if (reply)
                reply->abort();
        }
    }
    for (const QPointer<QNetworkAccessManager> &manager : clients())
        delete manager.data();
    closing = false;
}

QString keyOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme + "://" + url.host().toLower() + ":" + QString::number(url.port(scheme == "https" ? 443 : 80));
}

} // namespace

QNetworkAccessManager &shared() { return client(0); }

URLError::Code errorCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts the reply
        return URLError::timedOut;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return URLError::cannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
        return URLError::networkConnectionLost;
    default:
        return URLError::unknown;
    }
}

class Admission {
public:
    explicit Admission(QString host) : m_host(std::move(host)) {}

    bool await_ready()
    {
        if (closing)
            return true;
        Host &host = hosts()[m_host];
        // Nobody overtakes a request that is already waiting.
        if (host.waiting.empty())
            m_waiter.pool = take(host);
        return m_waiter.pool >= 0;
    }
    void await_suspend(std::coroutine_handle<> handle)
    {
        m_waiter.handle = handle;
        hosts()[m_host].waiting.push_back(&m_waiter);
    }
    Place await_resume()
    {
        Place place(m_host, m_waiter.pool);
        // Refused like an aborted request; a place handed out before is
        // given back.
        if (closing)
            throw URLError(errorCode(QNetworkReply::OperationCanceledError));
        return place;
    }

private:
    QString m_host;
    Waiter m_waiter;
};

Place::Place(Place &&other) noexcept : m_host(std::move(other.m_host)), m_pool(other.m_pool) { other.m_pool = -1; }

Place::~Place()
{
    if (m_pool < 0)
        return;
    Host &host = hosts()[m_host];
    --host.busy[m_pool];
    admit(host);
}

QNetworkAccessManager &Place::manager() const { return client(m_pool); }

void Place::learn(const QNetworkReply &reply) const
{
    Host &host = hosts()[m_host];
    if (host.multiplexed || !reply.attribute(QNetworkRequest::Http2WasUsedAttribute).toBool())
        return;
    host.multiplexed = true;
    admit(host);
}

QCoro::Task<Place> place(const QUrl &url)
{
    co_return co_await Admission(keyOf(url));
}

// How far Qt's network thread may read ahead of this one. Unbounded, it
// goes on reading for as long as the socket holds data and only then looks
// at its events, so an answer that streams in faster than it is read never
// lets an abort reach it and keeps its connection reading.
constexpr qint64 readAhead = 1024 * 1024;

QCoro::Task<Overrun> finish(QNetworkReply &reply, const Bounds &bounds, QByteArray &body)
{
    auto overrun = std::make_shared<Overrun>(Overrun::none);
    auto received = std::make_shared<QByteArray>();
    QPointer<QNetworkReply> target(&reply);
    auto stop = [target, overrun, received](Overrun why) {
        if (!target || target->isFinished() || *overrun != Overrun::none)
            return;
        *overrun = why;
        received->clear();
        target->abort();
    };
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::CoarseTimer);
    QObject::connect(&limit, &QTimer::timeout, &reply, [stop] { stop(Overrun::tooLong); });
    reply.setReadBufferSize(readAhead);
    const qint64 most = bounds.bodyBytes;
    // Whether the body has grown past its bound with what arrived. A reply
    // Qt aborted itself (its transfer time-out) is closed and has nothing.
    auto take = [target, received, most] {
        if (target->isOpen())
            *received += target->readAll();
        return received->size() > most;
    };
    // The announced length refuses a body at once.
    QObject::connect(&reply, &QNetworkReply::metaDataChanged, &reply, [stop, target, most] {
        if (target->header(QNetworkRequest::ContentLengthHeader).toLongLong() > most)
            stop(Overrun::tooLarge);
    });
    QObject::connect(&reply, &QNetworkReply::readyRead, &reply, [stop, take] {
        if (take())
            stop(Overrun::tooLarge);
    });
    if (!reply.isFinished()) {
        limit.start(bounds.total);
        co_await qCoro(&reply).waitForFinished();
    }
    if (*overrun == Overrun::none && take()) {
        *overrun = Overrun::tooLarge;
        received->clear();
    }
    body = std::move(*received);
    co_return *overrun;
}

} // namespace Network
