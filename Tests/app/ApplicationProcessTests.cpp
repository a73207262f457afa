// The application as a whole process: on a private X server with a window
// manager and a real XEmbed tray, clicked through xdotool, on a session bus
// of its own so parallel tests never meet each other's running instance.
#include "Defaults.h"
#include "Settings.h"
#include "Tool.h"

#include "Support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The macro has to expand to a string literal, because QStringLiteral builds its string at compile
// time.
const QString executable = QStringLiteral(VANTIK_EXECUTABLE);

// Polls `done` every 50 ms while the event loop keeps running. The condition is tested before the
// clock, so one that already holds returns at once. The limit is looked at only between tests, so
// a condition that itself waits for a tool can take the whole call past `ms`.
bool eventually(const std::function<bool()> &done, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(50);
    }
    return true;
}

// A home with every source hidden, so the application lists nothing of this
// machine; addresses point at a closed local port.
class Home {
public:
    Home()
    {
        QDir().mkpath(config());
        QStringList hidden;
        for (Source source : Source::allCases())
            hidden.append(source.rawValue());
        // The same file the application finds through XDG_CONFIG_HOME as set in apply(), so both
        // paths have to change together.
        Defaults defaults(config() + "/" + Settings::bundleIdentifier() + ".conf");
        defaults.setStringArray("hiddenSources", hidden);
        defaults.sync();
    }

    QString path() const { return m_dir.path(); }
    QString config() const { return m_dir.path() + "/.config"; }

    // Only edits the environment passed in. The directory is deleted with this object, so a Home
    // has to outlive the processes started on it.
    void apply(QProcessEnvironment &environment) const
    {
        environment.insert("HOME", path());
        environment.insert("XDG_CONFIG_HOME", config());
        environment.insert("XDG_CACHE_HOME", path() + "/.cache");
        for (const char *name : {"NPM_REGISTRY", "PYPI_REGISTRY", "CRATES_REGISTRY", "RUBYGEMS_REGISTRY",
                                 "PACKAGIST_REGISTRY", "NUGET_REGISTRY", "KREW_INDEX", "RUSTUP_RELEASES",
                                 "SERVICE_BASE_URL"})
            environment.insert(QStringLiteral("VANTIK_") + name, "http://127.0.0.1:9");
    }

private:
    QTemporaryDir m_dir;
};

// Started processes, ended in reverse order.
class Processes {
public:
    // Reverse order ends the application before the tray and window manager, and those before the
    // X server and bus they are connected to. Each process gets 3 seconds to end by itself before
    // it is killed, so one that hangs delays the test but does not outlive it.
    ~Processes()
    {
        for (auto it = m_all.rbegin(); it != m_all.rend(); ++it) {
            QProcess &process = **it;
            if (process.state() == QProcess::NotRunning)
                continue;
            process.terminate();
            if (!process.waitForFinished(3000)) {
                process.kill();
                process.waitForFinished(3000);
            }
        }
    }

