/*
 * Builds a URLError from its code alone: the code is mapped to a localized sentence, which becomes
 * the message of the Error base.
 */
#include "platform/Error.h"

#include "platform/Localized.h"

#include <QCoreApplication>

static QString describe(URLError::Code code)
{
    switch (code) {
    case URLError::badURL:
        return localized("unsupported URL");
    case URLError::badServerResponse:
        return localized("The server returned an unexpected response.");
    case URLError::cannotParseResponse:
        return localized("The response couldn’t be parsed.");
    case URLError::timedOut:
        return localized("The request timed out.");
    case URLError::cannotConnectToHost:
        return localized("Could not connect to the server.");
    case URLError::networkConnectionLost:
        return localized("The network connection was lost.");
    // Shares the general text below; with no default label, a compiler can warn when a new code
    // has no case here.
    case URLError::unknown:
        break;
    }
    return localized("The request failed.");
}

URLError::URLError(Code code) : Error(describe(code)), m_code(code) {}
