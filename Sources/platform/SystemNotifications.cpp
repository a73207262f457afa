/*
 * Talks to the desktop's notification service over the session bus, with both functions giving up
 * early when there is no bus. post sends its message and forgets it, while authorize asks the
 * service a harmless question and takes a proper reply as a yes.
 */
#include "SystemNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

#include <QCoroSignal>

#include <memory>

namespace SystemNotifications {

namespace {
// The service and the interface share one text but fill different places in a D-Bus call.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
} // namespace

void post(const QString &title, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // A new notification (replaces id 0), no icon, no actions, no sound,
    // shown for the server's default time.
    message << QStringLiteral("Vantik") << uint(0) << QString() << title << body << QStringList()
            << QVariantMap{{QStringLiteral("suppress-sound"), true}} << int(-1);
    // Only queues the message; the reply, with the new notification's id, is not waited for.
    bus.send(message);
}

QCoro::Task<bool> authorize()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    const QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetServerInformation"));
    // The watcher lives in the coroutine's frame, so it outlasts the wait below and its reply can
    // still be read afterwards.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    // An error reply, such as the bus gives when nobody provides the service, counts as a no.
    co_return !watcher->isError() && watcher->reply().type() == QDBusMessage::ReplyMessage;
}

} // namespace SystemNotifications
