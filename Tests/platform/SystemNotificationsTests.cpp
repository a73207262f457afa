/*
 * Runs SystemNotifications against a fake notification service on a bus that belongs to the test.
 * A test makes its PrivateBus first, which puts the address in the environment, and then a Server,
 * which connects to that address, claims the service name and records what arrives. Tests that
 * post to it wait for the received signal before they read the recorded calls. The last two tests
 * leave the service or the bus itself out and expect permission to be refused.
 */
#include "platform/SystemNotifications.h"

#include "support/Support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

// A notification service that records what it receives.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The fields stand in the order of Notify's arguments, because the append there fills them by
    // position.
    struct Call {
        QString app;
        uint replaces = 0;
        QString icon, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
    };
    QList<Call> calls;
    int informationRequests = 0;
    // The answer to GetCapabilities. By default it has no "body-markup", so bodies are expected as
    // written; a test may change it before a post.
    QStringList capabilities{"body"};

public slots:
    QStringList GetCapabilities() { return capabilities; }


    // The call is stored before the signal goes out, so a test woken by the signal finds it in the
    // list. The id returned is the length of the list after the append: 1 for the first call, and
    // so not 0.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        calls.append({app, replaces, icon, summary, body, actions, hints, timeout});
        emit received();
        return uint(calls.size());
    }

    // Qt sends a slot's non-const reference parameters back as further output values, so the reply
    // holds four strings: the returned name, then vendor, version and specVersion.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        ++informationRequests;
        vendor = "Tests";
        version = "1";
        specVersion = "1.2";
        return "fake";
    }

signals:
    void received();
};

// The service on a connection of its own, as a separate program would be.
class Server {
public:
    // A name of its own makes this a second connection, apart from the one sessionBus() returns.
    // The address is read from the environment here, so a PrivateBus has to exist already.
    Server() : m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-notifications")) {}
    ~Server()
    {
        m_connection.unregisterService(service);
        m_connection.unregisterObject(path);
        QDBusConnection::disconnectFromBus("fake-notifications");
    }
    bool start()
    {
        // The object is registered before the name, so a caller that sees the name on the bus can
        // already reach the object.
        return m_connection.registerObject(path, &object, QDBusConnection::ExportAllSlots) &&
               m_connection.registerService(service);
    }
    FakeNotifications object;

private:
    QDBusConnection m_connection;
};

// A session bus of this test process alone (tests run in parallel, and a
// desktop's own notification service must not be disturbed). It must be made
// before the first use of the session bus.
class PrivateBus {
public:
    PrivateBus()
    {
        // With --nofork the daemon stays a child of this process, which lets the destructor end
        // it. The address goes to standard output, where it is read below.
        m_daemon.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
        if (!m_daemon.waitForStarted(5000))
            return;
        // A wait may bring only part of the line, so this repeats until a whole one is there. It
        // also ends when a wait brings nothing in five seconds; with no output the address is
        // empty and the bus stays not ready.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        const QByteArray address = m_daemon.readLine().trimmed();
        if (address.isEmpty())
            return;
        // sessionBus() connects on its first call and hands out that same connection afterwards,
        // so a variable set later would have no effect.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        m_ready = QDBusConnection::sessionBus().isConnected();
    }
    ~PrivateBus()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(3000);
    }
    bool ready() const { return m_ready; }

private:
    QProcess m_daemon;
    bool m_ready = false;
};

// A macro, because GTEST_SKIP returns from the function it stands in and the bus must be a local
// of the test. Declared first, the bus is destroyed last, after the Server has left it.
#define REQUIRE_SESSION_BUS(bus)                                                                                       \
    PrivateBus bus;                                                                                                    \
    if (!bus.ready())                                                                                                  \
    GTEST_SKIP() << "no D-Bus session bus: dbus-daemon could not be started"

// ASSERT_TRUE returns from the enclosing function as well, so it has to expand in the test body to
// stop the test.
#define START(server)                                                                                                  \
    ASSERT_TRUE((server).start()) << "the test service could not be registered"

TEST(SystemNotifications, PostReachesTheNotificationService)
{
    REQUIRE_SESSION_BUS(bus);
    Server server;
    START(server);
    // Made before the post, so the signal cannot come too early to be counted.
    QSignalSpy received(&server.object, &FakeNotifications::received);
    SystemNotifications::post("ripgrep updated", "14.0.3 → 14.1.0");
    ASSERT_TRUE(received.wait(5000));
    ASSERT_EQ(server.object.calls.size(), 1);
    const FakeNotifications::Call &call = server.object.calls.first();
    EXPECT_EQ(call.app, "Vantik");
    // 0 asks for a new notification instead of replacing an earlier one.
    EXPECT_EQ(call.replaces, 0u);
    EXPECT_EQ(call.summary, "ripgrep updated");
    EXPECT_EQ(call.body, "14.0.3 → 14.1.0");
    EXPECT_TRUE(call.actions.isEmpty());
    EXPECT_EQ(call.hints, (QVariantMap{{"suppress-sound", true}}));
    EXPECT_EQ(call.timeout, -1);

    SystemNotifications::post("3 CLIs updated", "a, b, and c");
    ASSERT_TRUE(received.wait(5000));
    EXPECT_EQ(server.object.calls.last().summary, "3 CLIs updated");
    EXPECT_EQ(server.object.calls.last().body, "a, b, and c");
}

