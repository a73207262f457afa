#pragma once

#include "inventory/Tool.h"
#include "platform/Defaults.h"
#include "platform/Keychain.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

// The public name of a tool on the favorites page: its kind ("npm",
// "brew", "github", …) and its name there; none leaves the tool out.
std::optional<std::pair<QString, QString>> publicName(const Tool &tool);

// Publishes the user's favorite tools as a public page on the maker's web
// service and copies the page's address. Main thread only.
class FavoritesLink : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEnabled READ isEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(bool hasPage READ hasPage NOTIFY pageChanged)
    Q_PROPERTY(QString pageUrl READ pageUrl NOTIFY pageChanged)
    Q_PROPERTY(QString problem READ problemText NOTIFY phaseChanged)
    Q_PROPERTY(bool isUsernameValid READ isUsernameValid NOTIFY usernameChanged)

public:
    enum class Phase { idle, working, copied, failed, usernameTaken };
    Q_ENUM(Phase)

    struct Page {
        QString url;
        QString token;
        QString list;
        bool operator==(const Page &) const = default;
    };

    struct Response {
        QByteArray data;
        int status = 0;
    };
    // One request: method, address, optional bearer token, optional body.
    using Send = std::function<QCoro::Task<Response>(QString method, QString address, std::optional<QString> token,
                                                     std::optional<QString> body)>;

    // What the link does outside itself; defaultEffects() gives the real ones.
    struct Effects {
        Send send;
        // Holds the page's token.
        std::shared_ptr<Keychain> keychain;
        // Puts the page's address on the pasteboard; none copies nothing.
        std::function<void(const QString &text)> copy;
    };

    // The real service, the standard keychain item and no pasteboard (the
    // graphical application gives its own).
    static Effects defaultEffects();
    // The keychain item that holds the page's token.
    static std::shared_ptr<Keychain> standardKeychain();

    explicit FavoritesLink(Defaults &defaults, Effects effects = defaultEffects(), QObject *parent = nullptr);
    ~FavoritesLink() override;

    bool isEnabled() const { return m_isEnabled; }
    Phase phase() const { return m_phase; }
    const QString &username() const { return m_username; }
    // Stored on every assignment; observers hear only of changes. One that
    // cannot be stored changes nothing and fails with the cause.
    std::optional<QString> setUsername(const QString &username);
    const std::optional<Page> &page() const { return m_page; }
    bool hasPage() const { return m_page.has_value(); }
    QString pageUrl() const { return m_page ? m_page->url : QString(); }
    // Whether the stored page is still being read (its token comes from
    // the keychain, which answers asynchronously).
    bool isLoadingPage() const { return m_loadingPage; }

    std::optional<QString> problem() const;
    QString problemText() const { return problem().value_or(QString()); }
    bool isUsernameValid() const;
    bool isCurrent(const QString &list) const;

    QCoro::Task<> setEnabled(bool on);
    QCoro::Task<> copy(QString list);
    QCoro::Task<std::optional<QString>> publish(QString list);
    void clearResult();

    static QString cleanUsername(const QString &text);
    static std::optional<QString> list(const QList<Tool> &tools);
    static QCoro::Task<Response> request(QString method, QString address, std::optional<QString> token,
                                         std::optional<QString> body);

    // Percent-encoding with the characters the service leaves as they are;
    // none when the text is not valid Unicode.
    static std::optional<QString> encoded(const QString &text);

Q_SIGNALS:
    void isEnabledChanged();
    void phaseChanged();
    void usernameChanged();
    // Sent on every save of the page, also when it did not change.
    void pageChanged();
    void pageLoaded();

private:
    // How a request for the page ended: the page saved, no page there any
    // more, or stopped with the phase telling why.
    enum class Outcome { done, gone, stopped };

    void setPhase(Phase phase);
    // Phase failed, with what went wrong when it is more than the request.
    void fail(std::optional<QString> problem = std::nullopt);
    static QString keychainProblem(const QString &message);
    static QString settingsProblem(const QString &cause);
    // Creates the page when there is none, else replaces it.
    QCoro::Task<Outcome> send(QString body);
    void setIsEnabled(bool on);
    QString content(const QString &list) const;
    static QString address(const Page &page);
    // The problem when the keychain refused the page's token or the defaults
    // its address; the page is then left as it was.
    QCoro::Task<std::optional<QString>> save(std::optional<Page> page);
    QCoro::Task<> loadToken(Page page);
    QCoro::Task<> pageReady();
    QCoro::Task<bool> readToken();
    QCoro::Task<bool> canKeep(std::optional<QString> token);

    Defaults &m_defaults;
    Send m_send;
    std::shared_ptr<Keychain> m_keychain;
    std::function<void(const QString &text)> m_copy;
    bool m_isEnabled = false;
    Phase m_phase = Phase::idle;
    QString m_username;
    std::optional<Page> m_page;
    bool m_loadingPage = false;
    // The stored page is known, but the keychain could not give its token.
    bool m_tokenUnread = false;
    std::optional<QString> m_problem;
};
