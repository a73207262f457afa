/*
 * Publishes a list of tools as a web page, keeps that page up to date, and takes it down when the
 * link is switched off. list() turns tools into the text to send, publish() creates or updates the
 * page through send(), and save() records the result: address and list in the settings, the token
 * in the keychain. The phase doubles as a lock, since publish() and setEnabled() do nothing while
 * it is working. Both first wait for the page loaded at start. Nearly every step is awaited, so a
 * coroutine must check its QPointer before it touches members again.
 */
#include "store/FavoritesLink.h"

#include "platform/Localized.h"

#include "platform/Network.h"

#include "inventory/Json.h"
#include "inventory/Reader.h"
#include "platform/BuildSettings.h"
#include "platform/Error.h"
#include "platform/Pause.h"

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

#include <chrono>

namespace {

const QString enabledKey = QStringLiteral("favoritesLinkEnabled");
const QString usernameKey = QStringLiteral("favoritesLinkUsername");
const QString pageKey = QStringLiteral("favoritesLinkPage");
} // namespace

// Gives the kind and name under which others can find the tool, trying the registry first, then
// Homebrew, then a GitHub homepage. A tool that fits none of these has no public name and is left
// out of the list.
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
        // The name is fixed here, so several rustup entries end up as one in list().
        if (tool.registry->value() == Registry::rustup)
            return std::pair(QStringLiteral("rustup"), QStringLiteral("rustup"));
    }
    // A slash marks a formula or cask from a tap, which its bare kind and name would not identify;
    // such a tool can still be named by its GitHub homepage below.
    if (tool.source == Source::homebrew && !tool.name.contains(QLatin1Char('/'))) {
        // The uninstall command is what tells a cask from a formula here, so it must match word
        // for word the one the tool was given.
        const bool cask = tool.removal == Removal::command({"brew", "uninstall", "--cask", tool.name});
        return std::pair(cask ? QStringLiteral("cask") : QStringLiteral("brew"), tool.name);
    }
    if (tool.registry && tool.homepage) {
        const auto registry = tool.registry->value();
        const bool named = registry == Registry::homebrew || registry == Registry::mise || registry == Registry::ghExtensions;
        if (named && tool.homepage->host(QUrl::FullyEncoded) == BuildSettings::githubHost()) {
            // Only the first two path segments count: "/owner/repo.git/" and
            // "/owner/repo/tree/main" both give "owner/repo".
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
    // Settings that do not have this form are treated as no page at all. A missing token is
    // normal, since save() never writes one there.
    if (!document.isObject() || !url.isString() || !list.isString() || !(token.isUndefined() || token.isString()))
        return;
    Page page{.url = url.toString(), .list = list.toString()};
    if (token.isString()) {
        // Written by an older version; the next save moves the token to the keychain.
        page.token = token.toString();
        m_page = page;
        return;
    }
    // Set before the call because a QCoro task starts running at once: if loadToken finished
    // without suspending, setting the flag afterwards would leave pageReady() waiting for a signal
    // already sent.
    m_loadingPage = true;
    loadToken(page);
}

FavoritesLink::~FavoritesLink() = default;

// Ends in one of three ways: the token is read and the page is known, the keychain fails and the
// page is known with its token marked unread, or the keychain holds no token and there is no page.
QCoro::Task<> FavoritesLink::loadToken(Page page)
{
    QPointer<FavoritesLink> self(this);
    // A copy of the shared pointer keeps the keychain object alive through the await even if this
    // object goes away.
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
    // Sent in each of these cases, and last, so that whoever waits in pageReady() resumes with the
    // page and flags settled.
    Q_EMIT pageLoaded();
}

// Makes sure the page's token is in memory before a request needs it. True means only that the
// keychain answered or had nothing left to answer: the page may have been dropped on the way, so
// callers must look at m_page again. On a keychain error the phase is already failed when this
// gives false.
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
            fail(keychainProblem(error.message()));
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
        // With no page the write was only a trial, so the empty item is removed again.
        if (!token)
            co_await keychain->remove();
    } catch (const KeychainError &error) {
        if (self)
            fail(keychainProblem(error.message()));
        co_return false;
    }
    // False as well when the object went away during the awaits, so that send() stops before it
    // uses a member.
    co_return bool(self);
}

