#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// Decoding of the JSON documents managers print and keep. Failures throw
// DecodingError, whose text is the same for every shape problem.
namespace Json {

QJsonValue parse(const QByteArray &data);
QJsonValue parse(const QString &text);

QJsonObject object(const QJsonValue &value);
QJsonArray array(const QJsonValue &value);

// A required text field.
QString string(const QJsonObject &object, const QString &key);
// An optional field: missing or null gives none, another type fails.
std::optional<QString> optionalString(const QJsonObject &object, const QString &key);
std::optional<QJsonObject> optionalObject(const QJsonObject &object, const QString &key);
std::optional<QJsonArray> optionalArray(const QJsonObject &object, const QString &key);
std::optional<bool> optionalBool(const QJsonObject &object, const QString &key);
// A lenient field: anything but a text gives none and never fails.
std::optional<QString> looseString(const QJsonObject &object, const QString &key);

[[noreturn]] void fail();

} // namespace Json
