#include "app/MenuBarPanel.h"

#include "app/PanelWindow.h"
#include "app/StatusIcon.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>

#include <QCoroTimer>

namespace MenuBarPanel {

namespace {
QPointer<StatusIcon> &icon()
{
    static QPointer<StatusIcon> current;
    return current;
}
} // namespace

void setIcon(StatusIcon *statusIcon) { icon() = statusIcon; }

bool isOpen()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<PanelWindow *>(window) && window->isVisible())
            return true;
    }
    return false;
}

StatusIcon *button()
{
    StatusIcon *shown = icon();
    if (!shown || !shown->isShownInTray())
        return nullptr;
    // Over StatusNotifierItem the icon has no frame of ours; the host shows
    // it. An XEmbed icon counts once the tray embedded it and laid it out.
    if (!shown->hasFrame())
        return shown;
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    return isLaidOut(shown->geometry(), screens) ? shown : nullptr;
}

bool isLaidOut(const QRect &frame, const QList<QRect> &screens)
{
    if (frame.isEmpty())
        return false;
    return std::any_of(screens.begin(), screens.end(), [&](const QRect &screen) { return screen.contains(frame); });
}

QCoro::Task<bool> open()
{
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (isOpen())
            co_return true;
        if (StatusIcon *found = button()) {
            found->click();
            co_return true;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    co_return false;
}

} // namespace MenuBarPanel
