/*
 * Stores the new tab before signalling, so slots read the current value.
 */
#include "app/SelectedTab.h"

void SelectedTab::setCurrent(SettingsTab tab)
{
    if (m_current == tab)
        return;
    m_current = tab;
    emit currentChanged();
}
