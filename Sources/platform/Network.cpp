#include "platform/Network.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslConfiguration>
#include <QThread>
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

// While the clients close, no request gets a place.
bool closing = false;

void close();

// Without an event loop (a test's process) the quit never comes: the clients
// then go while the application object is destroyed and still delivers
// events, so their threads, ending, delete what they hold for requests still
// in flight (a thread ending after delivery stopped leaves those behind).
bool ending = false;

void endClients();

// Gone before the application object: a client's thread, which closes the
// open connections as it ends, then ends while the application still exists
// (ending later, it found none to connect its TLS backend to). The first
// client to hear of the quit closes them all.
void closeAtQuit(QObject *client)
{
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, client, &close);
    if (!std::exchange(ending, true))
        qAddPostRoutine(endClients);
}

void trustBenchCertificate()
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
}

QPointer<QNetworkAccessManager> &sharedClient()
{
    static QPointer<QNetworkAccessManager> client;
    return client;
}

// A request handed to a worker, and its answer once the worker has read it.
// The worker writes the answer before it posts the resumption to the main
// thread, which reads it only then.
struct Exchange {
    std::coroutine_handle<> handle;
    Answer answer;
    bool http2 = false;
};

// Requests handed to workers whose answers the main thread has not yet
// resumed with.
int unanswered = 0;

// How far Qt's network thread may read ahead of this one. Unbounded, it
// goes on reading for as long as the socket holds data and only then looks
// at its events, so an answer that streams in faster than it is read never
// lets an abort reach it and keeps its connection reading.
constexpr qint64 readAhead = 1024 * 1024;

// Waits for the reply to finish, taking its body into `body` as it arrives,
// and aborts it when it runs past the total time or its body (announced or
// received) past the size bound; `body` is then left empty.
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

QList<QPointer<QNetworkReply>> unfinished(const QNetworkAccessManager &manager)
{
    QList<QPointer<QNetworkReply>> running;
    for (QNetworkReply *reply : manager.findChildren<QNetworkReply *>()) {
        if (!reply->isFinished())
            running.append(reply);
    }
    return running;
}

// Aborting one reply may end others (whoever awaited it resumes), so each
// is looked up again.
void abort(const QList<QPointer<QNetworkReply>> &replies)
{
    for (const QPointer<QNetworkReply> &reply : replies) {
        if (reply)
            reply->abort();
    }
}

// Sends one request and reads its answer, in the worker's thread.
QCoro::Task<> ask(QNetworkAccessManager &manager, QNetworkRequest request, Bounds bounds,
                  std::shared_ptr<Exchange> exchange)
{
    Reply reply(manager.get(request));
    Answer &answer = exchange->answer;
    answer.overrun = co_await finish(*reply, bounds, answer.body);
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    answer.error = reply->error();
    answer.errorString = reply->errorString();
    exchange->http2 = reply->attribute(QNetworkRequest::Http2WasUsedAttribute).toBool();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [exchange] {
            --unanswered;
            exchange->handle.resume();
        },
        Qt::QueuedConnection);
}

// One pool's client on a thread of its own. Making a request and reading
// its answer cost most of a lookup's CPU time; on the main thread they
// capped how many lookups a second it ran, here the pools run side by side.
// Made, used and deleted by the main thread.
class Worker : public QThread {
public:
    explicit Worker(QObject *parent) : QThread(parent)
    {
        setObjectName(QStringLiteral("Network client"));
        m_inbox.moveToThread(this);
        start();
    }
    ~Worker() override
    {
        quit();
        wait();
    }

    // The answer resumes the exchange's handle from the main thread's event
    // loop.
    void send(QNetworkRequest request, Bounds bounds, std::shared_ptr<Exchange> exchange)
    {
        ++unanswered;
        QMetaObject::invokeMethod(
            &m_inbox,
            [this, request = std::move(request), bounds, exchange = std::move(exchange)]() mutable {
                ask(*m_manager, std::move(request), bounds, std::move(exchange));
            },
            Qt::QueuedConnection);
    }
    // Returns once every request sent so far has ended and its answer is on
    // its way.
    void abortAll()
    {
        QMetaObject::invokeMethod(&m_inbox, [this] { abort(unfinished(*m_manager)); }, Qt::BlockingQueuedConnection);
    }

protected:
    void run() override
    {
        QNetworkAccessManager manager;
        m_manager = &manager;
        exec();
        // Without a close: the requests end before their client.
        abort(unfinished(manager));
        m_manager = nullptr;
    }

private:
    // Lives in the worker's thread: what is posted to it runs there. What is
    // still posted when the thread has ended goes with it.
    QObject m_inbox;
    QNetworkAccessManager *m_manager = nullptr; // the worker's thread only
};

