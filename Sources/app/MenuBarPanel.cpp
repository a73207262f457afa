#include "app/MenuBarPanel.h"

#include "app/PanelWindow.h"
#include "app/StatusIcon.h"

#include <QApplication>
#include <QScreen>

#include <algorithm>

#include <QCoroTimer>

namespace MenuBarPanel {

bool isOpen()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<PanelWindow *>(window) && window->isVisible())
            return true;
    }
    return false;
}

StatusIcon *button(StatusIcon *icon)
{
    if (!icon || !icon->isShownInTray())
        return nullptr;
    // Over StatusNotifierItem the icon has no frame of ours; the host shows
    // it. An XEmbed icon counts once the tray embedded it and laid it out.
    if (!icon->hasFrame())
        return icon;
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    return isLaidOut(icon->geometry(), screens) ? icon : nullptr;
}

bool isLaidOut(const QRect &frame, const QList<QRect> &screens)
{
    if (frame.isEmpty())
        return false;
    return std::any_of(screens.begin(), screens.end(), [&](const QRect &screen) { return screen.contains(frame); });
}

QCoro::Task<bool> open(QPointer<StatusIcon> icon)
{
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (isOpen())
            co_return true;
        if (StatusIcon *found = button(icon)) {
            found->click();
            co_return true;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    co_return false;
}

} // namespace MenuBarPanel