QCoro::Task<> FavoritesLink::pageReady()
{
    // The flag is tested first because a signal sent earlier would never arrive. The object can
    // disappear during the wait, so callers check their own pointer afterwards.
    if (m_loadingPage)
        co_await qCoro(this, &FavoritesLink::pageLoaded);
}

// Stores the name before taking it over, so a failed write leaves the old one in use. The
// published page is not touched; isCurrent() then reports it as outdated and the next publish()
// updates it.
std::optional<QString> FavoritesLink::setUsername(const QString &username)
{
    if (auto error = m_defaults.setString(usernameKey, username)) {
        fail(settingsProblem(*error));
        return error;
    }
    if (username != m_username) {
        m_username = username;
        Q_EMIT usernameChanged();
    }
    return std::nullopt;
}

void FavoritesLink::setPhase(Phase phase)
{
    // A text belongs to one failure only. Once the phase has moved on, a later plain failure shows
    // the general message instead of an old cause.
    if (phase != Phase::failed)
        m_problem.reset();
    if (phase == m_phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void FavoritesLink::fail(std::optional<QString> problem)
{
    // Another failure while one shows: observers hear of the new text too.
    const bool newText = m_phase == Phase::failed && m_problem != problem;
    m_problem = std::move(problem);
    setPhase(Phase::failed);
    if (newText)
        Q_EMIT phaseChanged();
}

QString FavoritesLink::keychainProblem(const QString &message)
{
    return localized("Couldn’t use the keychain: %1").arg(message);
}

QString FavoritesLink::settingsProblem(const QString &cause)
{
    return localized("Couldn’t change this: %1").arg(cause);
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
        return m_problem.value_or(localized("Couldn’t update the link."));
    case Phase::usernameTaken:
        return localized("This username is taken. Choose another one.");
    default:
        return std::nullopt;
    }
}

bool FavoritesLink::isUsernameValid() const
{
    // Needs at least two characters, with a letter or digit at both ends: "a.b" passes, "a" and
    // "-ab" do not. An empty name is valid and means the page has none. \z, unlike $, does not let
    // a trailing line break through.
    static const QRegularExpression pattern(QStringLiteral("\\A[a-z0-9][a-z0-9._-]*[a-z0-9]\\z"));
    return m_username.isEmpty() || pattern.match(m_username).hasMatch();
}

// Percent-encodes a text so that it can stand in the list: "a b" becomes "a%20b", while
// "@scope/pkg" stays as it is. Commas, "&" and "=" are encoded too, so they cannot be taken for
// the list's own separators.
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

// The user name is part of the text that is sent and also stored as the page's list, as in
// "npm=eslint&user=ann", so changing the name alone makes the page outdated.
QString FavoritesLink::content(const QString &list) const
{
    const auto user = encoded(m_username);
    if (user && !user->isEmpty())
        return list + QStringLiteral("&user=") + *user;
    return list;
}

QString FavoritesLink::address(const Page &page)
{
    // The page's last path segment is its identifier in the service: a page address ending in
    // "/favs/ann" is changed and deleted at "/api/favs/ann".
    const QStringList parts = page.url.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return BuildSettings::serviceBaseURL() + QStringLiteral("/api/favs/") + (parts.isEmpty() ? QString() : parts.last());
}

bool FavoritesLink::isCurrent(const QString &list) const
{
    if (!m_page || m_page->list != content(list))
        return false;
    if (m_username.isEmpty())
        return true;
    // The address comes from the service's reply, so it is compared as well: the right list under
    // an address without the chosen name still needs an update.
    return m_page->url.endsWith(QStringLiteral("/favs/") + m_username);
}

void FavoritesLink::clearResult()
{
    if (m_phase == Phase::copied || m_phase == Phase::failed || m_phase == Phase::usernameTaken)
        setPhase(Phase::idle);
}

// Gives the problem's text, or none on success. None is also given when the object is gone, so
// callers must check that before they take it as success. If storing a page fails, m_page keeps
// its former value.
QCoro::Task<std::optional<QString>> FavoritesLink::save(std::optional<Page> page)
{
    QPointer<FavoritesLink> self(this);
    const std::shared_ptr<Keychain> keychain = m_keychain;
    if (page) {
        // The token first: a page is stored only with its token kept.
        try {
            co_await keychain->write(page->token);
        } catch (const KeychainError &error) {
            co_return keychainProblem(error.message());
        }
        if (!self)
            co_return std::nullopt;
        // The token never goes into the defaults, also not when the stored
        // page came with one.
        const QJsonObject object{{QStringLiteral("url"), page->url}, {QStringLiteral("list"), page->list}};
        if (auto error = m_defaults.setData(pageKey, QJsonDocument(object).toJson(QJsonDocument::Compact)))
            co_return settingsProblem(*error);
        m_page = page;
        m_tokenUnread = false;
        Q_EMIT pageChanged();
        co_return std::nullopt;
    }
    m_page.reset();
    m_tokenUnread = false;
    Q_EMIT pageChanged();
    // The page is gone whatever is stored: an address left behind finds no
    // token in the keychain at the next start and reads as no page.
    m_defaults.remove(pageKey);
    try {
        co_await keychain->remove();
    } catch (const KeychainError &) {
        // The page is gone; only its worthless token stays behind.
    }
    co_return std::nullopt;
}

// Creates the page, or updates the existing one, and records the result. Every ending except done
// and gone has already set the phase, or found the object destroyed. For gone the phase stays
// working, so that publish() can go on to create a new page under the same lock.
QCoro::Task<FavoritesLink::Outcome> FavoritesLink::send(QString body)
{
    QPointer<FavoritesLink> self(this);
    // A copy, because m_page may change during the awaits while the method, address and token must
    // all belong to the same page.
    const std::optional<Page> current = m_page;
    const std::optional<QString> token = current ? std::optional<QString>(current->token) : std::nullopt;
    if (!co_await canKeep(token))
        co_return Outcome::stopped;
    enum { sent, gone, taken, failed } outcome = failed;
    Page next{.url = current ? current->url : QString(), .token = token.value_or(QString()), .list = body};
    try {
        // Arguments as named values: g++ 12 mishandles temporaries held across a co_await.
        const QString method = current ? QStringLiteral("PUT") : QStringLiteral("POST");
        const QString target = current ? address(*current) : BuildSettings::serviceBaseURL() + QStringLiteral("/api/favs");
        const std::optional<QString> bearer = token;
        const std::optional<QString> payload = body;
        const Response response = co_await m_send(method, target, bearer, payload);
        // An update answers 200 and keeps its token; only the creation, answered with 201, brings
        // a new one. Anything thrown while the reply is read ends as failed.
        if (response.status == (current ? 200 : 201)) {
            const QJsonObject reply = Json::object(Json::parse(response.data));
            next.url = Json::string(reply, QStringLiteral("url"));
            if (!current)
                next.token = Json::string(reply, QStringLiteral("token"));
            outcome = sent;
        } else if (response.status == 409) {
            outcome = taken;
        } else if (current && (response.status == 403 || response.status == 404)) {
            // The service no longer has the page or no longer accepts its token. Either way this
            // token is of no more use, and the caller starts over without a page.
            outcome = gone;
        }
    } catch (...) {
        outcome = failed;
    }
    if (!self)
        co_return Outcome::stopped;
    switch (outcome) {
    case gone:
        co_return Outcome::gone;
    case taken:
        setPhase(Phase::usernameTaken);
        co_return Outcome::stopped;
    case failed:
        setPhase(Phase::failed);
        co_return Outcome::stopped;
    case sent:
        break;
    }
    const std::optional<Page> saved = next;
    const std::optional<QString> problem = co_await save(saved);
    if (!self)
        co_return Outcome::stopped;
    if (!problem)
        co_return Outcome::done;
    // An updated page is left up: canKeep() has already written its token, and m_page still holds
    // the former list, so the next publish() sends the update again.
    if (!current) {
        // A new page whose token or address could not be kept is taken
        // down again while its token is still at hand.
        const QString method = QStringLiteral("DELETE");
        const QString target = address(next);
        const std::optional<QString> bearer = next.token;
        const std::optional<QString> payload;
        try {
            co_await m_send(method, target, bearer, payload);
        } catch (...) {
        }
        if (!self)
            co_return Outcome::stopped;
    }
    fail(problem);
    co_return Outcome::stopped;
}

// Gives the address of a page that shows the list, or none if it cannot. A page that is already
// current is returned without a request; otherwise it is updated, and if the service reports it
// gone, it is forgotten and created anew.
QCoro::Task<std::optional<QString>> FavoritesLink::publish(QString list)
{
    QPointer<FavoritesLink> self(this);
    co_await pageReady();
    if (!self || !m_isEnabled || !isUsernameValid() || m_phase == Phase::working)
        co_return std::nullopt;
    const QString body = content(list);
    // Nothing is awaited between the test of the phase and this line, so two calls cannot both get
    // past the test.
    setPhase(Phase::working);

    // Reading the token may find the page gone: then it is created anew.
    if (m_page && !isCurrent(list) && !co_await readToken())
        co_return std::nullopt;
    if (m_page && !isCurrent(list)) {
        const Outcome outcome = co_await send(body);
        if (!self || outcome == Outcome::stopped)
            co_return std::nullopt;
        if (outcome == Outcome::gone) {
            const std::optional<Page> none;
            co_await save(none);
            if (!self)
                co_return std::nullopt;
        }
    }
    // Reached without a page if there was none, if its token was missing, or if it was just found
    // gone. The await stands before the test of self, so the pointer is read after the request.
    if (!m_page && (co_await send(body) != Outcome::done || !self))
        co_return std::nullopt;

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
    // Calling an empty std::function would throw.
    if (m_copy)
        m_copy(*url);
    co_await pause(*this, std::chrono::seconds(2));
    // clearResult() would clear a failure too, so the phase is compared first: an error that came
    // up during the two seconds stays visible.
    if (self && m_phase == Phase::copied)
        clearResult();
}

// Switching on sends nothing; the page is made by the next publish(). Switching off deletes the
// page first, and m_isEnabled changes only once that has worked.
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
    // The switch is stored first: a change that cannot be kept sends nothing.
    if (auto error = m_defaults.setBoolean(enabledKey, on)) {
        fail(settingsProblem(*error));
        co_return;
    }
    // m_page is looked at again because readToken() may have found that there is no page left to
    // delete.
    if (on || !m_page) {
        setIsEnabled(on);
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
        // 204 is the deletion itself. 403 and 404 count as done too, matching send(), which treats
        // a page with these answers as gone.
        deleted = response.status == 204 || response.status == 403 || response.status == 404;
    } catch (...) {
        deleted = false;
    }
    if (!self)
        co_return;
    if (!deleted) {
        // The page is still up, so the link stays on.
        m_defaults.setBoolean(enabledKey, true);
        setPhase(Phase::failed);
        co_return;
    }
    const std::optional<Page> none;
    co_await save(none);
    if (!self)
        co_return;
    setIsEnabled(false);
    setPhase(Phase::idle);
}

