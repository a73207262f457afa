/*
 * Declares the view that ties the tab bar, the selected tab and the pages together by index:
 * position i in m_pages belongs to tab i of the bar and to entry i of SettingsTab::allCases().
 */
#pragma once

#include "app/SelectedTab.h"
#include "app/settings/SettingsEffects.h"

#include <QWidget>

class AutoUpdate;
class Notifier;
class QTabBar;
class QVBoxLayout;
class SelfUpdate;
class Store;

// The settings window's content: one page per settings tab, 500 wide and as
// tall as the page shown.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    SettingsView(Store &store, AutoUpdate &autoUpdate, SelfUpdate &selfUpdate, Notifier &notifier, SelectedTab &tab,
                 QWidget *parent = nullptr);
    SettingsView(Store &store, AutoUpdate &autoUpdate, SelfUpdate &selfUpdate, Notifier &notifier, SelectedTab &tab,
                 SettingsEffects effects, QWidget *parent = nullptr);

    QTabBar *tabBar() const { return m_tabBar; }
    QWidget *page(SettingsTab tab) const;
    QWidget *currentPage() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showTab();
    void fit();

    // Kept by reference, so it has to outlive the view.
    SelectedTab &m_tab;
    QTabBar *m_tabBar;
    QVBoxLayout *m_column;
    QList<QWidget *> m_pages;
    // Null until the constructor calls showTab(), which uses it to find the page to take away.
    QWidget *m_shown = nullptr;
};
