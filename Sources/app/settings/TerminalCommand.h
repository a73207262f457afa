#pragma once

#include "cli/TerminalLink.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

// The "Terminal command" row: installs or removes the `vantik` link, with
// the failure of the last attempt under it.
class TerminalCommand : public QWidget {
    Q_OBJECT

public:
    explicit TerminalCommand(TerminalLink link, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void press();
    void refresh();

    TerminalLink m_link;
    std::optional<QString> m_path;
    bool m_isWorking = false;
    std::optional<QString> m_failure;
    QLabel *m_pathLabel;
    QPushButton *m_button;
    QLabel *m_failureLabel;
};
