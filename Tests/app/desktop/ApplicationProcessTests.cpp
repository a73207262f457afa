// The application as a whole process: on a private X server with a window
// manager and a real XEmbed tray, clicked through xdotool, on a session bus
// of its own so parallel tests never meet each other's running instance.
#include "Defaults.h"
#include "Settings.h"
#include "Tool.h"

#include "Desktop.h"
#include "Support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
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
    Home()
    {
        QStringList hidden;
        for (Source source : Source::allCases())
            hidden.append(source.rawValue());
        defaults().setStringArray("hiddenSources", hidden);
    }

    QString path() const { return m_dir.path(); }
    QString defaultsFile() const { return path() + "/.config/" + Settings::bundleIdentifier() + ".conf"; }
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
        // The icon is on screen a moment before the application takes clicks
        // on it (seen on a fresh machine); a click before that is lost.
        QTest::qWait(1500);
        return application;
    }

    // The first click of a test: once more if the application was still
    // starting and lost it.
    bool firstClick(const QString &button, const QStringList &keys, const std::function<bool()> &done)
    {
        desktop.click(iconCentre(), button, keys);
        if (eventually(done, 4000))
            return true;
        desktop.click(iconCentre(), button, keys);
        return eventually(done, 10000);
    }

    QPoint iconCentre() const { return desktop.trayIcon().center(); }

    bool panelShown(bool shown, int ms = 10000) const
    {
        return eventually([&] { return desktop.shown().panel == shown; }, ms);
    }

    Home home;
    Desktop desktop;
};

TEST_F(ApplicationProcessTest, ClickOnTheIconTogglesThePanel)
{
    startApplication();
    ASSERT_TRUE(firstClick("1", {}, [&] { return desktop.shown().panel; }));
    QTest::qWait(600); // past a double click
    desktop.click(iconCentre());
    EXPECT_TRUE(panelShown(false));
    QTest::qWait(700);
    EXPECT_FALSE(desktop.shown().panel) << "the closing click opened the panel again";
    desktop.click(iconCentre());
    EXPECT_TRUE(panelShown(true));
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
    bool first = true;
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.name);
        if (first)
            EXPECT_TRUE(firstClick(c.button, c.keys, [&] { return desktop.shown().menu; }));
        else {
            desktop.click(iconCentre(), c.button, c.keys);
            EXPECT_TRUE(eventually([&] { return desktop.shown().menu; }, 10000));
        }
        first = false;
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
    QStringList hidden;
    for (Source source : Source::allCases()) {
        if (source != Source::npm)
            hidden.append(source.rawValue());
    }
    home.defaults().setStringArray("hiddenSources", hidden);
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
