#include "app/settings/LoginToggle.h"

#include "app/settings/SettingsForm.h"
#include "platform/Error.h"
#include "platform/Localized.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

LoginToggle::LoginToggle(LoginItem item, QWidget *parent)
    : QWidget(parent), m_item(std::move(item)), m_status(m_item.status())
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_switch = new QCheckBox(localized("Open at login"));
    SettingsForm::onToggled(m_switch, this, [this](bool on) { change(on); });
    column->addWidget(m_switch);
    m_failureLabel = SettingsForm::failureLabel();
    column->addWidget(m_failureLabel);

    // An entry changed in the desktop's own settings shows on coming back.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            readStatus();
    });
    refresh();
}

void LoginToggle::change(bool on)
{
    try {
        if (on)
            m_item.registerItem();
        else
            m_item.unregister();
        m_failure.reset();
    } catch (const Error &error) {
        m_failure = error.message();
    }
    readStatus();
}

void LoginToggle::readStatus()
{
    m_status = m_item.status();
    refresh();
}

void LoginToggle::refresh()
{
    // No approval is ever needed for an autostart entry, so the switch is
    // on exactly when the entry is ours and switched on.
    SettingsForm::show(m_switch, m_status == LoginItem::Status::enabled);
    SettingsForm::showFailure(m_failureLabel, m_failure);
}
