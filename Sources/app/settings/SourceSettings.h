#pragma once

#include "app/settings/SettingsForm.h"
#include "inventory/Tool.h"

#include <QHash>

class QCheckBox;
class QLabel;
class Store;

// The Sources page: a switch per source the store knows of.
class SourceSettings : public SettingsForm {
    Q_OBJECT

public:
    explicit SourceSettings(Store &store, QWidget *parent = nullptr);

private:
    void refresh();

    Store &m_store;
    SettingsSection *m_section;
    QLabel *m_empty;
    QLabel *m_failure;
    QHash<Source, QCheckBox *> m_switches;
};
