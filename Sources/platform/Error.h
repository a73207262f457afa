#pragma once

#include <QString>

#include <exception>

// The one base of every failure the system raises: it carries the text the
// user is shown (the "localized description").
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A failure with a user-facing message of the system's own.
class ShellError : public Error {
public:
    using Error::Error;
};

// A failed HTTP request or an unusable response.
class URLError : public Error {
public:
    enum Code {
        badURL,
        badServerResponse,
        cannotParseResponse,
        timedOut,
        cannotConnectToHost,
        networkConnectionLost,
        unknown,
    };
    URLError(Code code, QString message) : Error(std::move(message)), m_code(code) {}
    explicit URLError(Code code);
    Code code() const noexcept { return m_code; }

private:
    Code m_code;
};

// A document that could not be decoded (JSON of the wrong shape, missing
// required fields).
class DecodingError : public Error {
public:
    using Error::Error;
};

// A file-system operation that failed (folders, files, launching a program).
class FileError : public Error {
public:
    using Error::Error;
};
