#pragma once

#include <QByteArray>
#include <QString>

#include <QCoroTask>

// The desktop's notifications: org.freedesktop.Notifications on the
// session bus.
namespace SystemNotifications {

// A picture as 8-bit RGBA rows without padding.
struct Image {
    int width = 0;
    int height = 0;
    QByteArray rgba;
};

// Shows one notification at once, with `image` in place of an icon when it
// has one. A failure to deliver is not reported.
void post(const QString &title, const QString &body, const Image &image = {});

// Whether notifications can be shown: true when the notification service
// answers, false without a session bus or when nothing answers.
QCoro::Task<bool> authorize();

} // namespace SystemNotifications
