#pragma once

#include "platform/Error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <QCoroTask>

#include <chrono>
#include <memory>

// The process's HTTP clients and what their replies' failures mean.
namespace Network {

// The client of the main thread, for requests outside the window of
// places. Like the window's clients, owned by the application object and
// gone as it quits, before the main thread ends; the requests still under
// way are aborted first, so whoever awaits one ends with its failure. A
// process whose event loop never ran ends its clients as the application
// object is destroyed.
QNetworkAccessManager &shared();

// The URL error code of a transport failure.
URLError::Code errorCode(QNetworkReply::NetworkError error);

struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};
// A reply deleted from the event loop once its owner lets it go.
using Reply = std::unique_ptr<QNetworkReply, LaterDeleter>;

// The most connections the window opens to one host over HTTP/1.1: enough
// that 1,000 lookups at 50 ms take about 1.6 s (npm itself opens 15, but
// spends more time on each answer).
inline constexpr int connectionsPerHost = 32;
// The most requests one connection runs at once once a host answers over
// HTTP/2: Qt's own stream limit. Qt queues what goes beyond it and walks
// that whole queue for every stream it opens, which grows with the square
// of the requests.
inline constexpr int streamsPerConnection = 100;
// The most connections, each with its own client, the window keeps to a
// host that multiplexes: 1,000 requests on the wire at once.
inline constexpr int multiplexedConnections = 10;

// How long and how much one answer may take.
struct Bounds {
    // Without receiving anything; restarts with every chunk.
    std::chrono::milliseconds idle{20000};
    // From sending to the last byte, however steadily it arrives.
    std::chrono::milliseconds total{120000};
    qint64 bodyBytes = 32 * 1024 * 1024;
};

enum class Overrun { none, tooLong, tooLarge };

// How a request sent from a place ended. A reply that ran past its total
// time or its size bound (announced or received) was aborted; its body is
// then empty.
struct Answer {
    Overrun overrun = Overrun::none;
    QVariant status; // the HTTP status, invalid when none arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorString;
    QByteArray body;
};

// A place in the window of requests in flight to one host (scheme, host and
// port). Requests beyond the window wait here, before the HTTP client sees
// them, so a request's time-outs start only when it is sent. Letting the
// place go starts the next waiting request. Main thread only.
class Place {
public:
    Place(Place &&other) noexcept;
    Place &operator=(Place &&) = delete;
    ~Place();

    // Sends a GET with the client of this place's pool and waits for its
    // end. Each pool has its own client, so their connection limits add up,
    // and its own thread, where the request is made and its answer read;
    // the answer is handed back in this thread. The idle time-out is the
    // request's own transfer time-out. An answer that shows that the host
    // multiplexes widens its window.
    QCoro::Task<Answer> get(QNetworkRequest request, Bounds bounds) const;

private:
    friend class Admission;
    Place(QString host, int pool) : m_host(std::move(host)), m_pool(pool) {}
    QString m_host;
    int m_pool = -1;
};

// Waits for a place in the window of the address's host.
QCoro::Task<Place> place(const QUrl &url);

} // namespace Network
