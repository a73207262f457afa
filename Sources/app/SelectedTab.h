#pragma once

#include "app/SettingsTab.h"

#include <QObject>

// The selected settings tab, shared by the application and the settings
// window.
class SelectedTab : public QObject {
    Q_OBJECT

public:
    explicit SelectedTab(QObject *parent = nullptr) : QObject(parent) {}

    SettingsTab current() const { return m_current; }
    // Notifies only when the tab changes.
    void setCurrent(SettingsTab tab);

signals:
    void currentChanged();

private:
    SettingsTab m_current = SettingsTab::general;
};
