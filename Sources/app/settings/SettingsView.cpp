#include "SettingsView.h"

SettingsView::SettingsView(Store &store, AutoUpdate &autoUpdate, SelfUpdate &selfUpdate, Notifier &notifier,
                           SelectedTab &tab, QWidget *parent)
    : QWidget(parent), m_store(store), m_autoUpdate(autoUpdate), m_selfUpdate(selfUpdate), m_notifier(notifier),
      m_tab(tab)
{
    setFixedWidth(500);
}
