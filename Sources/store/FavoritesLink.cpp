#include "store/FavoritesLink.h"

#include "platform/Localized.h"

#include "platform/Network.h"

#include "inventory/Json.h"
#include "inventory/Reader.h"
#include "platform/BuildSettings.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCoroTimer>

#include <chrono>

namespace {

const QString enabledKey = QStringLiteral("favoritesLinkEnabled");
const QString usernameKey = QStringLiteral("favoritesLinkUsername");
const QString pageKey = QStringLiteral("favoritesLinkPage");
} // namespace

std::optional<std::pair<QString, QString>> publicName(const Tool &tool)
{
    if (tool.registry) {
        static const QHash<Registry::Case, QString> kinds = {
            {Registry::npm, QStringLiteral("npm")},           {Registry::pypi, QStringLiteral("pypi")},
            {Registry::crates, QStringLiteral("crates")},     {Registry::goModule, QStringLiteral("go")},
            {Registry::rubygem, QStringLiteral("gem")},       {Registry::packagist, QStringLiteral("composer")},
            {Registry::nuget, QStringLiteral("nuget")},       {Registry::krew, QStringLiteral("krew")},
        };
        if (const auto kind = kinds.constFind(tool.registry->value()); kind != kinds.constEnd())
            return std::pair(*kind, tool.registry->name());
        if (tool.registry->value() == Registry::rustup)
            return std::pair(QStringLiteral("rustup"), QStringLiteral("rustup"));
    }
    if (tool.source == Source::homebrew && !tool.name.contains(QLatin1Char('/'))) {
        const bool cask = tool.removal == Removal::command({"brew", "uninstall", "--cask", tool.name});
        return std::pair(cask ? QStringLiteral("cask") : QStringLiteral("brew"), tool.name);
    }
    if (tool.registry && tool.homepage) {
        const auto registry = tool.registry->value();
        const bool named = registry == Registry::homebrew || registry == Registry::mise || registry == Registry::ghExtensions;
        if (named && tool.homepage->host(QUrl::FullyEncoded) == BuildSettings::githubHost()) {
            const QStringList parts = tool.homepage->path(QUrl::FullyDecoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
            if (parts.size() >= 2) {
                QString name = parts[0] + QLatin1Char('/') + parts[1];
                if (name.endsWith(QLatin1String(".git")))
                    name.chop(4);
                return std::pair(QStringLiteral("github"), name);
            }
        }
    }
    return std::nullopt;
}

std::shared_ptr<Keychain> FavoritesLink::standardKeychain()
{
    return Keychain::item(BuildSettings::bundleIdentifier(), QStringLiteral("favoritesLinkToken"));
}

FavoritesLink::Effects FavoritesLink::defaultEffects()
{
    return Effects{.send = &FavoritesLink::request, .keychain = standardKeychain()};
}

FavoritesLink::FavoritesLink(Defaults &defaults, Effects effects, QObject *parent)
    : QObject(parent),
      m_defaults(defaults),
      m_send(std::move(effects.send)),
      m_keychain(std::move(effects.keychain)),
      m_copy(std::move(effects.copy))
{
    m_isEnabled = m_defaults.boolean(enabledKey).value_or(false);
    m_username = m_defaults.string(usernameKey).value_or(QString());

    const auto data = m_defaults.data(pageKey);
    if (!data)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(*data);
    const QJsonObject object = document.object();
    const QJsonValue url = object.value(QLatin1String("url"));
    const QJsonValue list = object.value(QLatin1String("list"));
    const QJsonValue token = object.value(QLatin1String("token"));
    if (!document.isObject() || !url.isString() || !list.isString() || !(token.isUndefined() || token.isString()))
        return;
    Page page{.url = url.toString(), .list = list.toString()};
    if (token.isString()) {
        // Written by an older version; the next save moves the token to the keychain.
        page.token = token.toString();
        m_page = page;
        return;
    }
    m_loadingPage = true;
    loadToken(page);
}

FavoritesLink::~FavoritesLink() = default;

QCoro::Task<> FavoritesLink::loadToken(Page page)
{
    QPointer<FavoritesLink> self(this);
    const std::shared_ptr<Keychain> keychain = m_keychain;
    std::optional<QString> token;
    bool unread = false;
    try {
        token = co_await keychain->read();
    } catch (const KeychainError &) {
        unread = true;
    }
    if (!self)
        co_return;
    m_loadingPage = false;
    // A page whose token the keychain cannot give now is still public: it
    // stays known, and its token is asked for again when it is needed.
    if (token || unread) {
        page.token = token.value_or(QString());
        m_page = page;
        m_tokenUnread = unread;
        Q_EMIT pageChanged();
    }
    Q_EMIT pageLoaded();
}

QCoro::Task<bool> FavoritesLink::readToken()
{
    if (!m_tokenUnread)
        co_return true;
    QPointer<FavoritesLink> self(this);
    const std::shared_ptr<Keychain> keychain = m_keychain;
    std::optional<QString> token;
    try {
        token = co_await keychain->read();
    } catch (const KeychainError &error) {
        if (self)
            fail(error.message());
        co_return false;
    }
    if (!self || !m_page)
        co_return false;
    m_tokenUnread = false;
    if (token) {
        m_page->token = *token;
    } else {
        // Not in the keychain at all: no page, as at start.
        m_page.reset();
        m_defaults.remove(pageKey);
        Q_EMIT pageChanged();
    }
    co_return true;
}

QCoro::Task<bool> FavoritesLink::canKeep(std::optional<QString> token)
{
    // A page is never created or replaced while its token cannot be kept:
    // the item is written first with what it holds if the request fails,
    // the page's token or (with no page) nothing.
    QPointer<FavoritesLink> self(this);
    const std::shared_ptr<Keychain> keychain = m_keychain;
    try {
        const QString written = token.value_or(QString());
        co_await keychain->write(written);
        if (!token)
            co_await keychain->remove();
    } catch (const KeychainError &error) {
        if (self)
            fail(error.message());
        co_return false;
    }
    co_return bool(self);
}

QCoro::Task<> FavoritesLink::pageReady()
{
    if (m_loadingPage)
        co_await qCoro(this, &FavoritesLink::pageLoaded);
}

void FavoritesLink::setUsername(const QString &username)
{
    m_defaults.setString(usernameKey, username);
    if (username == m_username)
        return;
    m_username = username;
    Q_EMIT usernameChanged();
}

void FavoritesLink::setPhase(Phase phase)
{
    if (phase != Phase::failed)
        m_keychainProblem.reset();
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void FavoritesLink::fail(std::optional<QString> keychainProblem)
{
    m_keychainProblem = std::move(keychainProblem);
    setPhase(Phase::failed);
}

void FavoritesLink::setIsEnabled(bool on)
{
    if (on == m_isEnabled)
        return;
    m_isEnabled = on;
    Q_EMIT isEnabledChanged();
}

std::optional<QString> FavoritesLink::problem() const
{
    switch (m_phase) {
    case Phase::failed:
        if (m_keychainProblem)
            return localized("Couldn’t use the keychain: %1").arg(*m_keychainProblem);
        return localized("Couldn’t update the link.");
    case Phase::usernameTaken:
        return localized("This username is taken. Choose another one.");
    default:
        return std::nullopt;
    }
}

bool FavoritesLink::isUsernameValid() const
{
    static const QRegularExpression pattern(QStringLiteral("\\A[a-z0-9][a-z0-9._-]*[a-z0-9]\\z"));
    return m_username.isEmpty() || pattern.match(m_username).hasMatch();
}

std::optional<QString> FavoritesLink::encoded(const QString &text)
{
    // A lone surrogate has no UTF-8 form.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return std::nullopt;
    }
    // Unreserved characters stay as they are; "@" and "/" too.
    return QString::fromLatin1(text.toUtf8().toPercentEncoding("@/"));
}

QString FavoritesLink::content(const QString &list) const
{
    const auto user = encoded(m_username);
    if (user && !user->isEmpty())
        return list + QStringLiteral("&user=") + *user;
    return list;
}

QString FavoritesLink::address(const Page &page)
{
    const QStringList parts = page.url.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return BuildSettings::serviceBaseURL() + QStringLiteral("/api/favs/") + (parts.isEmpty() ? QString() : parts.last());
}

bool FavoritesLink::isCurrent(const QString &list) const
{
    if (!m_page || m_page->list != content(list))
        return false;
    if (m_username.isEmpty())
        return true;
    return m_page->url.endsWith(QStringLiteral("/favs/") + m_username);
}

void FavoritesLink::clearResult()
{
    if (m_phase == Phase::copied || m_phase == Phase::failed || m_phase == Phase::usernameTaken)
        setPhase(Phase::idle);
}

QCoro::Task<std::optional<QString>> FavoritesLink::save(std::optional<Page> page)
{
    QPointer<FavoritesLink> self(this);
    const std::shared_ptr<Keychain> keychain = m_keychain;
    if (page) {
        // The token first: a page is stored only with its token kept.
        try {
            co_await keychain->write(page->token);
        } catch (const KeychainError &error) {
            co_return std::optional<QString>(error.message());
        }
        if (!self)
            co_return std::nullopt;
        m_page = page;
        m_tokenUnread = false;
        Q_EMIT pageChanged();
        // The token never goes into the defaults, also not when the stored
        // page came with one.
        const QJsonObject object{{QStringLiteral("url"), page->url}, {QStringLiteral("list"), page->list}};
        m_defaults.setData(pageKey, QJsonDocument(object).toJson(QJsonDocument::Compact));
        co_return std::nullopt;
    }
    m_page.reset();
    m_tokenUnread = false;
    Q_EMIT pageChanged();
    m_defaults.remove(pageKey);
    try {
        co_await keychain->remove();
    } catch (const KeychainError &) {
        // The page is gone; only its worthless token stays behind.
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> FavoritesLink::publish(QString list)
{
    QPointer<FavoritesLink> self(this);
    co_await pageReady();
    if (!self || !m_isEnabled || !isUsernameValid() || m_phase == Phase::working)
        co_return std::nullopt;
    const QString body = content(list);
    setPhase(Phase::working);

    if (m_page && !isCurrent(list) && !co_await readToken())
        co_return std::nullopt;
    if (m_page && !isCurrent(list)) {
        const QString token = m_page->token;
        const std::optional<QString> kept = token;
        if (!co_await canKeep(kept))
            co_return std::nullopt;
        enum { updated, gone, taken, failed } outcome = failed;
        QString url;
        try {
            // Arguments as named values: g++ 12 mishandles temporaries held across a co_await.
            const QString method = QStringLiteral("PUT");
            const QString target = address(*m_page);
            const std::optional<QString> bearer = token;
            const std::optional<QString> payload = body;
            const Response response = co_await m_send(method, target, bearer, payload);
            if (response.status == 200) {
                url = Json::string(Json::object(Json::parse(response.data)), QStringLiteral("url"));
                outcome = updated;
            } else if (response.status == 403 || response.status == 404) {
                outcome = gone;
            } else if (response.status == 409) {
                outcome = taken;
            }
        } catch (...) {
            outcome = failed;
        }
        if (!self)
            co_return std::nullopt;
        switch (outcome) {
        case updated: {
            const std::optional<Page> next = Page{.url = url, .token = token, .list = body};
            if (const auto problem = co_await save(next)) {
                if (self)
                    fail(problem);
                co_return std::nullopt;
            }
            break;
        }
        case gone: {
            const std::optional<Page> none;
            co_await save(none);
            break;
        }
        case taken:
            setPhase(Phase::usernameTaken);
            co_return std::nullopt;
        case failed:
            setPhase(Phase::failed);
            co_return std::nullopt;
        }
        if (!self)
            co_return std::nullopt;
    }

    if (!m_page) {
        const std::optional<QString> none;
        if (!co_await canKeep(none))
            co_return std::nullopt;
        enum { created, taken, failed } outcome = failed;
        Page page{.list = body};
        try {
            const QString method = QStringLiteral("POST");
            const QString target = BuildSettings::serviceBaseURL() + QStringLiteral("/api/favs");
            const std::optional<QString> bearer;
            const std::optional<QString> payload = body;
            const Response response = co_await m_send(method, target, bearer, payload);
            if (response.status == 201) {
                const QJsonObject reply = Json::object(Json::parse(response.data));
                page.url = Json::string(reply, QStringLiteral("url"));
                page.token = Json::string(reply, QStringLiteral("token"));
                outcome = created;
            } else if (response.status == 409) {
                outcome = taken;
            }
        } catch (...) {
            outcome = failed;
        }
        if (!self)
            co_return std::nullopt;
        if (outcome == taken) {
            setPhase(Phase::usernameTaken);
            co_return std::nullopt;
        }
        if (outcome == failed) {
            setPhase(Phase::failed);
            co_return std::nullopt;
        }
        const std::optional<Page> next = page;
        if (const auto problem = co_await save(next)) {
            if (!self)
                co_return std::nullopt;
            // The keychain failed after it took the probe: the new page is
            // taken down again while its token is still at hand.
            const QString method = QStringLiteral("DELETE");
            const QString target = address(page);
            const std::optional<QString> bearer = page.token;
            const std::optional<QString> payload;
            try {
                co_await m_send(method, target, bearer, payload);
            } catch (...) {
            }
            if (self)
                fail(problem);
            co_return std::nullopt;
        }
        if (!self)
            co_return std::nullopt;
    }

    setPhase(Phase::copied);
    // Spelled out as the result type: QCoro moves from an lvalue of another type.
    co_return std::optional<QString>(m_page->url);
}

QCoro::Task<> FavoritesLink::copy(QString list)
{
    QPointer<FavoritesLink> self(this);
    const auto url = co_await publish(list);
    if (!self || !url)
        co_return;
    if (m_copy)
        m_copy(*url);
    co_await QCoro::sleepFor(std::chrono::seconds(2));
    if (self && m_phase == Phase::copied)
        clearResult();
}

QCoro::Task<> FavoritesLink::setEnabled(bool on)
{
    QPointer<FavoritesLink> self(this);
    co_await pageReady();
    if (!self || m_phase == Phase::working || on == m_isEnabled)
        co_return;
    if (!on && m_page) {
        setPhase(Phase::working);
        // Switched off, the page must come down: that takes its token.
        if (!co_await readToken())
            co_return;
    }
    if (on || !m_page) {
        setIsEnabled(on);
        m_defaults.setBoolean(enabledKey, on);
        setPhase(Phase::idle);
        co_return;
    }

    bool deleted = false;
    try {
        const QString method = QStringLiteral("DELETE");
        const QString target = address(*m_page);
        const std::optional<QString> bearer = m_page->token;
        const std::optional<QString> payload;
        const Response response = co_await m_send(method, target, bearer, payload);
        deleted = response.status == 204 || response.status == 403 || response.status == 404;
    } catch (...) {
        deleted = false;
    }
    if (!self)
        co_return;
    if (!deleted) {
        setPhase(Phase::failed);
        co_return;
    }
    const std::optional<Page> none;
    co_await save(none);
    if (!self)
        co_return;
    setIsEnabled(false);
    m_defaults.setBoolean(enabledKey, false);
    setPhase(Phase::idle);
}

QString FavoritesLink::cleanUsername(const QString &text)
{
    QString clean;
    // Decomposing first turns accented letters into the letter and its marks.
    for (const QChar character : text.normalized(QString::NormalizationForm_D)) {
        if (character.category() == QChar::Mark_NonSpacing)
            continue;
        const QChar folded = character.toCaseFolded();
        const char16_t code = folded.unicode();
        const bool kept = (code >= u'a' && code <= u'z') || (code >= u'0' && code <= u'9') || code == u'.' || code == u'_'
                          || code == u'-';
        if (!kept)
            continue;
        clean.append(folded);
        if (clean.size() == 30)
            break;
    }
    return clean;
}

std::optional<QString> FavoritesLink::list(const QList<Tool> &tools)
{
    QStringList kinds;
    QHash<QString, QStringList> groups;
    for (const Tool &tool : tools) {
        const auto name = publicName(tool);
        if (!name)
            continue;
        const auto text = encoded(name->second);
        if (!text)
            continue;
        if (!groups.contains(name->first))
            kinds.append(name->first);
        QStringList &group = groups[name->first];
        if (!group.contains(*text))
            group.append(*text);
    }
    if (kinds.isEmpty())
        return std::nullopt;
    QStringList parts;
    for (const QString &kind : kinds)
        parts.append(kind + QLatin1Char('=') + groups.value(kind).join(QLatin1Char(',')));
    return parts.join(QLatin1Char('&'));
}

QCoro::Task<FavoritesLink::Response> FavoritesLink::request(QString method, QString address, std::optional<QString> token,
                                                            std::optional<QString> body)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw URLError(URLError::badURL);
    QNetworkRequest request(url);
    request.setTransferTimeout(20'000);
    if (token) {
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
        // Qt would send the token on to wherever a redirect points; the
        // redirect's own status fails the call instead.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    }
    const QByteArray verb = method.toUtf8();
    Network::Reply reply(body ? Network::shared().sendCustomRequest(request, verb, body->toUtf8())
                                                            : Network::shared().sendCustomRequest(request, verb));
    co_await qCoro(reply.get()).waitForFinished();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw URLError(Network::errorCode(reply->error()));
        co_return Response{reply->readAll(), 0};
    }
    co_return Response{reply->readAll(), status.toInt()};
}
