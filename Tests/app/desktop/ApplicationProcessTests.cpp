// The application as a whole process: on a private X server with a window
// manager and a real XEmbed tray, clicked through xdotool, on a session bus
// of its own so parallel tests never meet each other's running instance.
#include "inventory/Tool.h"
#include "platform/BuildSettings.h"
#include "platform/Defaults.h"

#include "support/Desktop.h"
#include "support/Printing.h"
#include "support/Support.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

namespace {

using Test::Desktop;
using Test::Processes;
using Test::eventually;

const QString executable = QStringLiteral(VANTIK_EXECUTABLE);
const QString atLogin = QStringLiteral("--launched-at-login");

// A home with every source hidden, so the application lists nothing of this
// machine.
class Home {
public:
    Home() { showOnly(std::nullopt); }

    // Hides every source but `shown`.
    void showOnly(std::optional<Source> shown)
    {
        QStringList hidden;
        for (Source source : Source::allCases()) {
            if (source != shown)
                hidden.append(source.rawValue());
        }
        defaults().setStringArray("hiddenSources", hidden);
    }

    QString path() const { return m_dir.path(); }
    QString defaultsFile() const { return path() + "/.config/" + BuildSettings::bundleIdentifier() + ".conf"; }
    Defaults &defaults()
    {
        if (!m_defaults)
            m_defaults = std::make_unique<Defaults>(defaultsFile());
        return *m_defaults;
    }
    // Writes the defaults out for the application to read.
    void close() { m_defaults.reset(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Defaults> m_defaults;
};

class ApplicationProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const QStringList missing = Desktop::missingPrograms(); !missing.isEmpty())
            GTEST_SKIP() << missing.join(", ").toStdString() << " not installed (scripts/setup installs them)";
        home.close();
        ASSERT_TRUE(desktop.start());
    }

    // Starts the application at login (so its panel stays closed) and
    // waits for its icon in the tray.
    QProcess &startApplication()
    {
        QProcess &application = desktop.launch(executable, {atLogin}, home.path());
        // Generous: under a parallel test run the desktop is slow.
        EXPECT_FALSE(desktop.settledTrayIcon().isEmpty())
            << application.readAllStandardError().toStdString();
        return application;
    }

    QPoint iconCentre() const { return desktop.trayIcon().center(); }

    bool panelShown(bool shown, int ms = 10000) const
    {
        return eventually([&] { return desktop.shown().panel == shown; }, ms);
    }

    // The panel hangs right below the icon and reaches across it.
    void expectPanelBy(const QRect &icon) const
    {
        const QRect panel = desktop.shown().panelFrame;
        SCOPED_TRACE("icon " + ::testing::PrintToString(icon) + ", panel " + ::testing::PrintToString(panel));
        EXPECT_LE(panel.left(), icon.left());
        EXPECT_GE(panel.right(), icon.right());
        EXPECT_GT(panel.top(), icon.bottom());
        EXPECT_LE(panel.top(), icon.bottom() + 3);
    }

    Home home;
    Desktop desktop;
};

TEST_F(ApplicationProcessTest, ClickOnTheIconTogglesThePanel)
{
    startApplication();
    desktop.click(iconCentre());
    ASSERT_TRUE(panelShown(true));
    QTest::qWait(600); // past a double click
    desktop.click(iconCentre());
    EXPECT_TRUE(panelShown(false));
    QTest::qWait(700);
    EXPECT_FALSE(desktop.shown().panel) << "the closing click opened the panel again";
    desktop.click(iconCentre());
    EXPECT_TRUE(panelShown(true));
}

