#pragma once

#include "app/SelectedTab.h"
#include "store/AutoUpdate.h"
#include "store/Notifier.h"
#include "store/SelfUpdate.h"
#include "store/Store.h"

#include <QDateTime>
#include <QObject>
#include <QTimeZone>

#include <QCoroTask>

#include <chrono>
#include <functional>

class Defaults;
class Launch;
class QMenu;

// Owns the application's long-lived models, starts the background loops
// and answers the menu, the reopen request and the settings opener.
class AppDelegate : public QObject {
    Q_OBJECT

public:
    // Everything the delegate reaches outside itself; the defaults are the
    // production ones.
    struct Effects {
        Defaults *defaults = nullptr; // none: the standard defaults
        std::function<Store::Effects()> storeEffects = &Store::defaultEffects;
        Notifier::Effects notifierEffects = {};
        AutoUpdate::Effects autoUpdateEffects = {};
        SelfUpdate::Effects selfUpdateEffects = {};
        std::function<bool()> isSupported = &AppDelegate::isRunningBundleVerified;
        std::chrono::milliseconds selfUpdatePause = std::chrono::seconds(5);
        // How often the loops started at launch come round.
        std::chrono::milliseconds refreshInterval = std::chrono::hours(6);
        std::chrono::milliseconds checkInterval = std::chrono::seconds(30);
        std::chrono::milliseconds reminderInterval = std::chrono::seconds(60);
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
        std::function<QTimeZone()> calendar = [] { return QTimeZone::systemTimeZone(); };
        std::function<bool()> isAtLogin;
        // Opens the panel, false when it could not; the application clicks
        // its tray icon (MenuBarPanel::open).
        std::function<QCoro::Task<bool>()> openPanel;
        std::function<void()> quit;
    };

    AppDelegate();
    explicit AppDelegate(Effects effects, QObject *parent = nullptr);
    ~AppDelegate() override;

    SelectedTab &tab() const { return *m_tab; }
    Launch &launch() const { return *m_launch; }
    Notifier &notifier() const { return *m_notifier; }
    // Built on first use, then kept.
    Store &store();
    AutoUpdate &autoUpdate();
    SelfUpdate &selfUpdate();

    // Opens the settings window; does nothing until the application sets it.
    std::function<void()> openSettings = [] {};

    // The start-up sequence.
    void applicationDidFinishLaunching(bool isPlain = true);
    // A second start of the application asks this one to reopen.
    bool applicationShouldHandleReopen();

    void showSettings(SettingsTab tab);
    // The menu's shortcuts, also while `window` (the panel or the settings) has the focus.
    void addShortcuts(QWidget *window);
    // Fills `menu` with the application menu, replacing what it held.
    void menu(QMenu &menu);
    void checkAgain();
    void showGeneral();
    void showAbout();
    void quit();
    void openPanel();

    // The store loads or acts, or the automatic update runs.
    bool isBusy();

    // The running bundle carries a valid signature of this application.
    static bool isRunningBundleVerified();

private:
    QCoro::Task<AutoUpdate::Outcome> updateEverything();
    QCoro::Task<> openPanelOrSettings();
    QCoro::Task<> remindDaily();

    Effects m_effects;
    Defaults &m_defaults;
    SelectedTab *m_tab;
    Launch *m_launch;
    Notifier *m_notifier;
    Store *m_store = nullptr;
    AutoUpdate *m_autoUpdate = nullptr;
    SelfUpdate *m_selfUpdate = nullptr;
};
