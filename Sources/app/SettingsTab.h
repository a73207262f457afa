/*
 * Wraps an enum in a value class that converts to and from its plain cases.
 */
#pragma once

#include <QList>

// The settings window's tabs, in their order.
class SettingsTab {
public:
    enum Case { general, updates, favorites, sources, about };

    constexpr SettingsTab(Case value) : m_case(value) {}

    static const QList<SettingsTab> &allCases();

    constexpr Case value() const { return m_case; }
    constexpr operator Case() const { return m_case; }
    friend constexpr bool operator==(SettingsTab a, SettingsTab b) { return a.m_case == b.m_case; }
    // Without this exact match, comparing a tab with a bare case would be ambiguous between the
    // two conversions.
    friend constexpr bool operator==(SettingsTab a, Case b) { return a.m_case == b; }

private:
    Case m_case;
};
