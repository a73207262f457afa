#include "platform/SystemNotifications.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include <QCoroSignal>

#include <memory>

namespace SystemNotifications {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

// The three characters the body markup gives a meaning.
QString escapedMarkup(const QString &text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"));
}
} // namespace

// A server that announces "body-markup" reads the body as markup: names and
// versions from outside are escaped there so they show as written. One that
// does not announce it shows the body as it is. The summary is never markup.
void post(const QString &title, const QString &body, const Image &image)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QVariantMap hints{{QStringLiteral("suppress-sound"), true}};
    if (!image.rgba.isEmpty()) {
        // (iiibiiay): width, height, row stride, alpha, bits per sample,
        // channels, the rows.
        QDBusArgument data;
        data.beginStructure();
        data << image.width << image.height << image.width * 4 << true << 8 << 4 << image.rgba;
        data.endStructure();
        hints.insert(QStringLiteral("image-data"), QVariant::fromValue(data));
    }
    const QDBusMessage question =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(question));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [bus, title, body, hints](QDBusPendingCallWatcher *call) mutable {
        call->deleteLater();
        const QDBusPendingReply<QStringList> capabilities = *call;
        // Without an answer the body is escaped: markup shown as text is the lesser harm.
        const bool plain = capabilities.isValid() && !capabilities.value().contains(QStringLiteral("body-markup"));
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
        // A new notification (replaces id 0), the picture in place of an icon
        // name, no actions, no sound, shown for the server's default time.
        message << QStringLiteral("Vantik") << uint(0) << QString() << title << (plain ? body : escapedMarkup(body))
                << QStringList() << hints << int(-1);
        bus.send(message);
    });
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
