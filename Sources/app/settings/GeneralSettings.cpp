/*
 * Lays out the General page: the login switch, then the automatic update switch where self-update
 * is supported, then the terminal command. The update switch holds no state of its own and is set
 * from SelfUpdate at the start, after a toggle and on its change signal.
 */
#include "app/settings/GeneralSettings.h"

#include "app/settings/LoginToggle.h"
#include "app/settings/TerminalCommand.h"
#include "platform/Localized.h"
#include "store/SelfUpdate.h"

#include <QCheckBox>
#include <QLabel>

GeneralSettings::GeneralSettings(SelfUpdate &selfUpdate, const LoginItem &loginItem, const TerminalLink &link,
                                 QWidget *parent)
    : SettingsForm(parent)
{
    SettingsSection *first = addSection();
    first->addRow(new LoginToggle(loginItem));
    if (selfUpdate.isSupported()) {
        auto *automatic = new QCheckBox(localized("Keep Vantik up to date"));
        auto *failure = failureLabel();
        failure->hide();
        const auto showAutomatic = [automatic, &selfUpdate] { show(automatic, selfUpdate.isAutomatic()); };
        showAutomatic();
        onToggled(automatic, &selfUpdate, [&selfUpdate, showAutomatic, failure](bool on) {
            showFailure(failure, selfUpdate.setAutomatic(on));
            // Reading the setting back returns the switch to the stored value if the change
            // failed, while the label above keeps the reason.
            showAutomatic();
        });
        connect(&selfUpdate, &SelfUpdate::isAutomaticChanged, automatic, showAutomatic);
        first->addRow(automatic);
        first->addRow(failure);
    }

    SettingsSection *second = addSection();
    second->addRow(new TerminalCommand(link));
    second->setFooter(
        secondaryLabel(localized("Type vantik in a terminal to see the same list, or vantik outdated --json in a script.")));
}
