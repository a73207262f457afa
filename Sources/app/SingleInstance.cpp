/*
 * Lets one process per session bus hold a name. claim() exports an object, then tries to take the
 * name; if that fails it calls the holder's reopen slot over the bus, so the callback runs in the
 * first process at the request of a later one.
 */
#include "app/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QObject>

namespace SingleInstance {

namespace {

const QString path = QStringLiteral("/");
const QString method = QStringLiteral("reopen");

// The object the second start calls.
class Reopener : public QObject {
    Q_OBJECT
public:
    explicit Reopener(std::function<void()> reopen) : m_reopen(std::move(reopen)) {}

public slots:
    void reopen() { m_reopen(); }

private:
    std::function<void()> m_reopen;
};

} // namespace

bool claim(const QString &name, std::function<void()> reopen)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return true;
    // Kept for the life of the process.
    static Reopener *reopener = nullptr;
    if (!reopener)
        reopener = new Reopener(std::move(reopen));
    // Exported before the name is taken, so that a call arriving right after registration already
    // finds the object.
    bus.registerObject(path, name, reopener, QDBusConnection::ExportAllSlots);
    const auto reply = bus.interface()->registerService(name, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return true;
    bus.unregisterObject(path);
    // The name serves as both service and interface, as in registerObject above. The call blocks
    // for at most 5 seconds.
    const QDBusMessage answer = bus.call(QDBusMessage::createMethodCall(name, path, name, method), QDBus::Block, 5000);
    // When the holder does not answer, this start runs on its own.
    return answer.type() != QDBusMessage::ReplyMessage;
}

} // namespace SingleInstance

#include "SingleInstance.moc"