// Reduces any text to the characters a user name may have, at most 30 of them: "José Ünal!"
// becomes "joseunal". The ends are not looked at, so a result such as "-a" can still fail
// isUsernameValid().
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

// Groups the public names by kind, for example "npm=eslint,prettier&brew=jq" for eslint, jq and
// prettier in that order. Gives none if no tool has a name that can be sent.
std::optional<QString> FavoritesLink::list(const QList<Tool> &tools)
{
    // QHash has no fixed order, so the kinds are kept here in the order they first appear. A text
    // that changed its order between runs would make isCurrent() see a different list.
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
        // Compared after encoding; a tool that is installed twice under one public name is listed
        // once.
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

// Sends one request and gives back its status and data. Answers such as 404 or 409 are results
// here and not errors, because send() and setEnabled() decide by them; only a bad address or a
// connection without an HTTP answer throws.
QCoro::Task<FavoritesLink::Response> FavoritesLink::request(QString method, QString address, std::optional<QString> token,
                                                            std::optional<QString> body)
{
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative())
        throw URLError(URLError::badURL);
    QNetworkRequest request(url);
    // Milliseconds without any data moving, not a limit on the whole request.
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
    // The status is tested before the error because Qt reports an error for 4xx and 5xx answers as
    // well; testing the error first would hide the status from the callers.
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw URLError(Network::errorCode(reply->error()));
        co_return Response{reply->readAll(), 0};
    }
    co_return Response{reply->readAll(), status.toInt()};
}
