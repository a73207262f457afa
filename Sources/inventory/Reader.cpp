/*
 * Gives the source readers their common ways to run commands and read files. A failed command is
 * thrown as an error, while a failed file read comes back as an empty optional; the two text
 * readers share readFile and differ in how they treat invalid bytes. A blocking reader goes to the
 * thread pool, and its list or its exception returns to the awaiting coroutine.
 */
#include "inventory/Reader.h"

#include "inventory/Folders.h"
#include "platform/Error.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QtConcurrent>

#include <QCoroFuture>

#include <exception>

QCoro::Task<ShellResult> Inventory::runChecked(QStringList arguments, double timeout)
{
    ShellResult result = co_await Shell::run(std::move(arguments), timeout);
    if (result.status != 0)
        throw ShellError(result.failureText());
    co_return result;
}

QCoro::Task<QList<Tool>> Inventory::offMainThread(QList<Tool> (*reader)())
{
    // QtConcurrent turns any exception that is no QException into a bare
    // QUnhandledException; the reader's own error is carried back instead.
    struct Outcome {
        QList<Tool> tools;
        std::exception_ptr error;
    };
    // Held in a local: g++ 12 mishandles a temporary future inside co_await.
    QFuture<Outcome> future = QtConcurrent::run([reader]() -> Outcome {
        try {
            return {reader(), nullptr};
        } catch (...) {
            return {{}, std::current_exception()};
        }
    });
    Outcome outcome = co_await future;
    // Rethrown in the awaiting coroutine, so its caller can catch the type the reader threw.
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.tools);
}

QString Inventory::expandHome(const QString &path)
{
    // "~/x" becomes home() + "/x"; "~" alone and "~user/x" come back unchanged.
    if (path.startsWith(QLatin1String("~/")))
        return home() + path.mid(1);
    return path;
}

std::optional<QByteArray> Inventory::readFile(const QString &path) { return readRegularFile(path); }

std::optional<QString> Inventory::readText(const QString &path)
{
    if (auto data = readFile(path))
        return QString::fromUtf8(*data);
    return std::nullopt;
}

std::optional<QString> Inventory::readUtf8(const QString &path)
{
    const std::optional<QByteArray> data = readFile(path);
    if (!data)
        return std::nullopt;
    // Stateless makes a sequence cut short at the end of the data an error, instead of holding it
    // for a next chunk.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
