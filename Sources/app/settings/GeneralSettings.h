#pragma once

#include "app/settings/SettingsForm.h"

class LoginItem;
class SelfUpdate;
struct TerminalLink;

// The General page: opening at login, keeping Vantik up to date, and the
// Terminal command.
class GeneralSettings : public SettingsForm {
    Q_OBJECT

public:
    GeneralSettings(SelfUpdate &selfUpdate, const LoginItem &loginItem, const TerminalLink &link,
                    QWidget *parent = nullptr);
};
