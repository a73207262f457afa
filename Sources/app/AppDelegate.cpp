/*
 * Builds the application's models on demand and ties them together. The constructor fills in the
 * callbacks left empty; store(), autoUpdate() and selfUpdate() form a chain in which a later
 * getter first makes the earlier ones. applicationDidFinishLaunching() decides on the panel, then
 * starts the periodic work. The coroutines here hold the delegate weakly and check it after a wait
 * before they use it again. Menu entries and window shortcuts lead to the same slots.
 */
#include "app/AppDelegate.h"

#include "app/Launch.h"
#include "app/MenuBarPanel.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "platform/Localized.h"
#include "platform/Pause.h"
#include "store/AppInstaller.h"
#include "store/AppVersion.h"

#include <QCoreApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

AppDelegate::AppDelegate() : AppDelegate(Effects{}) {}

// m_defaults is read from m_effects, so m_effects must stay declared before it. `effects` has been
// moved from by then and must not be used in the body.
AppDelegate::AppDelegate(Effects effects, QObject *parent)
    : QObject(parent),
      m_effects(std::move(effects)),
      m_defaults(m_effects.defaults ? *m_effects.defaults : Defaults::standard())
{
    if (!m_effects.isAtLogin)
        m_effects.isAtLogin = [] { return Launch::isAtLogin(); };
    if (!m_effects.openPanel)
        // Without an icon to click only a panel already open counts.
        m_effects.openPanel = [] { return MenuBarPanel::open({}); };
    if (!m_effects.quit)
        m_effects.quit = &QCoreApplication::quit;
    m_tab = new SelectedTab(this);
    m_launch = new Launch(m_defaults, this);
    m_notifier = new Notifier(m_defaults, m_effects.notifierEffects, this);
}

AppDelegate::~AppDelegate() = default;

Store &AppDelegate::store()
{
    if (!m_store)
        m_store = new Store(m_defaults, m_effects.storeEffects(), this);
    return *m_store;
}

AutoUpdate &AppDelegate::autoUpdate()
{
    store();
    if (!m_autoUpdate)
        m_autoUpdate = new AutoUpdate(m_defaults, [this] { return updateEverything(); },
                                      m_effects.autoUpdateEffects, this);
    return *m_autoUpdate;
}

SelfUpdate &AppDelegate::selfUpdate()
{
    autoUpdate();
    // isSupported() runs once, when the object is made; by default that verifies the running
    // bundle's signature.
    if (!m_selfUpdate)
        m_selfUpdate = new SelfUpdate(AppInstaller::currentVersion(), AppInstaller::systemVersion(),
                                      m_effects.isSupported(), m_defaults, [this] { return isBusy(); },
                                      m_effects.selfUpdatePause, m_effects.selfUpdateEffects, this);
    return *m_selfUpdate;
}

bool AppDelegate::isBusy()
{
    return store().loading() > 0 || !store().activity().isEmpty() || autoUpdate().isRunning();
}

// verify() counts as passed when it returns without throwing; a missing bundle or an exception of
// any type gives false.
bool AppDelegate::isRunningBundleVerified()
{
    const auto bundle = Bundle::main();
    if (!bundle)
        return false;
    try {
        AppInstaller::verify(bundle->path(), AppInstaller::app());
        return true;
    } catch (...) {
        return false;
    }
}

// Refreshes before reading outdated(), so the updates follow the new state. If the delegate is
// destroyed during the refresh, the outcome holds zeros and no member is touched.
QCoro::Task<AutoUpdate::Outcome> AppDelegate::updateEverything()
{
    QPointer<AppDelegate> self(this);
    co_await store().refresh();
    if (!self)
        co_return AutoUpdate::Outcome{QDateTime::currentDateTimeUtc(), 0, 0};
    co_return co_await self->store().updateAll(self->store().outdated());
}

void AppDelegate::applicationDidFinishLaunching(bool isPlain)
{
    // Ask only once per start: shouldOpenPanel() clears the relaunch mark, so a second call after
    // an update could answer differently.
    if (m_launch->shouldOpenPanel(isPlain, m_effects.isAtLogin()))
        openPanel();
    // The loops end with their objects, which end with this delegate when
    // the application quits.
    (void)store().refreshPeriodically(m_effects.refreshInterval);
    (void)autoUpdate().runOnSchedule({}, m_effects.checkInterval);
    (void)selfUpdate().runPeriodically({}, m_effects.checkInterval);
    store().onUpdated = [notifier = QPointer<Notifier>(m_notifier)](const QList<UpdatedTool> &updated) {
        if (notifier)
            notifier->announce(updated);
    };
    (void)remindDaily();
}

QCoro::Task<> AppDelegate::remindDaily()
{
    QPointer<AppDelegate> self(this);
    const auto interval = m_effects.reminderInterval;
    while (self) {
        Store &store = self->store();
        // A busy store skips this round; the next try comes one interval later, 60 s by default.
        if (store.loading() < 1 && store.activity().isEmpty())
            self->m_notifier->remindDaily(store.updateCount(), self->m_effects.now(), self->m_effects.calendar());
        co_await pause(*self, interval);
    }
}

bool AppDelegate::applicationShouldHandleReopen()
{
    openPanel();
    return false;
}

void AppDelegate::openPanel() { (void)openPanelOrSettings(); }

// Falls back to the general settings when the panel cannot be opened. The default effect passes no
// icon, so unless a panel is already open or appears meanwhile, 30 tries 0.1 s apart run out and
// the settings follow after about 3 s.
QCoro::Task<> AppDelegate::openPanelOrSettings()
{
    QPointer<AppDelegate> self(this);
    const bool opened = co_await m_effects.openPanel();
    if (!opened && self)
        self->showSettings(SettingsTab::general);
}

void AppDelegate::showSettings(SettingsTab tab)
{
    // Selected before opening, so that a window created by openSettings() can start on this tab.
    m_tab->setCurrent(tab);
    openSettings();
}

void AppDelegate::menu(QMenu &menu)
{
    menu.clear();
    QAction *check = menu.addAction(localized("Check again"), this, &AppDelegate::checkAgain);
    check->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    menu.addSeparator();
    QAction *settings = menu.addAction(localized("Settings…"), this, &AppDelegate::showGeneral);
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    menu.addAction(localized("About Vantik"), this, &AppDelegate::showAbout);
    menu.addSeparator();
    QAction *quitting = menu.addAction(localized("Quit Vantik"), this, &AppDelegate::quit);
    quitting->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void AppDelegate::addShortcuts(QWidget *window)
{
    const std::pair<QKeySequence, void (AppDelegate::*)()> shortcuts[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_R), &AppDelegate::checkAgain},
        {QKeySequence(Qt::CTRL | Qt::Key_Comma), &AppDelegate::showGeneral},
        {QKeySequence(Qt::CTRL | Qt::Key_Q), &AppDelegate::quit},
    };
    for (const auto &[keys, slot] : shortcuts) {
        auto *action = new QAction(window);
        action->setShortcut(keys);
        // Limits the keys to their own window, so the panel and the settings can both carry them.
        // Call this once per window: Qt treats the same keys added twice as ambiguous.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        window->addAction(action);
    }
}

void AppDelegate::checkAgain() { (void)store().refresh(); }

void AppDelegate::showGeneral() { showSettings(SettingsTab::general); }

void AppDelegate::showAbout() { showSettings(SettingsTab::about); }

void AppDelegate::quit() { m_effects.quit(); }
