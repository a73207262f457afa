/*
 * Gives the source readers their common tools: running a manager command, moving blocking file
 * work to the thread pool, reading files and taking JSON apart. File functions answer a failed
 * read with an empty optional, while JSON functions report a wrong shape by throwing through
 * Json::fail(). A typical path is runChecked() or readFile(), then Json::parse(), then the typed
 * accessors on the result.
 */
#include "Reader.h"

#include "Localized.h"

#include "Error.h"
#include "Folders.h"
#include "RegularFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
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
        // Empty whenever error is set, so error has to be looked at first.
        QList<Tool> tools;
        std::exception_ptr error;
    };
    // Held in a local: g++ 12 mishandles a temporary future inside co_await.
    QFuture<Outcome> future = QtConcurrent::run([reader]() -> Outcome {
        // Nothing may escape this lambda, or QtConcurrent would replace the exception and its
        // message would be lost.
        try {
            return {reader(), nullptr};
        } catch (...) {
            return {{}, std::current_exception()};
        }
    });
    Outcome outcome = co_await future;
    // Thrown again in the awaiting coroutine, so callers see the same exception type as if they
    // had called the reader directly.
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    co_return std::move(outcome.tools);
}

QString Inventory::expandHome(const QString &path)
{
    // Only "~/" at the start is expanded; "~" alone and "~name/x" come back unchanged.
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
    // Stateless makes a multi-byte character cut off at the end an error; otherwise the decoder
    // would hold it back and wait for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object and the assignment to QString does the work, so hasError()
    // means something only after this line.
    QString text = decoder.decode(*data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

void Json::fail()
{
    throw DecodingError(localized("The data couldn’t be read because it isn’t in the correct format."));
}

QJsonValue Json::parse(const QByteArray &data)
{
    QJsonParseError error{};
    // QJsonDocument takes only objects and arrays at the top, which is all
    // the managers print.
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    // Empty input is a parse error too, so a manager that printed nothing ends in the same
    // DecodingError.
    if (error.error != QJsonParseError::NoError || document.isNull())
        fail();
    if (document.isArray())
        return document.array();
    return document.object();
}

QJsonValue Json::parse(const QString &text) { return parse(text.toUtf8()); }

QJsonObject Json::object(const QJsonValue &value)
{
    // Looking up a missing key gives an undefined value, which fails this test as well; callers
    // can therefore pass object.value(key) without checking that the key is there.
    if (!value.isObject())
        fail();
    return value.toObject();
}

QJsonArray Json::array(const QJsonValue &value)
{
    if (!value.isArray())
        fail();
    return value.toArray();
}

QString Json::string(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // Missing, null and non-text fields all fail, but an empty text is accepted.
    if (!value.isString())
        fail();
    return value.toString();
}

namespace {
// The field's value, or none when it is missing or null.
std::optional<QJsonValue> present(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}
} // namespace

std::optional<QString> Json::optionalString(const QJsonObject &object, const QString &key)
{
    const auto value = present(object, key);
    // For the key "a", {} and {"a": null} give none, while {"a": 1} throws. The other optional
    // accessors follow the same pattern with their own type.
    if (value && !value->isString())
        fail();
    return value ? std::optional(value->toString()) : std::nullopt;
}

std::optional<QJsonObject> Json::optionalObject(const QJsonObject &object, const QString &key)
{
    const auto value = present(object, key);
    if (value && !value->isObject())
        fail();
    return value ? std::optional(value->toObject()) : std::nullopt;
}

std::optional<QJsonArray> Json::optionalArray(const QJsonObject &object, const QString &key)
{
    const auto value = present(object, key);
    if (value && !value->isArray())
        fail();
    return value ? std::optional(value->toArray()) : std::nullopt;
}

std::optional<bool> Json::optionalBool(const QJsonObject &object, const QString &key)
{
    const auto value = present(object, key);
    if (value && !value->isBool())
        fail();
    // A field that is false gives an optional holding false, which is not the same as none;
    // testing the optional alone only tells whether the field was there.
    return value ? std::optional(value->toBool()) : std::nullopt;
}

std::optional<QString> Json::looseString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}