// A launch by hand opens the panel by the icon as soon as the tray has
// embedded it; one click on the icon closes it, the next opens it there.
TEST_F(ApplicationProcessTest, LaunchByHandOpensThePanelByTheIcon)
{
    QProcess &application = desktop.launch(executable, {}, home.path());
    ASSERT_TRUE(panelShown(true)) << application.readAllStandardError().toStdString();
    const QRect icon = desktop.trayIcon();
    ASSERT_FALSE(icon.isEmpty());
    expectPanelBy(icon);

    desktop.click(icon.center());
    EXPECT_TRUE(panelShown(false)) << "the first click left the launch panel open";
    QTest::qWait(700); // past a double click
    EXPECT_FALSE(desktop.shown().panel) << "the closing click opened the panel again";
    desktop.click(icon.center());
    ASSERT_TRUE(panelShown(true));
    expectPanelBy(icon);
}

// One launch lists each source once: the panel that the launch opens finds
// the start-up refresh already under way.
TEST_F(ApplicationProcessTest, ALaunchListsEachSourceOnce)
{
    home.showOnly(Source::npm);
    home.close();
    const QString calls = home.path() + "/npm-calls";
    ::Test::writeScript(home.path() + "/.local/bin/npm",
                        "echo \"$*\" >> '" + calls + "'\necho '{\"dependencies\":{}}'");
    const auto listings = [&] {
        QFile log(calls);
        if (!log.open(QIODevice::ReadOnly))
            return QStringList();
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts).filter(QRegularExpression("^ls "));
    };

    QProcess &application = desktop.launch(executable, {}, home.path());
    ASSERT_TRUE(panelShown(true)) << application.readAllStandardError().toStdString();
    ASSERT_TRUE(eventually([&] { return !listings().isEmpty(); }));
    // A second listing would have started with the panel's showing.
    QTest::qWait(1000);
    EXPECT_EQ(listings(), QStringList{"ls -g --depth=0 --json"});
}

TEST_F(ApplicationProcessTest, ClickInAnotherWindowHidesThePanel)
{
    if (QStandardPaths::findExecutable("xmessage").isEmpty())
        GTEST_SKIP() << "xmessage (x11-utils) is not installed";
    startApplication();
    QProcess other;
    other.setProcessEnvironment(desktop.environment());
    other.start("xmessage", {"-geometry", "300x120+100+400", "another window"});
    ASSERT_TRUE(eventually([&] { return !desktop.tool("xdotool", {"search", "--onlyvisible", "--class", "Xmessage"}).isEmpty(); }));
    desktop.click(iconCentre());
    ASSERT_TRUE(panelShown(true));
    desktop.click(QPoint(250, 420));
    EXPECT_TRUE(panelShown(false));
    other.kill();
    other.waitForFinished();
}

// A right click and a control click show the menu, not the panel; its last
// item quits with status 0.
TEST_F(ApplicationProcessTest, MenuOpensWithoutThePanelAndQuits)
{
    QProcess &application = startApplication();
    const struct {
        const char *name;
        QString button;
        QStringList keys;
    } clicks[] = {{"right click", "3", {}}, {"control click", "1", {"ctrl"}}};
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.name);
        desktop.click(iconCentre(), c.button, c.keys);
        EXPECT_TRUE(eventually([&] { return desktop.shown().menu; }, 10000));
        QTest::qWait(300);
        EXPECT_FALSE(desktop.shown().panel);
        desktop.keys({"Escape"});
        EXPECT_TRUE(eventually([&] { return !desktop.shown().menu; }));
        QTest::qWait(600); // past a double click
    }
    desktop.click(iconCentre(), "3");
    ASSERT_TRUE(eventually([&] { return desktop.shown().menu; }, 10000));
    desktop.keys({"Up", "Return"}); // "Quit Vantik", the last item
    ASSERT_TRUE(application.waitForFinished(10000));
    const QString errors = QString::fromUtf8(application.readAllStandardError());
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit) << errors.toStdString();
    EXPECT_EQ(application.exitCode(), 0);
    // Quitting warns of nothing (once a connection to no object).
    EXPECT_FALSE(errors.contains("QObject::")) << errors.toStdString();
}

