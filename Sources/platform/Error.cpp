#include "Error.h"

#include <QCoreApplication>

static QString describe(URLError::Code code)
{
    switch (code) {
    case URLError::badURL:
        return QCoreApplication::translate("Vantik", "unsupported URL");
    case URLError::badServerResponse:
        return QCoreApplication::translate("Vantik", "The server returned an unexpected response.");
    case URLError::cannotParseResponse:
        return QCoreApplication::translate("Vantik", "The response couldn’t be parsed.");
    case URLError::timedOut:
        return QCoreApplication::translate("Vantik", "The request timed out.");
    case URLError::cannotConnectToHost:
        return QCoreApplication::translate("Vantik", "Could not connect to the server.");
    case URLError::networkConnectionLost:
        return QCoreApplication::translate("Vantik", "The network connection was lost.");
    case URLError::unknown:
        break;
    }
    return QCoreApplication::translate("Vantik", "The request failed.");
}

URLError::URLError(Code code) : Error(describe(code)), m_code(code) {}
