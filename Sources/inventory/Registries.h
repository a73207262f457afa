#pragma once

// The registry clients: one newest-version lookup per Registry value.

#include "inventory/Krew.h"
#include "inventory/Tool.h"
#include "platform/Network.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

namespace Inventory {

// The newest published version of a package and the homepage its registry
// names, if any.
struct Published {
    QString version;
    std::optional<QUrl> homepage;

    bool operator==(const Published &) const = default;
};

// A document field that never makes decoding fail: anything that is not a
// T holds no value, so an odd homepage cannot spoil a whole lookup.
template <typename T>
struct Loose {
    std::optional<T> value;

    static Loose decode(const QJsonValue &json);
};

// Provided for texts and for maps from text to text.
template <>
Loose<QString> Loose<QString>::decode(const QJsonValue &json);
template <>
Loose<QHash<QString, QString>> Loose<QHash<QString, QString>>::decode(const QJsonValue &json);

// The time-out of one go module query.
inline constexpr double goTimeout = 90;

// The body of a GET answered with status 200. Throws URLError: badURL for an
// address that does not parse, badServerResponse for any other status, and
// the transport failure as the network layer reports it. Never retries.
// An answer past its bounds fails too: timedOut when it takes too long in
// all, badServerResponse when its body is too large. Requests wait for a
// place in their host's window, which the application's thread keeps, so
// call it from there.
QCoro::Task<QByteArray> fetch(QString address, Network::Bounds bounds = {});

// The newest version of one package. Throws whatever the request or the
// document's decoding raises; the bulk registries throw "Queried in bulk.".
QCoro::Task<Published> newest(Registry registry, Network::Bounds bounds = {});

// Decoders of the registries' documents; each throws on a document of
// another shape.
Published parseNpm(const QByteArray &body);
Published parsePyPI(const QByteArray &body);
Published parseCrate(const QByteArray &body);
Published parsePackagist(const QByteArray &body);
Published parseNuget(const QByteArray &body);
Published parseRubygem(const QByteArray &body);
// The version of a rustup release manifest.
Published parseRustup(const QByteArray &body);
// The version of a krew plugin index manifest.
Published parseKrew(const QByteArray &body);
// The version go list printed for a module query.
Published parseGoVersion(const QString &output);

} // namespace Inventory
