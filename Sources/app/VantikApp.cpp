#include "app/VantikApp.h"

#include "app/AppDelegate.h"
#include "app/Launch.h"
#include "app/MenuBarPanel.h"
#include "app/PanelWindow.h"
#include "app/SettingsWindow.h"
#include "app/SingleInstance.h"
#include "app/StatusIcon.h"
#include "app/panel/PanelView.h"
#include "app/settings/SettingsView.h"
#include "cli/Terminal.h"
#include "platform/BuildSettings.h"
#include "platform/GuiPasteboard.h"
#include "platform/Localized.h"
#include "platform/SystemNotifications.h"
#include "store/AppInstaller.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>

#include <cstdlib>

namespace VantikApp {

namespace {

QString noDisplayMessage(const QString &display)
{
    if (display.isEmpty())
        return localized("Vantik needs a desktop session: no display is set (DISPLAY is empty).");
    return localized("Vantik needs a desktop session: it cannot connect to the display %1.").arg(display);
}

// The X11 platform needs a display; say so in one line instead of Qt's
// abort with its plugin advice.
QtMessageHandler previousHandler = nullptr;
bool displayFailed = false;

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("could not connect to display"), Qt::CaseInsensitive))
        displayFailed = true;
    if (displayFailed) {
        if (type == QtFatalMsg) {
            Terminal::printError(noDisplayMessage(qEnvironmentVariable("DISPLAY")));
            std::_Exit(1);
        }
        return;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// Whether the chosen platform plugin can start; prints why not.
bool hasDisplay()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariable("XDG_SESSION_TYPE") == "wayland")
        // The tray and the placement of the panel need X11.
        qputenv("QT_QPA_PLATFORM", "xcb");
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if ((platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))) && qEnvironmentVariableIsEmpty("DISPLAY")) {
        Terminal::printError(noDisplayMessage({}));
        return false;
    }
    return true;
}

// The two windows, built when first shown.
class Windows {
public:
    explicit Windows(AppDelegate &delegate) : m_delegate(delegate) {}

    PanelWindow &panel()
    {
        if (!m_panel) {
            auto *view = new PanelView(m_delegate.store(), m_delegate.selfUpdate(), m_delegate.launch(),
                                       [this] { m_delegate.showSettings(SettingsTab::general); });
            m_panel = new PanelWindow(view);
            m_delegate.addShortcuts(m_panel);
        }
        return *m_panel;
    }

    SettingsWindow &settings()
    {
        if (!m_settings) {
            auto *view = new SettingsView(m_delegate.store(), m_delegate.autoUpdate(), m_delegate.selfUpdate(),
                                          m_delegate.notifier(), m_delegate.tab());
            m_settings = new SettingsWindow(view);
            m_delegate.addShortcuts(m_settings);
        }
        return *m_settings;
    }

    ~Windows()
    {
        delete m_panel;
        delete m_settings;
    }

private:
    AppDelegate &m_delegate;
    QPointer<PanelWindow> m_panel;
    QPointer<SettingsWindow> m_settings;
};

} // namespace

bool hasOpenWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && (qobject_cast<PanelWindow *>(window) || qobject_cast<SettingsWindow *>(window) ||
                                    qobject_cast<QDialog *>(window)))
            return true;
    }
    return false;
}

int main(int argc, char **argv)
{
    if (!hasDisplay())
        return 1;
    previousHandler = qInstallMessageHandler(messageHandler);
    QApplication application(argc, argv);
    qInstallMessageHandler(previousHandler);
    QApplication::setQuitOnLastWindowClosed(false);

    AppDelegate *running = nullptr;
    if (!SingleInstance::claim(BuildSettings::bundleIdentifier(), [&running] {
            if (running)
                running->applicationShouldHandleReopen();
        }))
        return 0;

    // Left beside the bundle by a copy that was killed mid-update.
    AppInstaller::removeAbandonedWork();

    AppDelegate::Effects effects;
    effects.storeEffects = [] {
        Store::Effects store = Store::defaultEffects();
        store.favoritesLink.copy = &Pasteboard::setText;
        return store;
    };
    // Notifications show the tray's prompt in place of an icon.
    const SystemNotifications::Image picture = StatusIcon::notificationImage(QApplication::palette());
    effects.notifierEffects.post = [picture](const QString &title, const QString &body) {
        SystemNotifications::post(title, body, picture);
    };
    effects.selfUpdateEffects.hasOpenWindow = &hasOpenWindow;
    // The icon shows the delegate's state and so comes after it; the panel
    // opens from it once it is there.
    QPointer<StatusIcon> trayIcon;
    effects.openPanel = [&trayIcon] { return MenuBarPanel::open(trayIcon); };
    AppDelegate delegate(std::move(effects));
    running = &delegate;
    Windows windows(delegate);
    // The settings open from start-up on: without a tray they are the only
    // way in.
    delegate.openSettings = [&windows] { windows.settings().bringUp(); };

    StatusIcon icon(delegate);
    trayIcon = &icon;
    QObject::connect(&icon, &StatusIcon::clicked, &icon, [&windows, &icon] { windows.panel().toggle(icon.anchor()); });
    icon.show();

    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    const int code = application.exec();
    running = nullptr;
    // An update still downloading or waiting for a quiet moment is given up.
    AppInstaller::discardUnfinished();
    return code;
}

} // namespace VantikApp
