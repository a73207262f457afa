/*
 * Looks up the newest published version of a package. For most registries newest builds an
 * address, fetch downloads the body within the given bounds, and a parse function turns that body
 * into a Published value; Go modules go through the go command instead. Failed requests and
 * unusable versions travel to the caller as exceptions. Homepages are optional: they are read
 * through Loose and Tool::webAddress, which give no value where a field is odd.
 */
#include "inventory/Registries.h"

#include "platform/Localized.h"

#include "platform/Network.h"

#include "inventory/Json.h"
#include "inventory/Reader.h"
#include "inventory/Shell.h"
#include "platform/BuildSettings.h"
#include "platform/Error.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace Inventory {

// The type is tested first because toString() returns an empty string for other types, which would
// pass for a real value.
template <>
Loose<QString> Loose<QString>::decode(const QJsonValue &json)
{
    if (!json.isString())
        return {};
    return {json.toString()};
}

// An empty object gives an empty map, which still counts as a value; {"Docs": null} gives none.
template <>
Loose<QHash<QString, QString>> Loose<QHash<QString, QString>>::decode(const QJsonValue &json)
{
    if (!json.isObject())
        return {};
    const QJsonObject object = json.toObject();
    QHash<QString, QString> map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // One value of another type makes the whole map unreadable.
        if (!it.value().isString())
            return {};
        map.insert(it.key(), it.value().toString());
    }
    return {std::move(map)};
}

namespace {

// A missing key reads as an undefined QJsonValue, so absent, null, non-text and non-web values all
// end as no homepage.
std::optional<QUrl> homepageOf(const QJsonObject &object, const QString &key)
{
    return Tool::webAddress(Loose<QString>::decode(object.value(key)).value);
}

// Removes a single lower-case v: "v1.2.3" becomes "1.2.3", while "V1.2.3" stays as it is.
QString withoutLeadingV(QString version)
{
    if (version.startsWith(QLatin1Char('v')))
        version.remove(0, 1);
    return version;
}

// Keeps a scoped npm name in one path segment: "@scope/pkg" becomes "@scope%2Fpkg", so the
// "/latest" added behind it still follows the whole name. The copy is needed because replace()
// changes the string it is called on.
QString segmentOf(const QString &name)
{
    return QString(name).replace(QLatin1Char('/'), QLatin1String("%2F"));
}

} // namespace

QCoro::Task<QByteArray> fetch(QString address, Network::Bounds bounds)
{
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A URL can be valid and still have no host or another scheme, so all of this is settled
    // before the request waits for a place.
    if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
        throw URLError(URLError::badURL);

    QNetworkRequest request(url);
    // Qt's transfer timeout runs out when no bytes move for that long, so it limits a stall and
    // not the whole download.
    request.setTransferTimeout(int(bounds.idle.count()));
    request.setRawHeader("User-Agent", "Vantik/1.0");

    // Held until the answer is read; the next waiting request starts then.
    const Network::Place place = co_await Network::place(url);
    Network::Answer answer = co_await place.get(std::move(request), bounds);
    // The order of these checks decides which error the caller sees: an overrun comes before the
    // status, and the status before the transport error.
    if (answer.overrun == Network::Overrun::tooLong)
        throw URLError(URLError::timedOut);
    if (answer.overrun == Network::Overrun::tooLarge)
        throw URLError(URLError::badServerResponse);

    const QVariant &status = answer.status;
    // A status other than 200 fails as such, even where the network layer
    // also flags it (404, a redirect it would not follow).
    if (status.isValid() && status.toInt() != 200)
        throw URLError(URLError::badServerResponse);
    // Also reached with status 200, when the transfer broke after the headers; a partial body must
    // not get to a parser.
    if (answer.error != QNetworkReply::NoError)
        throw URLError(Network::errorCode(answer.error), answer.errorString);
    if (!status.isValid())
        throw URLError(URLError::badServerResponse);
    co_return std::move(answer.body);
}

Published parseNpm(const QByteArray &body)
{
    const QJsonObject document = Json::object(Json::parse(body));
    return {Json::string(document, "version"), homepageOf(document, "homepage")};
}

Published parsePyPI(const QByteArray &body)
{
    const QJsonObject document = Json::object(Json::parse(body));
    const QJsonObject info = Json::object(document.value("info"));
    Published published{Json::string(info, "version"), std::nullopt};

    // Labels are matched in lower case, so "Homepage" and "homepage" are the same entry. If two
    // labels differ only in case, the one visited last stays, and QHash promises no order of
    // visiting.
    QHash<QString, QString> urls;
    if (const auto projectUrls = Loose<QHash<QString, QString>>::decode(info.value("project_urls")).value) {
        for (auto it = projectUrls->cbegin(); it != projectUrls->cend(); ++it)
            urls.insert(it.key().toLower(), it.value());
    }

    auto entry = [&urls](const char *key) -> std::optional<QString> {
        const auto it = urls.constFind(QLatin1String(key));
        return it == urls.constEnd() ? std::nullopt : std::optional(*it);
    };
    const std::optional<QString> candidates[] = {
        Loose<QString>::decode(info.value("home_page")).value,
        entry("homepage"),
        entry("repository"),
        entry("source"),
    };
    for (const auto &candidate : candidates) {
        if (auto address = Tool::webAddress(candidate)) {
            published.homepage = address;
            break;
        }
    }
    return published;
}

Published parseCrate(const QByteArray &body)
{
    const QJsonObject document = Json::object(Json::parse(body));
    const QJsonObject crate = Json::object(document.value("crate"));
    Published published{Json::string(crate, "max_stable_version"), homepageOf(crate, "homepage")};
    // The repository stands in when the homepage is absent and also when it is no web address.
    if (!published.homepage)
        published.homepage = homepageOf(crate, "repository");
    return published;
}