    // Returns without waiting for the program to be running. The reference stays valid when later
    // starts grow the vector, since the vector moves only the pointers and each QProcess stays
    // where it is on the heap.
    QProcess &start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
    {
        m_all.push_back(std::make_unique<QProcess>());
        QProcess &process = *m_all.back();
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        return process;
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_all;
};

// Reads the first line a process prints.
QString firstLine(QProcess &process, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    // Waits in slices of at most 100 ms, because a single wait may end with half a line. If no
    // line comes in time, the result is usually empty, which Desktop::start() takes as a failed
    // start.
    while (!process.canReadLine() && timer.elapsed() < ms)
        process.waitForReadyRead(100);
    return QString::fromUtf8(process.readLine()).trimmed();
}

// Owns the servers and the application started on them. start() has to succeed first: it fills the
// environment that launch() and every xdotool call use to reach the private display.
class Desktop {
public:
    // The bus and the X server come first, because the address and display number they print go
    // into the environment the window manager, tray and application inherit. False means one of
    // the two printed nothing or the tray's window never appeared.
    bool start()
    {
        QProcessEnvironment base = QProcessEnvironment::systemEnvironment();
        // Any of these three could steer Qt away from the X display set below, for example to the
        // Wayland session of the developer's own desktop.
        base.remove("WAYLAND_DISPLAY");
        base.remove("QT_QPA_PLATFORM");
        base.remove("XDG_SESSION_TYPE");
        // With --nofork the daemon stays a direct child, so Processes can end it; a daemon in the
        // background would be left behind.
        QProcess &bus = m_processes.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, base);
        const QString address = firstLine(bus);
        // With -displayfd the server picks a free display number itself and prints it on standard
        // output when it is ready. Parallel tests therefore never compete for a number: a printed
        // 99 becomes the display ":99".
        QProcess &x = m_processes.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                        base);
        const QString display = firstLine(x);
        if (address.isEmpty() || display.isEmpty())
            return false;
        base.insert("DISPLAY", ":" + display);
        base.insert("DBUS_SESSION_BUS_ADDRESS", address);
        // Set before the wait below, since tool() runs xdotool with this member and not with
        // `base`.
        m_environment = base;
        m_processes.start("openbox", {}, base);
        m_processes.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                                     "--SetDockType", "true", "--transparent", "false"},
                          base);
        return eventually([this] { return !tool("xdotool", {"search", "--name", "^panel$"}).isEmpty(); });
    }

    QProcessEnvironment environment() const { return m_environment; }

    // `home` is applied to a copy, so several homes can share one desktop. Passing {} leaves out
    // the login argument and starts the application as a user would.
    QProcess &launch(const Home &home, const QStringList &arguments = {atLoginArgument()})
    {
        QProcessEnvironment environment = m_environment;
        home.apply(environment);
        return m_processes.start(executable, arguments, environment);
    }

    static QString atLoginArgument() { return QStringLiteral("--launched-at-login"); }

    // Blocks for up to 5 seconds and ignores the exit code. A program that fails, finds nothing or
    // cannot start gives an empty string, which callers read as "not there yet" and poll again.
    QString tool(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(program, arguments);
        process.waitForFinished(5000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    }

    // The tool prints one KEY=value per line: X=1200, Y=0, WIDTH=80 and HEIGHT=24 give QRect(1200,
    // 0, 80, 24). A missing key counts as 0, so a window that closed in the meantime gives an
    // empty rectangle instead of an error.
    QRect geometry(const QString &window) const
    {
        const QString shell = tool("xdotool", {"getwindowgeometry", "--shell", window});
        auto value = [&](const char *key) {
            // Multiline matching lets ^ and $ stand for the ends of each line; without it no key
            // in the middle of the output would be found. The optional minus allows for windows
            // partly off the screen.
            const auto match = QRegularExpression(QStringLiteral("^%1=(-?\\d+)$").arg(key),
                                                  QRegularExpression::MultilineOption)
                                   .match(shell);
            return match.hasMatch() ? match.captured(1).toInt() : 0;
        };
        return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
    }

    // The tray's frame once it holds the application's icon.
    QRect icon() const
    {
        const QString tray = tool("xdotool", {"search", "--name", "^panel$"}).section('\n', 0, 0);
        // Embedding makes the icon's window a child of the tray's, so its name shows up in this
        // tree only once the tray has taken it. Until then the empty rectangle keeps
        // startApplication() waiting.
        if (tray.isEmpty() || !tool("xwininfo", {"-tree", "-id", tray}).contains("\"Vantik\""))
            return {};
        return geometry(tray);
    }

    // The application's windows on screen, by kind.
    struct Shown {
        bool panel = false;
        bool menu = false;
    };
    // Tells windows apart by size alone, so a new panel size has to be entered here too. A window
    // of 220x180 counts as the menu, a 24x24 icon as nothing, and the 380x540 panel cannot pass
    // for a menu because its width is not below 380.
    Shown shown() const
    {
        Shown shown;
        const QString windows = tool("xdotool", {"search", "--onlyvisible", "--class", "Vantik"});
        for (const QString &window : windows.split('\n', Qt::SkipEmptyParts)) {
            const QRect frame = geometry(window);
            if (frame.size() == QSize(380, 540))
                shown.panel = true;
            else if (frame.height() >= 60 && frame.width() < 380)
                shown.menu = true; // tooltips are shorter, the icon smaller
        }
        return shown;
    }

    // Everything goes into one xdotool call, such as "mousemove 1260 12 keydown ctrl click 1 keyup
    // ctrl", so the keys are held during the click and released after it. Button "1" is the left
    // one, "3" the right.
    void click(QPoint at, const QString &button = "1", const QStringList &keys = {}) const
    {
        QStringList arguments{"mousemove", QString::number(at.x()), QString::number(at.y())};
        for (const QString &key : keys)
            arguments << "keydown" << key;
        arguments << "click" << button;
        for (const QString &key : keys)
            arguments << "keyup" << key;
        tool("xdotool", arguments);
    }

    void keys(const QStringList &names) const { tool("xdotool", QStringList{"key"} + names); }

private:
    Processes m_processes;
    QProcessEnvironment m_environment;
};

class ApplicationProcessTest : public ::testing::Test {
protected:
    // Both the skip and a failed assertion in here keep the test body from running, so tests can
    // rely on a working desktop.
    void SetUp() override
    {
        for (const char *program : {"Xvfb", "openbox", "trayer", "xdotool", "xwininfo", "dbus-daemon"}) {
            if (QStandardPaths::findExecutable(program).isEmpty())
                GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
        }
        ASSERT_TRUE(desktop.start());
    }

