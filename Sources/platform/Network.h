#pragma once

#include "Error.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <memory>

// The process's one HTTP client and what its replies' failures mean.
namespace Network {

// Owned by the application object, so it is gone before the main thread.
QNetworkAccessManager &shared();

// The URL error code of a transport failure.
URLError::Code errorCode(QNetworkReply::NetworkError error);

struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};
// A reply deleted from the event loop once its owner lets it go.
using Reply = std::unique_ptr<QNetworkReply, LaterDeleter>;

} // namespace Network
