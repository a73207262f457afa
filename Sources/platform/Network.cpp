#include "Network.h"

#include <QCoreApplication>
#include <QPointer>

QNetworkAccessManager &Network::shared()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return *manager;
}

URLError::Code Network::errorCode(QNetworkReply::NetworkError error)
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
