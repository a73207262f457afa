/*
 * Keeps the tab order and the selection; the new tab is stored before the signal, so listeners
 * read it.
 */
#include "SelectedTab.h"

const QList<SettingsTab> &SettingsTab::allCases()
{
    static const QList<SettingsTab> cases{general, updates, favorites, sources, about};
    return cases;
}

void SelectedTab::setCurrent(SettingsTab tab)
{
    if (m_current == tab)
        return;
    m_current = tab;
    emit currentChanged();
}
