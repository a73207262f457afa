#pragma once

#include <QList>
#include <QPointer>
#include <QRect>

#include <QCoroTask>

class StatusIcon;

// Opening the panel from code, as a click on the icon would.
namespace MenuBarPanel {

// The panel window is on screen.
bool isOpen();
// `icon` while it is shown in a tray on some screen.
StatusIcon *button(StatusIcon *icon);
// An embedded icon's frame as the tray laid it out: wholly on one of
// `screens`. While the tray still makes room for a new icon, the icon sits
// where the tray's window was before it grew, over the screen's edge.
bool isLaidOut(const QRect &frame, const QList<QRect> &screens);
// Makes sure the panel is open, clicking `icon`, the one the panel hangs
// from, and trying 30 times 0.1 s apart; false when it could not be clicked.
QCoro::Task<bool> open(QPointer<StatusIcon> icon);

} // namespace MenuBarPanel