// A notification given the application's picture carries it as raw RGBA
// rows.
TEST(SystemNotifications, PostCarriesTheApplicationsPicture)
{
    REQUIRE_SESSION_BUS(bus);
    Server server;
    START(server);
    QSignalSpy received(&server.object, &FakeNotifications::received);
    QByteArray rgba;
    // Six pixels of four bytes each, 24 bytes in all, for a picture two wide and three high.
    for (int i = 0; i < 2 * 3; ++i)
        rgba.append(QByteArray::fromRawData("\x10\x20\x30\xff", 4));
    SystemNotifications::post("ripgrep updated", "14.1.0", {2, 3, rgba});
    ASSERT_TRUE(received.wait(5000));

    const QVariantMap hints = server.object.calls.first().hints;
    EXPECT_EQ(hints.value("suppress-sound"), QVariant(true));
    ASSERT_TRUE(hints.contains("image-data"));
    const QDBusArgument data = hints.value("image-data").value<QDBusArgument>();
    EXPECT_EQ(data.currentSignature(), "(iiibiiay)");
    int width = 0, height = 0, stride = 0, bits = 0, channels = 0;
    bool alpha = false;
    QByteArray rows;
    data.beginStructure();
    // The values must be read in the order of the signature: three integers, a boolean, two
    // integers and the byte array.
    data >> width >> height >> stride >> alpha >> bits >> channels >> rows;
    data.endStructure();
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 3);
    // A row is 2 pixels of 4 bytes with no padding, and 3 such rows make up the 24 bytes.
    EXPECT_EQ(stride, 8);
    EXPECT_TRUE(alpha);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(channels, 4);
    EXPECT_EQ(rows, rgba);
}

// A server that reads the body as markup gets the names and versions escaped;
// one that does not gets them as written. The summary is plain text for both.
TEST(SystemNotifications, TheBodyIsEscapedOnlyWhereItIsMarkup)
{
    REQUIRE_SESSION_BUS(bus);
    Server server;
    START(server);
    QSignalSpy received(&server.object, &FakeNotifications::received);
    const QString summary = "<b>bold</b> & co updated";
    const QString body = "1.0.0 → <b>9.9.9</b><img src=\"/tmp/x.png\"/> & more";
    const struct {
        QStringList capabilities;
        QString body;
    } cases[] = {
        {{"body", "body-markup", "body-images"},
         "1.0.0 → &lt;b&gt;9.9.9&lt;/b&gt;&lt;img src=\"/tmp/x.png\"/&gt; &amp; more"},
        {{"body", "actions"}, body},
    };
    for (const auto &each : cases) {
        // Both cases run on one server, so the second passes only if the new capabilities are
        // noticed: an answer kept from the first would escape its body too.
        server.object.capabilities = each.capabilities;
        SystemNotifications::post(summary, body);
        ASSERT_TRUE(received.wait(5000));
        EXPECT_EQ(server.object.calls.last().summary, summary) << each.capabilities.join(' ').toStdString();
        EXPECT_EQ(server.object.calls.last().body, each.body) << each.capabilities.join(' ').toStdString();
    }
}

TEST(SystemNotifications, PermissionIsGrantedWhenTheServiceAnswers)
{
    REQUIRE_SESSION_BUS(bus);
    Server server;
    START(server);
    EXPECT_TRUE(::Test::run(SystemNotifications::authorize()));
    EXPECT_EQ(server.object.informationRequests, 1);
}

TEST(SystemNotifications, PermissionIsRefusedWhenNoServiceAnswers)
{
    REQUIRE_SESSION_BUS(bus);
    // Shows that the bus works and only the service is missing, so the refusal below has that one
    // cause.
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(service));
    EXPECT_FALSE(::Test::run(SystemNotifications::authorize()));
}

TEST(SystemNotifications, WithoutASessionBusNothingIsGranted)
{
    // Before the first use of the session bus in this process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vantik-test-bus");
    // This first call settles the session connection as a failed one for the rest of the process.
    ASSERT_FALSE(QDBusConnection::sessionBus().isConnected());
    EXPECT_FALSE(::Test::run(SystemNotifications::authorize()));
    SystemNotifications::post("title", "body"); // goes nowhere, without an error
}

} // namespace

#include "SystemNotificationsTests.moc"