Published parsePackagist(const QByteArray &body)
{
    const QJsonObject document = Json::object(Json::parse(body));
    const QJsonObject packages = Json::object(document.value("packages"));
    std::optional<QString> stable;
    // The first version without a dash wins, so the result depends on newer releases being listed
    // first: "v3.1.0-RC1", "v3.0.2", "v2.9.0" gives "3.0.2". Branch names such as "dev-main"
    // contain a dash and are passed over too. The loop goes on after a match, so later entries are
    // still decoded.
    for (const QJsonValue &releases : packages) {
        for (const QJsonValue &release : Json::array(releases)) {
            const auto version = Json::optionalString(Json::object(release), "version");
            if (!stable && version && !version->contains(QLatin1Char('-')))
                stable = version;
        }
    }
    if (!stable)
        throw URLError(URLError::cannotParseResponse);
    return {withoutLeadingV(*stable), std::nullopt};
}

Published parseNuget(const QByteArray &body)
{
    const QJsonObject document = Json::object(Json::parse(body));
    const QJsonArray versions = Json::array(document.value("versions"));
    QStringList texts;
    for (const QJsonValue &version : versions) {
        // toString() would make an empty string of a non-text entry, and that has no dash, so it
        // could be picked as a stable version.
        if (!version.isString())
            Json::fail();
        texts.append(version.toString());
    }
    // Searched from the back, which relies on the list being in ascending order: "1.0.0", "1.1.0",
    // "2.0.0-beta" gives "1.1.0". An empty list, or one with prereleases only, ends in the throw
    // below.
    for (auto it = texts.crbegin(); it != texts.crend(); ++it) {
        if (!it->contains(QLatin1Char('-')))
            return {*it, std::nullopt};
    }
    throw URLError(URLError::cannotParseResponse);
}

Published parseRubygem(const QByteArray &body)
{
    return {Json::string(Json::object(Json::parse(body)), "version"), std::nullopt};
}

Published parseRustup(const QByteArray &body)
{
    // The line anchor keeps schema-version = '1' from matching. The lazy group ends at the first
    // quote of either kind, so version = '1.2.3' gives 1.2.3.
    static const QRegularExpression pattern(QStringLiteral("^version = ['\"](.+?)['\"]"),
                                            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(body));
    if (!match.hasMatch())
        throw ShellError(localized("Unexpected rustup response."));
    return {match.captured(1), std::nullopt};
}

Published parseKrew(const QByteArray &body)
{
    const auto version = krewVersion(QString::fromUtf8(body));
    if (!version)
        throw URLError(URLError::cannotParseResponse);
    return {*version, std::nullopt};
}

Published parseGoVersion(const QString &output)
{
    // Trimmed before the v is removed, as a v behind leading white space would not be found:
    // "v1.4.0\n" becomes "1.4.0".
    return {withoutLeadingV(output.trimmed()), std::nullopt};
}

QCoro::Task<Published> newest(Registry registry, Network::Bounds bounds)
{
    const QString &name = registry.name();
    // Each address is a named local: g++ 12 mishandles temporaries inside a
    // co_await expression.
    QString address;
    switch (registry.value()) {
    case Registry::npm:
        address = BuildSettings::npmRegistry() + "/" + segmentOf(name) + "/latest";
        co_return parseNpm(co_await fetch(address, bounds));
    case Registry::pypi:
        address = BuildSettings::pypiRegistry() + "/pypi/" + name + "/json";
        co_return parsePyPI(co_await fetch(address, bounds));
    case Registry::crates:
        address = BuildSettings::cratesRegistry() + "/api/v1/crates/" + name;
        co_return parseCrate(co_await fetch(address, bounds));
    // The go command resolves @latest itself, under the module settings of its environment. The
    // bounds parameter plays no part here; goTimeout limits the run.
    case Registry::goModule: {
        // Built before the co_await: g++ 12 rejects a braced list of
        // literals inside one.
        QStringList command{QStringLiteral("go"), QStringLiteral("list"), QStringLiteral("-m"),
                            QStringLiteral("-f"), QStringLiteral("{{.Version}}"), name + "@latest"};
        const ShellResult result = co_await Shell::run(std::move(command), goTimeout);
        // Shell::run returns normally on a non-zero status, so without this check the output of a
        // failed query would be taken for a version.
        if (result.status != 0)
            throw ShellError(result.failureText());
        co_return parseGoVersion(result.output);
    }
    case Registry::rubygem:
        address = BuildSettings::rubygemsRegistry() + "/api/v1/gems/" + name + ".json";
        co_return parseRubygem(co_await fetch(address, bounds));
    case Registry::packagist:
        address = BuildSettings::packagistRegistry() + "/p2/" + name + ".json";
        co_return parsePackagist(co_await fetch(address, bounds));
    case Registry::nuget:
        // This service addresses packages by lower-case name, so "Some.Package" is requested as
        // "some.package".
        address = BuildSettings::nugetRegistry() + "/v3-flatcontainer/" + name.toLower() + "/index.json";
        co_return parseNuget(co_await fetch(address, bounds));
    case Registry::krew:
        address = BuildSettings::krewIndex() + "/kubernetes-sigs/krew-index/master/plugins/" + name + ".yaml";
        co_return parseKrew(co_await fetch(address, bounds));
    case Registry::rustup:
        address = BuildSettings::rustupReleases() + "/rustup/release-stable.toml";
        co_return parseRustup(co_await fetch(address, bounds));
    case Registry::homebrew:
    case Registry::mise:
    case Registry::ghExtensions:
        break;
    }
    throw ShellError(localized("Queried in bulk."));
}

} // namespace Inventory
