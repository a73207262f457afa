/*
 * Builds the list of tabs on first call and shares it.
 */
#include "app/SettingsTab.h"

const QList<SettingsTab> &SettingsTab::allCases()
{
    static const QList<SettingsTab> cases{general, updates, favorites, sources, about};
    return cases;
}
