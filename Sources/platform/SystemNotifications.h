#pragma once

#include <QString>

#include <QCoroTask>

// The desktop's notifications: org.freedesktop.Notifications on the
// session bus.
namespace SystemNotifications {

// Shows one notification at once. A failure to deliver is not reported.
void post(const QString &title, const QString &body);

// Whether notifications can be shown: true when the notification service
// answers, false without a session bus or when nothing answers.
QCoro::Task<bool> authorize();

} // namespace SystemNotifications