    // Starts the application at login (so its panel stays closed) and
    // waits for its icon in the tray.
    QProcess &startApplication()
    {
        QProcess &application = desktop.launch(home);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a reference. Standard error is read only if the wait fails.
        EXPECT_TRUE(eventually([&] { return !desktop.icon().isEmpty(); }))
            << application.readAllStandardError().toStdString();
        return application;
    }

    // Asked anew for each click, as the tray may have moved or resized. The tray is only as wide
    // as its icons, so with a single icon the centre of its frame lies on that icon.
    QPoint iconCentre() const { return desktop.icon().center(); }

    // Passes at the first moment the state matches. It does not show that the state lasts; tests
    // that need this wait and look again.
    bool panelShown(bool shown, int ms = 5000) const
    {
        return eventually([&] { return desktop.shown().panel == shown; }, ms);
    }

    // Declared before `desktop` and so destroyed after it: the application has ended by the time
    // its home is deleted.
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
    // The wait above ends as soon as the panel is gone, so a panel that came back a moment later
    // would go unnoticed without this second look.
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
    // The window has to be on screen before the panel opens, or the later click would land on the
    // bare desktop.
    ASSERT_TRUE(eventually([&] { return !desktop.tool("xdotool", {"search", "--onlyvisible", "--class", "Xmessage"}).isEmpty(); }));
    desktop.click(iconCentre());
    ASSERT_TRUE(panelShown(true));
    // Inside the area requested for the message window, which runs from 100 to 400 across and from
    // 400 to 520 down.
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
        EXPECT_TRUE(eventually([&] { return desktop.shown().menu; }));
        // Gives a panel opened by mistake time to appear; checked at once, its absence would prove
        // little.
        QTest::qWait(300);
        EXPECT_FALSE(desktop.shown().panel);
        desktop.keys({"Escape"});
        EXPECT_TRUE(eventually([&] { return !desktop.shown().menu; }));
        QTest::qWait(600); // past a double click
    }
    desktop.click(iconCentre(), "3");
    ASSERT_TRUE(eventually([&] { return desktop.shown().menu; }));
    // With no item selected yet, Up wraps round to the last one, so this keeps working when items
    // are added above it.
    desktop.keys({"Up", "Return"}); // "Quit Vantik", the last item
    ASSERT_TRUE(application.waitForFinished(10000));
    EXPECT_EQ(application.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(application.exitCode(), 0);
}

TEST_F(ApplicationProcessTest, SecondStartOpensTheRunningOnesPanelAndEnds)
{
    QProcess &first = startApplication();
    QTest::qWait(300);
    EXPECT_FALSE(desktop.shown().panel);
    QProcess &second = desktop.launch(home, {});
    // Once the second process has ended, a panel on screen can only belong to the first.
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
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With any of these left in place Qt could still find a platform, for example an offscreen
        // one set for the test run, and the application would start normally.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("QT_QPA_PLATFORM");
        if (c.display)
            environment.insert("DISPLAY", *c.display);
        home.apply(environment);
        QProcess application;
        application.setProcessEnvironment(environment);
        application.start(executable, QStringList{});
        ASSERT_TRUE(application.waitForFinished(10000));
        EXPECT_EQ(application.exitCode(), 1);
        const QString error = QString::fromUtf8(application.readAllStandardError());
        // Exactly one line break, so extra messages from Qt about the display fail the test as
        // well.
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
    {
        Defaults defaults(home.config() + "/" + Settings::bundleIdentifier() + ".conf");
        defaults.setString("welcomed", "yes");
        defaults.setInteger("relaunchedByUpdate", 1);
        defaults.setStringArray("selfUpdateAutomatic", {"no"});
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    // No socket exists at this path, so connecting fails. Leaving the variable unset would not be
    // enough, as the D-Bus library could then look for the user's own bus.
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.path() + "/no-bus");
    home.apply(environment);
    // Declared after `home`, so both processes end before their directory is deleted.
    Processes processes;
    QProcess &first = processes.start(executable, {}, environment);
    QProcess &second = processes.start(executable, {}, environment);
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(second.waitForStarted());
    // Long enough for a start that handed over to the other one to have ended, which the state
    // checks below would show.
    QTest::qWait(2500);
    EXPECT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.state(), QProcess::Running) << second.readAllStandardError().toStdString();
    // The one launch decision ran and removed the relaunch mark.
    Defaults defaults(home.config() + "/" + Settings::bundleIdentifier() + ".conf");
    defaults.sync();
    EXPECT_FALSE(defaults.contains("relaunchedByUpdate"));
}

} // namespace
