#pragma once

#include "app/settings/SettingsForm.h"

#include <QUrl>

#include <functional>
#include <optional>

class FavoritesLink;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class Store;

// The rows of the public favorites page: the switch, the username and the
// page's address with its copy button, and the link's problem.
class FavoritesLinkFields : public QObject {
    Q_OBJECT

public:
    FavoritesLinkFields(Store &store, std::function<void(const QUrl &)> openUrl, SettingsSection &section,
                        QObject *parent = nullptr);

    // The copy button's title for the list to publish.
    QString title(const std::optional<QString> &list) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void edited(const QString &text);
    void refresh();

    Store &m_store;
    FavoritesLink &m_link;
    std::function<void(const QUrl &)> m_openUrl;
    QCheckBox *m_switch;
    QWidget *m_usernameRow;
    QLineEdit *m_username;
    QWidget *m_addressRow;
    QPushButton *m_pageLink;
    QLabel *m_address;
    QProgressBar *m_progress;
    QPushButton *m_copy;
    QLabel *m_problem;
};

// The Favorites page.
class FavoritesSettings : public SettingsForm {
    Q_OBJECT

public:
    FavoritesSettings(Store &store, std::function<void(const QUrl &)> openUrl, QWidget *parent = nullptr);
};