std::array<QPointer<Worker>, pools> &workers()
{
    static std::array<QPointer<Worker>, pools> table;
    return table;
}

Worker &worker(int pool)
{
    QPointer<Worker> &worker = workers()[pool];
    if (!worker) {
        trustBenchCertificate();
        worker = new Worker(QCoreApplication::instance());
        closeAtQuit(worker);
    }
    return *worker;
}

void endClients()
{
    ending = false;
    delete std::exchange(sharedClient(), nullptr).data();
    for (QPointer<Worker> &worker : workers())
        delete std::exchange(worker, nullptr).data();
}

// Lives in the awaiting coroutine's frame, so the pointer in the queue holds only while that
// coroutine exists.
struct Waiter {
    std::coroutine_handle<> handle;
    int pool = -1;
};

struct Host {
    std::array<int, pools> busy{};
    bool multiplexed = false;
    std::deque<Waiter *> waiting;
};

// Inserting a host can move the others, so a reference into the table must not be kept across a
// suspension.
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
        // Equal room goes to the lower pool: with 3, 4 and 4 places free, pool 1 is taken.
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
        const QList<QPointer<QNetworkReply>> running =
            sharedClient() ? unfinished(*sharedClient()) : QList<QPointer<QNetworkReply>>();
        if (running.isEmpty() && unanswered == 0)
            break;
        abort(running);
        for (const QPointer<Worker> &worker : workers()) {
            if (worker)
                worker->abortAll();
        }
    }
    delete sharedClient().data();
    for (const QPointer<Worker> &worker : workers())
        delete worker.data();
    closing = false;
}

QString keyOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    // The default port is filled in, so an https URL without a port shares its places with one
    // that names 443.
    return scheme + "://" + url.host().toLower() + ":" + QString::number(url.port(scheme == "https" ? 443 : 80));
}

} // namespace

QNetworkAccessManager &shared()
{
    QPointer<QNetworkAccessManager> &client = sharedClient();
    if (!client) {
        trustBenchCertificate();
        client = new QNetworkAccessManager(QCoreApplication::instance());
        closeAtQuit(client);
    }
    return *client;
}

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

// The source is left with -1, so the place is given back once.
Place::Place(Place &&other) noexcept : m_host(std::move(other.m_host)), m_pool(other.m_pool) { other.m_pool = -1; }

Place::~Place()
{
    if (m_pool < 0)
        return;
    Host &host = hosts()[m_host];
    // Freed before admit(), which looks for room in these counts.
    --host.busy[m_pool];
    admit(host);
}

namespace {

// Resumed from the main thread's event loop once the worker has the answer.
struct Sending {
    Worker &worker;
    QNetworkRequest request;
    Bounds bounds;
    std::shared_ptr<Exchange> exchange;

    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        exchange->handle = handle;
        worker.send(std::move(request), bounds, exchange);
    }
    void await_resume() const {}
};

} // namespace

QCoro::Task<Answer> Place::get(QNetworkRequest request, Bounds bounds) const
{
    auto exchange = std::make_shared<Exchange>();
    // A named local: g++ 12 mishandles temporaries inside a co_await
    // expression.
    Sending sending{worker(m_pool), std::move(request), bounds, exchange};
    co_await sending;
    // Widens the host's window once an answer shows that it multiplexes.
    Host &host = hosts()[m_host];
    if (!host.multiplexed && exchange->http2) {
        host.multiplexed = true;
        admit(host);
    }
    co_return std::move(exchange->answer);
}

QCoro::Task<Place> place(const QUrl &url)
{
    co_return co_await Admission(keyOf(url));
}

} // namespace Network