// Quitting while an update downloads: the application ends without a
// warning and takes the update's work folder with it. One left by a copy
// that was killed goes at the next start.
TEST_F(ApplicationProcessTest, QuittingGivesUpTheUpdateUnderWay)
{
    // A signed copy that can update itself, offered a version whose
    // download never ends.
    QTemporaryDir place;
    const QString bundle = place.filePath("Vantik.app");
    QDir built = QFileInfo(executable).dir();
    ASSERT_TRUE(built.cd("../.."));
    ASSERT_EQ(QProcess::execute("cp", {"-a", built.path(), bundle}), 0);
    const QString key = place.filePath("key.pem");
    ASSERT_EQ(QProcess::execute("openssl", {"genpkey", "-algorithm", "ed25519", "-out", key}), 0);
    QProcess sign;
    sign.start(VANTIK_SIGN_TOOL, {"public-key", key});
    ASSERT_TRUE(sign.waitForFinished(10000));
    const QByteArray publicKey = sign.readAllStandardOutput().trimmed();
    ASSERT_EQ(QProcess::execute(VANTIK_SIGN_TOOL, {"bundle", key, bundle, "--team", "TEAM123456"}), 0);
    ::Test::writeFile(place.filePath(".Vantik-update-killed/Vantik.dmg"), "left by a killed copy");

    ::Test::HttpServer service;
    service.route("/update.json", 200, R"({"version": "99.0.0", "minimumSystemVersion": "1.0"})");
    service.route("/Vantik.dmg?v=99.0.0", {200, "x", 200, ::Test::HttpServer::Mode::Endless, "application/octet-stream"});
    // npm's package is looked up over TLS, as the real service is reached.
    home.showOnly(Source::npm);
    home.close();
    ::Test::writeScript(home.path() + "/.local/bin/npm", R"(echo '{"dependencies":{"tsc":{"version":"1.0.0"}}}')");
    QProcessEnvironment environment = desktop.application(home.path());
    environment.insert("VANTIK_NPM_REGISTRY", QString(service.base()).replace("http:", "https:"));
    environment.insert("VANTIK_SERVICE_BASE_URL", service.base());
    environment.insert("VANTIK_DEVELOPER_PUBLIC_KEY", QString::fromUtf8(publicKey));
    environment.insert("VANTIK_DEVELOPER_TEAM_ID", "TEAM123456");
    Processes processes;
    QProcess &application = processes.start(bundle + "/Contents/MacOS/Vantik", {atLogin}, environment);
    ASSERT_FALSE(desktop.settledTrayIcon().isEmpty()) << application.readAllStandardError().toStdString();
    ASSERT_TRUE(eventually([&] { return service.count("/Vantik.dmg?v=99.0.0") > 0; }, 20000));
    const auto workFolders = [&] {
        return QDir(place.path()).entryList({".Vantik-update-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    const QStringList underWay = workFolders();
    EXPECT_EQ(underWay.size(), 1);
    EXPECT_FALSE(underWay.contains(".Vantik-update-killed"));
    QTest::qWait(1500); // the icon takes clicks a moment after it shows

    desktop.click(iconCentre(), "3");
    ASSERT_TRUE(eventually([&] { return desktop.shown().menu; }, 10000));
    desktop.keys({"Up", "Return"}); // "Quit Vantik"
    // The download goes on while it ends.
    ASSERT_TRUE(eventually([&] { return application.state() == QProcess::NotRunning; }, 10000));
    const QString errors = QString::fromUtf8(application.readAllStandardError());
    EXPECT_EQ(application.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains("QObject::")) << errors.toStdString();
    EXPECT_EQ(workFolders(), QStringList());
}

TEST_F(ApplicationProcessTest, SecondStartOpensTheRunningOnesPanelAndEnds)
{
    QProcess &first = startApplication();
    QTest::qWait(300);
    EXPECT_FALSE(desktop.shown().panel);
    QProcess &second = desktop.launch(executable, {}, home.path());
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(panelShown(true));
    EXPECT_EQ(first.state(), QProcess::Running);
}

// A StatusNotifierItem host as the desktop's bus has it: the watcher that
// items register with, telling that a host shows them.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)

public:
    bool isHostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList registeredItems() const { return items; }
    // The bus names of the registered items.
    QStringList items;

public slots:
    void RegisterStatusNotifierItem(const QString &service, const QDBusMessage &message)
    {
        items.append(service.startsWith('/') ? message.service() : service);
    }
    void RegisterStatusNotifierHost(const QString &) {}
};

// The items of a dbusmenu layout: label and shortcut of each, separators
// left out.
QList<QPair<QString, QList<QStringList>>> menuItems(const QDBusArgument &layout)
{
    QList<QPair<QString, QList<QStringList>>> items;
    int id = 0;
    QVariantMap properties;
    layout.beginStructure();
    layout >> id >> properties;
    layout.beginArray();
    while (!layout.atEnd()) {
        QDBusVariant child;
        layout >> child;
        const QDBusArgument item = child.variant().value<QDBusArgument>();
        int childId = 0;
        QVariantMap childProperties;
        item.beginStructure();
        item >> childId >> childProperties;
        item.endStructure();
        if (childProperties.value("type").toString() == "separator")
            continue;
        QList<QStringList> shortcut;
        if (childProperties.contains("shortcut"))
            shortcut = qdbus_cast<QList<QStringList>>(childProperties.value("shortcut"));
        items.append({childProperties.value("label").toString(), shortcut});
    }
    layout.endArray();
    layout.endStructure();
    return items;
}

class StatusNotifierTest : public ApplicationProcessTest {
protected:
    void SetUp() override
    {
        ApplicationProcessTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        bus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
            desktop.environment().value("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("desktop")));
        ASSERT_TRUE(bus->isConnected());
        ASSERT_TRUE(bus->registerObject("/StatusNotifierWatcher", &watcher, QDBusConnection::ExportAllContents));
        ASSERT_TRUE(bus->registerService("org.kde.StatusNotifierWatcher"));
    }
    void TearDown() override
    {
        bus.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("desktop"));
    }

    // A click of the host on the item, with the pointer at `at`.
    void activate(QPoint at)
    {
        desktop.tool("xdotool", {"mousemove", QString::number(at.x()), QString::number(at.y())});
        QDBusMessage call = QDBusMessage::createMethodCall(watcher.items.value(0), "/StatusNotifierItem",
                                                           "org.kde.StatusNotifierItem", "Activate");
        call << at.x() << at.y();
        bus->send(call);
    }

    FakeStatusNotifierWatcher watcher;
    std::unique_ptr<QDBusConnection> bus;
};

// Over StatusNotifierItem the icon has no frame: a launch by hand opens the
// panel at the top right of the work area, a click opens it where the host
// was clicked, and a reopen from a second start opens it there again.
TEST_F(StatusNotifierTest, PanelOpensAtTheCornerThenWhereTheIconWasClicked)
{
    QProcess &application = desktop.launch(executable, {}, home.path());
    ASSERT_TRUE(panelShown(true)) << application.readAllStandardError().toStdString();
    ASSERT_EQ(watcher.items.size(), 1) << "the application did not register its item";
    const QRect work = desktop.workArea();
    ASSERT_FALSE(work.isEmpty());
    EXPECT_EQ(desktop.shown().panelFrame, QRect(work.right() - 379, work.top(), 380, 540));

    const QPoint clicked(500, 200);
    activate(clicked);
    EXPECT_TRUE(panelShown(false));
    QTest::qWait(600); // past a double click
    activate(clicked);
    ASSERT_TRUE(panelShown(true));
    // Below the point clicked, centred on it.
    const QRect below(310, 201, 380, 540);
    EXPECT_EQ(desktop.shown().panelFrame, below);
    QTest::qWait(600);
    activate(clicked);
    ASSERT_TRUE(panelShown(false));

    desktop.tool("xdotool", {"mousemove", "40", "700"});
    QProcess &second = desktop.launch(executable, {}, home.path());
    // The running one asks the watcher while it reopens: keep answering.
    EXPECT_TRUE(eventually([&] { return second.state() == QProcess::NotRunning; }, 10000));
    ASSERT_TRUE(panelShown(true));
    EXPECT_EQ(desktop.shown().panelFrame, below);
}

// The host draws the menu from the exported layout: every item with its
// shortcut, in the key names Qt exports.
TEST_F(StatusNotifierTest, ExportedMenuCarriesTheShortcuts)
{
    QProcess &application = desktop.launch(executable, {atLogin}, home.path());
    ASSERT_TRUE(eventually([&] { return !watcher.items.isEmpty(); }, 10000))
        << application.readAllStandardError().toStdString();
    QDBusMessage property = QDBusMessage::createMethodCall(watcher.items.first(), "/StatusNotifierItem",
                                                           "org.freedesktop.DBus.Properties", "Get");
    property << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage menuPath = bus->call(property);
    ASSERT_EQ(menuPath.type(), QDBusMessage::ReplyMessage) << menuPath.errorMessage().toStdString();
    const QString path = menuPath.arguments().value(0).value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
    QDBusMessage layout = QDBusMessage::createMethodCall(watcher.items.first(), path, "com.canonical.dbusmenu",
                                                         "GetLayout");
    layout << 0 << -1 << QStringList();
    const QDBusMessage reply = bus->call(layout);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    const auto items = menuItems(reply.arguments().value(1).value<QDBusArgument>());
    const QList<QPair<QString, QList<QStringList>>> expected{
        {"Check again", {{"Control", "R"}}},
        {"Settings…", {{"Control", ","}}},
        {"About Vantik", {}},
        {"Quit Vantik", {{"Control", "Q"}}},
    };
    EXPECT_EQ(items, expected);
}

// Without a display: one clear line on standard error and status 1.
TEST(ApplicationWithoutDisplayTest, SaysSoInOneLineAndEndsWithOne)
{
    const struct {
        const char *name;
        std::optional<QString> display;
    } cases[] = {{"no DISPLAY", std::nullopt}, {"a display nobody serves", ":7391"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Home home;
        home.close();
        QProcessEnvironment environment = Desktop().application(home.path());
        if (c.display)
            environment.insert("DISPLAY", *c.display);
        QProcess application;
        application.setProcessEnvironment(environment);
        application.start(executable, QStringList{});
        ASSERT_TRUE(application.waitForFinished(10000));
        EXPECT_EQ(application.exitCode(), 1);
        const QString error = QString::fromUtf8(application.readAllStandardError());
        EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
        EXPECT_TRUE(error.startsWith("Vantik needs a desktop session")) << error.toStdString();
        EXPECT_TRUE(application.readAllStandardOutput().isEmpty());
    }
}

// Without a session bus each start runs on its own; values of other types
// under the launch and self-update keys are read as their defaults.
TEST(ApplicationWithoutBusTest, EveryStartRunsOnItsOwn)
{
    Home home;
    home.defaults().setString("welcomed", "yes");
    home.defaults().setInteger("relaunchedByUpdate", 1);
    home.defaults().setStringArray("selfUpdateAutomatic", {"no"});
    home.close();
    QProcessEnvironment environment = Desktop().application(home.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
    Processes processes;
    QProcess &first = processes.start(executable, {}, environment);
    QProcess &second = processes.start(executable, {}, environment);
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(second.waitForStarted());
    QTest::qWait(2500);
    EXPECT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.state(), QProcess::Running) << second.readAllStandardError().toStdString();
    // The one launch decision ran and removed the relaunch mark.
    EXPECT_FALSE(home.defaults().contains("relaunchedByUpdate"));
}

} // namespace

#include "ApplicationProcessTests.moc"
