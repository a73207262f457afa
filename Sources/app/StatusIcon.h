#pragma once

#include "app/Accessibility.h"
#include "platform/SystemNotifications.h"

#include <QElapsedTimer>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <optional>

class AppDelegate;

// What the icon asks the desktop.
struct StatusIconEffects {
    // Reduce Motion is on: the busy dots do not step.
    std::function<bool()> reduceMotion = &Accessibility::reduceMotion;
};

// The tray icon: the glyph by the store's state, its label as the tooltip,
// a left click that toggles the panel and the application menu.
class StatusIcon : public QObject {
    Q_OBJECT

public:
    using Effects = StatusIconEffects;

    explicit StatusIcon(AppDelegate &delegate, Effects effects = {}, QObject *parent = nullptr);
    ~StatusIcon() override;

    void show();
    // Shown, and a tray exists to show it in.
    bool isShownInTray() const;
    // An XEmbed tray holds the icon's own window and so tells its frame; a
    // StatusNotifierItem host draws the icon itself and tells nothing.
    bool hasFrame() const;
    // The icon's frame on screen once an XEmbed tray has embedded it;
    // empty before that and over StatusNotifierItem.
    QRect geometry() const;
    // What the panel hangs from: the icon's frame, else where the last click
    // on the icon was in this run; empty when neither is known.
    QRect anchor() const;
    // The same as a left click.
    void click();

    // The store loads or acts, as the icon shows it.
    bool busy() const { return m_busy; }
    // The lit dot while busy, none for the prompt.
    std::optional<int> step() const;
    bool hasUpdates() const { return m_shownBadge; }
    const QString &label() const { return m_label; }
    // The pixmaps the tray gets: the glyph tinted for the panel's text.
    QIcon icon() const;
    // The glyph at 16, 22, 24 and 32 pixels, each also at twice the pixel
    // ratio: filled with the palette's text colour inside a one-pixel halo of
    // its window colour, so it reads on light and dark panels alike.
    static QIcon trayIcon(std::optional<int> step, bool hasUpdates, const QPalette &palette);
    // The prompt as the tray shows it, 64 pixels square, for notifications.
    static SystemNotifications::Image notificationImage(const QPalette &palette);

    QSystemTrayIcon &tray() { return m_tray; }
    QMenu &menu() { return m_menu; }

signals:
    // A left click on the icon, debounced against double clicks.
    void clicked();
    // The glyph or the label changed.
    void changed();

private:
    friend class StatusIconTest;

    // The glyph as drawn now (alpha only).
    QImage glyph(qreal devicePixelRatio = 1.0) const;
    void activated(QSystemTrayIcon::ActivationReason reason);
    // Store changes come in bursts (every source's load starts and ends);
    // the icon follows the state once the burst is over.
    void scheduleUpdate();
    bool storeIsBusy() const;
    static QString labelFor(bool busy, int count);
    void busyMayHaveChanged();
    void advance();
    void render();

    AppDelegate &m_delegate;
    Effects m_effects;
    QSystemTrayIcon m_tray;
    QMenu m_menu;
    QTimer m_animation;
    QTimer m_update;
    bool m_busy = false;
    int m_step = 0;
    std::optional<int> m_shownStep;
    bool m_shownBadge = false;
    QString m_label;
    bool m_rendered = false;
    QElapsedTimer m_sinceTrigger;
    std::optional<QPoint> m_lastClick;
};
