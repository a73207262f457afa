/*
 * Lets the user install or remove the terminal link from one row. Whether m_path has a value
 * decides everything: with a path the button removes, without one it installs. press() starts a
 * task, locks the button with m_isWorking and, when the task ends, looks up the link again, so the
 * row shows the actual result and not the expected one.
 */
#include "app/settings/TerminalCommand.h"

#include "app/Style.h"
#include "app/settings/SettingsForm.h"
#include "platform/Error.h"
#include "platform/Localized.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

TerminalCommand::TerminalCommand(TerminalLink link, QWidget *parent)
    : QWidget(parent), m_link(std::move(link)), m_path(m_link.installed())
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto *labels = new QWidget;
    auto *lines = new QVBoxLayout(labels);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(1);
    lines->addWidget(new QLabel(localized("Terminal command")));
    m_pathLabel = SettingsForm::secondaryLabel();
    m_pathLabel->setFont(Style::callout());
    m_pathLabel->setTextFormat(Qt::PlainText);
    m_pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lines->addWidget(m_pathLabel);

    m_button = new QPushButton;
    connect(m_button, &QPushButton::clicked, this, &TerminalCommand::press);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(labels, 1);
    row->addWidget(m_button, 0, Qt::AlignRight | Qt::AlignVCenter);
    column->addLayout(row);

    m_failureLabel = SettingsForm::failureLabel();
    column->addWidget(m_failureLabel);
    refresh();
}

void TerminalCommand::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // During a task m_path has to stay as it was, or the button's title could change under the
    // pressed action; the task refreshes the row when it ends.
    if (m_isWorking)
        return;
    // The link may have been changed outside the app since the row was last shown.
    m_path = m_link.installed();
    refresh();
}

void TerminalCommand::press()
{
    if (m_isWorking)
        return;
    // Set before the task starts, because it may run straight through and clear the flag before
    // press() returns.
    m_isWorking = true;
    refresh();
    // The link is copied into the task, which may outlive the row.
    [](QPointer<TerminalCommand> self, TerminalLink link, bool remove) -> QCoro::Task<> {
        // The row, link and action are parameters, not captures: parameters live in the
        // coroutine's frame, while captures would go with the temporary lambda.
        std::optional<QString> failure;
        try {
            if (remove)
                co_await link.remove();
            else
                co_await link.install();
        } catch (const Error &error) {
            failure = error.message();
        }
        // The row was destroyed during the wait, so there is nothing left to update.
        if (!self)
            co_return;
        // Empty after a success, which clears the message of an earlier failure.
        self->m_failure = failure;
        self->m_path = link.installed();
        self->m_isWorking = false;
        self->refresh();
    }(this, m_link, m_path.has_value());
}

void TerminalCommand::refresh()
{
    m_pathLabel->setVisible(m_path.has_value());
    m_pathLabel->setText(m_path.value_or(QString()));
    // While working the title stays the one that was pressed.
    m_button->setText(m_path ? localized("Remove") : localized("Install"));
    m_button->setEnabled(!m_isWorking);
    SettingsForm::showFailure(m_failureLabel, m_failure);
}
