#pragma once

#include <QList>
#include <QRect>

#include <QCoroTask>

class StatusIcon;

// Opening the panel from code, as a click on the icon would.
namespace MenuBarPanel {

// The panel window is on screen.
bool isOpen();
// The tray icon while it is shown in a tray on some screen.
StatusIcon *button();
// An embedded icon's frame as the tray laid it out: wholly on one of
// `screens`. While the tray still makes room for a new icon, the icon sits
// where the tray's window was before it grew, over the screen's edge.
bool isLaidOut(const QRect &frame, const QList<QRect> &screens);
// Makes sure the panel is open, trying 30 times 0.1 s apart; false when no
// icon could be clicked.
QCoro::Task<bool> open();

// The icon the panel hangs from (set by the icon itself).
void setIcon(StatusIcon *icon);

} // namespace MenuBarPanel
