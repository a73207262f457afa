#pragma once

#include <QList>
#include <QObject>

// The settings window's tabs, in their order.
class SettingsTab {
public:
    enum Case { general, updates, favorites, sources, about };

    constexpr SettingsTab(Case value) : m_case(value) {}

    static const QList<SettingsTab> &allCases();

    constexpr Case value() const { return m_case; }
    constexpr operator Case() const { return m_case; }
    friend constexpr bool operator==(SettingsTab a, SettingsTab b) { return a.m_case == b.m_case; }
    friend constexpr bool operator==(SettingsTab a, Case b) { return a.m_case == b; }

private:
    Case m_case;
};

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
