/*
 * Shows one settings page at a time under a tab bar and keeps the window as tall as that page. The
 * selected tab lives in SelectedTab and the tab bar mirrors it: a click writes to it, and a change
 * from elsewhere moves the bar. Either way the bar's currentChanged leads to showTab(), which
 * swaps the page in the column and calls fit(). Layout requests from the shown page reach fit()
 * through the event filter.
 */
#include "app/settings/SettingsView.h"

#include "app/Style.h"
#include "app/settings/AboutView.h"
#include "app/settings/FavoritesSettings.h"
#include "app/settings/GeneralSettings.h"
#include "app/settings/SourceSettings.h"
#include "app/settings/UpdateSettings.h"
#include "platform/Localized.h"

#include <QEvent>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

SettingsView::SettingsView(Store &store, AutoUpdate &autoUpdate, SelfUpdate &selfUpdate, Notifier &notifier,
                           SelectedTab &tab, QWidget *parent)
    : SettingsView(store, autoUpdate, selfUpdate, notifier, tab, SettingsEffects{}, parent)
{
}

SettingsView::SettingsView(Store &store, AutoUpdate &autoUpdate, SelfUpdate &selfUpdate, Notifier &notifier,
                           SelectedTab &tab, SettingsEffects effects, QWidget *parent)
    : QWidget(parent), m_tab(tab)
{
    setFixedWidth(500);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 6, 0, 0);
    m_column->setSpacing(0);
    m_tabBar = new QTabBar;
    m_tabBar->setDocumentMode(true);
    m_tabBar->setDrawBase(true);
    m_tabBar->setExpanding(false);
    m_column->addWidget(m_tabBar, 0, Qt::AlignHCenter);

    std::function<void()> openNotificationSettings;
    // Copies the starter and the command into the closure, because `effects` is gone once the
    // constructor returns. With no known command the function stays empty, and the Updates page
    // hides its button.
    if (effects.notificationSettings)
        openNotificationSettings = [start = effects.start, command = *effects.notificationSettings] { start(command); };

    // The order has to match SettingsTab::allCases(), since tabs and pages are found by their
    // index in it.
    const struct {
        QWidget *page;
        const char *title;
        const char *symbol;
    } pages[] = {
        {new GeneralSettings(selfUpdate, effects.loginItem, effects.terminalLink), "General", "gearshape"},
        {new UpdateSettings(autoUpdate, notifier, openNotificationSettings), "Updates", "arrow.triangle.2.circlepath"},
        {new FavoritesSettings(store, effects.openUrl), "Favorites", "star"},
        {new SourceSettings(store), "Sources", "shippingbox"},
        {new AboutView(selfUpdate, effects.version, effects.openUrl), "About", "info.circle"},
    };
    for (const auto &page : pages) {
        // Tinted from the palette, so they read in dark palettes too.
        m_tabBar->addTab(Style::symbol(QString::fromLatin1(page.symbol), palette().color(QPalette::WindowText), 16),
                         localized(page.title));
        page.page->setParent(this);
        page.page->hide();
        page.page->installEventFilter(this);
        m_pages.append(page.page);
    }

    // As wide as the tabs need, with a larger font too.
    setFixedWidth(std::max(500, m_tabBar->sizeHint().width() + 24));
    // Set before the signals are connected, so choosing the first tab writes nothing back; the
    // showTab() at the end puts up its page.
    m_tabBar->setCurrentIndex(int(SettingsTab::allCases().indexOf(tab.current())));
    connect(&tab, &SelectedTab::currentChanged, this, [this] {
        m_tabBar->setCurrentIndex(int(SettingsTab::allCases().indexOf(m_tab.current())));
    });
    connect(m_tabBar, &QTabBar::currentChanged, this, [this](int index) {
        // setCurrent() may come back here through SelectedTab::currentChanged, but setting the
        // index the bar already has emits nothing, so the round trip ends.
        if (index >= 0 && index < SettingsTab::allCases().size())
            m_tab.setCurrent(SettingsTab::allCases().at(index));
        showTab();
    });
    showTab();
}

// A tab that isn't in the list gives index -1, for which value() returns null.
QWidget *SettingsView::page(SettingsTab tab) const { return m_pages.value(SettingsTab::allCases().indexOf(tab)); }

QWidget *SettingsView::currentPage() const { return m_shown; }

void SettingsView::showTab()
{
    // Only the page shown is laid out, so the view takes its height alone.
    QWidget *page = m_pages.value(m_tabBar->currentIndex());
    if (page == m_shown)
        return;
    if (m_shown) {
        // Taking the page out of the layout doesn't delete it; it stays a hidden child, ready to
        // be shown again.
        m_column->removeWidget(m_shown);
        m_shown->hide();
    }
    m_shown = page;
    if (page) {
        m_column->addWidget(page);
        page->show();
    }
    fit();
}

bool SettingsView::eventFilter(QObject *watched, QEvent *event)
{
    // A page that grows or shrinks (a row shown or hidden) resizes the window.
    if (event->type() == QEvent::LayoutRequest && watched == m_shown)
        QTimer::singleShot(0, this, &SettingsView::fit);
    // The filter runs before the page handles the event, so fit() waits for the event loop and
    // measures the page afterwards. The event itself is passed on.
    return QWidget::eventFilter(watched, event);
}

void SettingsView::fit()
{
    m_column->activate();
    // Wrapped labels need more height in less width, so the size hint alone is used only when
    // nothing in the column depends on width.
    const int height = m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(width())
                                                     : m_column->totalSizeHint().height();
    // The minimum is compared too, because the height may already match without being fixed yet.
    // Skipping an unchanged height avoids needless window resizes.
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
        if (window() != this)
            window()->adjustSize();
    }
}
