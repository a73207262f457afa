#pragma once

#include "platform/LoginItem.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;

// The "Open at login" switch over the login item, with the failure of the
// last change under it.
class LoginToggle : public QWidget {
    Q_OBJECT

public:
    explicit LoginToggle(LoginItem item, QWidget *parent = nullptr);

private:
    void change(bool on);
    void readStatus();
    void refresh();

    LoginItem m_item;
    LoginItem::Status m_status;
    std::optional<QString> m_failure;
    QCheckBox *m_switch;
    QLabel *m_failureLabel;
};
