#pragma once

#include "platform/Error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <memory>

// The process's one HTTP client and what its replies' failures mean.
namespace Network {

// Owned by the application object and gone as it quits, before the main
// thread ends; the requests still under way are aborted first, so whoever
// awaits one ends with its failure. A process whose event loop never ran
// ends its clients as the application object is destroyed.
QNetworkAccessManager &shared();

// The URL error code of a transport failure.
URLError::Code errorCode(QNetworkReply::NetworkError error);

struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};
// A reply deleted from the event loop once its owner lets it go.
using Reply = std::unique_ptr<QNetworkReply, LaterDeleter>;

// The most connections the window opens to one host over HTTP/1.1: enough
// that 1,000 lookups at 50 ms take about 2 s (npm itself opens 15).
inline constexpr int connectionsPerHost = 24;
// The most requests one connection runs at once once a host answers over
// HTTP/2: Qt's own stream limit. Qt queues what goes beyond it and walks
// that whole queue for every stream it opens, which grows with the square
// of the requests.
inline constexpr int streamsPerConnection = 100;
// The most connections, each with its own client, the window keeps to a
// host that multiplexes: 1,000 requests on the wire at once.
inline constexpr int multiplexedConnections = 10;

// A place in the window of requests in flight to one host (scheme, host and
// port). Requests beyond the window wait here, before the HTTP client sees
// them, so a request's time-outs start only when it is sent. Letting the
// place go starts the next waiting request. Main thread only.
class Place {
public:
    Place(Place &&other) noexcept;
    Place &operator=(Place &&) = delete;
    ~Place();

    // The client to send this request with; each pool of the window has its
    // own, so their connection limits add up.
    QNetworkAccessManager &manager() const;
    // Widens the host's window once an answer shows that it multiplexes.
    void learn(const QNetworkReply &reply) const;

private:
    friend class Admission;
    Place(QString host, int pool) : m_host(std::move(host)), m_pool(pool) {}
    QString m_host;
    int m_pool = -1;
};

// Waits for a place in the window of the address's host.
QCoro::Task<Place> place(const QUrl &url);

// How long and how much one answer may take.
struct Bounds {
    // Without receiving anything; restarts with every chunk.
    std::chrono::milliseconds idle{20000};
    // From sending to the last byte, however steadily it arrives.
    std::chrono::milliseconds total{120000};
    qint64 bodyBytes = 32 * 1024 * 1024;
};

enum class Overrun { none, tooLong, tooLarge };

// Waits for the reply to finish, taking its body into `body` as it arrives,
// and aborts it when it runs past the total time or its body (announced or
// received) past the size bound; `body` is then left empty. The idle
// time-out is the request's own transfer time-out.
QCoro::Task<Overrun> finish(QNetworkReply &reply, const Bounds &bounds, QByteArray &body);

} // namespace Network
