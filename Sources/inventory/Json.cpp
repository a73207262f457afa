/*
 * Turns JSON text into Qt values and takes typed fields out of them, throwing instead of letting
 * Qt substitute empty defaults for a wrong type. Callers parse first, narrow the result to an
 * object or array, then read its fields. The strict accessors all end in fail(), so a caller
 * cannot tell from the error which field was wrong.
 */
#include "inventory/Json.h"

#include "platform/Error.h"
#include "platform/Localized.h"

#include <QJsonDocument>
#include <QJsonParseError>

// Does not return, which the accessors rely on: the code after their checks assumes the right
// type.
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
    if (error.error != QJsonParseError::NoError || document.isNull())
        fail();
    if (document.isArray())
        return document.array();
    return document.object();
}

QJsonValue Json::parse(const QString &text) { return parse(text.toUtf8()); }

QJsonObject Json::object(const QJsonValue &value)
{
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
    // A missing key gives an undefined value, which is not a string, so it fails just as null or a
    // number does. An empty text is accepted.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        fail();
    return value.toString();
}

namespace {
// The field's value, or none when it is missing or null.
std::optional<QJsonValue> present(const QJsonObject &object, const QString &key)
{
    // Qt tells a missing key (undefined) from a written null; both count as absent here.
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return value;
}
} // namespace

std::optional<QString> Json::optionalString(const QJsonObject &object, const QString &key)
{
    // With the key "version", null gives none, "" gives an empty text, and 3 throws.
    const auto value = present(object, key);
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
    // A stored false comes back as a filled optional, so callers must test for presence and value
    // separately.
    return value ? std::optional(value->toBool()) : std::nullopt;
}

std::optional<QString> Json::looseString(const QJsonObject &object, const QString &key)
{
    // Reads the field directly, without present(), because here a number or an object is treated
    // like a missing field.
    const QJsonValue value = object.value(key);
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}
