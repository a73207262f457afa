#pragma once

#include <QWidget>

class AutoUpdate;
class Notifier;
class SelectedTab;
class SelfUpdate;
class Store;

// The settings window's content: one page per settings tab.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(Store &store, AutoUpdate &autoUpdate, SelfUpdate &selfUpdate, Notifier &notifier, SelectedTab &tab,
                 QWidget *parent = nullptr);

private:
    Store &m_store;
    AutoUpdate &m_autoUpdate;
    SelfUpdate &m_selfUpdate;
    Notifier &m_notifier;
    SelectedTab &m_tab;
};
