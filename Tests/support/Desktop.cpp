/*
 * Builds a throwaway X desktop out of child processes and lets tests inspect and drive it through
 * command-line X tools. Desktop::start() has to succeed first: it puts the new display and bus
 * address into m_environment, which tool() and launch() then hand to what they run. Window queries
 * parse the text those tools print, so each answer is a snapshot that can be outdated by the time
 * it is used. Waits for the desktop to change go through eventually(), which keeps the test's own
 * event loop turning, while a single tool run blocks.
 */
#include "support/Desktop.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace Test {

namespace {

// The first line a process prints.
QString firstLine(QProcess &process, int ms = 5000)
{
    QElapsedTimer timer;
    timer.start();
    // Waits in slices so the deadline is checked between them. After it, readLine() returns
    // whatever has arrived, perhaps nothing, and start() takes an empty line as failure.
    while (!process.canReadLine() && timer.elapsed() < ms)
        process.waitForReadyRead(100);
    return QString::fromUtf8(process.readLine()).trimmed();
}

} // namespace

bool eventually(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so it runs at least once even with a limit of 0.
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        // A nested loop rather than a sleep: timers and queued events of the test process are
        // delivered between two polls, so `done` may depend on them.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

Processes::~Processes()
{
    // Later processes are clients of earlier ones, so applications and the tray go before the X
    // server and the bus they talk to.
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

QProcess &Processes::start(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment)
{
    // Held by pointer so that a growing vector doesn't move the QProcess: references returned
    // earlier stay valid until this object is destroyed.
    m_all.push_back(std::make_unique<QProcess>());
    QProcess &process = *m_all.back();
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return process;
}

QStringList Desktop::missingPrograms()
{
    QStringList missing;
    for (const char *program : {"Xvfb", "openbox", "trayer", "xdotool", "xwininfo", "xprop", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            missing.append(program);
    }
    return missing;
}

Desktop::Desktop() : m_environment(QProcessEnvironment::systemEnvironment())
{
    // Left in place, these could send a launched program to the developer's own session or to a Qt
    // platform other than X11.
    for (const char *name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "DISPLAY"})
        m_environment.remove(name);
}

bool Desktop::start()
{
    QProcessEnvironment base = m_environment;
    // --nofork keeps the daemon itself as our child, so that Processes can end it; the address
    // goes to standard output, where firstLine() reads it.
    QProcess &bus = m_processes.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, base);
    const QString address = firstLine(bus);
    // Xvfb tells its display number once it accepts clients. Without
    // -noreset it starts over whenever its last client leaves, and drops a
    // client connecting meanwhile: while the window manager and the tray
    // are still on their way, each poll below is such a last client.
    QProcess &x = m_processes.start(
        "Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, base);
    const QString display = firstLine(x);
    if (address.isEmpty() || display.isEmpty()) {
        qWarning("no desktop: dbus-daemon gave the address \"%s\", Xvfb the display \"%s\"", qPrintable(address),
                 qPrintable(display));
        return false;
    }
    // Xvfb prints the bare number: "1" becomes the display ":1".
    base.insert("DISPLAY", ":" + display);
    base.insert("DBUS_SESSION_BUS_ADDRESS", address);
    // Has to happen before the wait below, since tray() runs xwininfo with m_environment. A start
    // that failed earlier leaves it without a display.
    m_environment = base;
    m_processes.start("openbox", {}, base);
    QProcess &trayer =
        m_processes.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                                     "--SetDockType", "true", "--transparent", "false"},
                          base);
    if (eventually([this] { return !tray().isEmpty(); }))
        return true;
    qWarning("no tray: trayer %s; it said: %s",
             trayer.state() == QProcess::Running ? "runs" : qPrintable("ended with " + QString::number(trayer.exitCode())),
             trayer.readAllStandardError().constData());
    return false;
}

QProcessEnvironment Desktop::application(const QString &home) const
{
    QProcessEnvironment environment = m_environment;
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    // The names get their prefix below: KREW_INDEX is set as VANTIK_KREW_INDEX.
    for (const char *name : {"NPM_REGISTRY", "PYPI_REGISTRY", "CRATES_REGISTRY", "RUBYGEMS_REGISTRY",
                             "PACKAGIST_REGISTRY", "NUGET_REGISTRY", "KREW_INDEX", "RUSTUP_RELEASES",
                             "SERVICE_BASE_URL"})
        environment.insert(QStringLiteral("VANTIK_") + name, "http://127.0.0.1:9");
    return environment;
}

QProcess &Desktop::launch(const QString &program, const QStringList &arguments, const QString &home)
{
    return m_processes.start(program, arguments, application(home));
}

QString Desktop::tool(const QString &program, const QStringList &arguments) const
{
    // The exit status isn't looked at: a tool that is missing, fails or takes over five seconds
    // shows up only as empty or partial text, which callers treat as nothing found.
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QRect Desktop::geometry(const QString &window) const
{
    const QString shell = tool("xdotool", {"getwindowgeometry", "--shell", window});
    auto value = [&](const char *key) {
        const auto match =
            QRegularExpression(QStringLiteral("^%1=(-?\\d+)$").arg(key), QRegularExpression::MultilineOption)
                .match(shell);
        // A missing key counts as 0, so a window xdotool doesn't know gives an empty rectangle.
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

QRect Desktop::workArea() const
{
    // _NET_WORKAREA(CARDINAL) = 0, 24, 1280, 776
    const auto match = QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
                           .match(tool("xprop", {"-root", "_NET_WORKAREA"}));
    if (!match.hasMatch())
        return {};
    // For the line above, the area starts at y 24, below the tray, and is 776 high (800 - 24).
    // With several desktops listed, the first four numbers count.
    return QRect(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                 match.captured(4).toInt());
}

QList<Desktop::Window> Desktop::windows(const QString &root) const
{
    // xwininfo takes the whole tree at once; lines read
    //   0x800006 "Vantik": ("Vantik" "Vantik")  22x22+0+0  +1257+1
    static const QRegularExpression line(
        QStringLiteral("^\\s*(0x[0-9a-f]+) \"(.*)\": \\((?:\"[^\"]*\" \"([^\"]*)\")?[^)]*\\)\\s+(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"),
        QRegularExpression::MultilineOption);
    const QStringList arguments = root.isEmpty() ? QStringList{"-root", "-tree"} : QStringList{"-tree", "-id", root};
    QList<Window> found;
    for (auto it = line.globalMatch(tool("xwininfo", arguments)); it.hasNext();) {
        const auto match = it.next();
        // The sample line gives QRect(1257, 1, 22, 22): the size comes from groups 4 and 5, the
        // position from the last pair, which is absolute; +0+0 is relative to the parent and not
        // captured. Windows without a name have no quoted text there and are left out.
        found.append({match.captured(1), match.captured(2), match.captured(3),
                      QRect(match.captured(6).toInt(), match.captured(7).toInt(), match.captured(4).toInt(),
                            match.captured(5).toInt())});
    }
    return found;
}

bool Desktop::isMapped(const QString &window) const
{
    // IsViewable also requires every ancestor to be mapped, not just the window itself.
    return tool("xwininfo", {"-id", window}).contains(QLatin1String("Map State: IsViewable"));
}

QString Desktop::tray() const
{
    for (const Window &window : windows()) {
        if (window.name == QLatin1String("panel") && window.windowClass == QLatin1String("trayer"))
            return window.id;
    }
    return {};
}

QRect Desktop::trayIcon(const QString &name) const
{
    // An empty id must not reach windows(), which would take it for the root and search the whole
    // screen.
    const QString panel = tray();
    if (panel.isEmpty())
        return {};
    // The icon counts once its window inside the tray is mapped: clicks
    // before that are lost.
    for (const Window &window : windows(panel)) {
        if (window.name == name && isMapped(window.id))
            return window.frame;
    }
    return {};
}

QRect Desktop::settledTrayIcon(const QString &name, int ms) const
{
    // The tray lays itself out anew when an icon arrives: it embeds the icon
    // while its own window is still too narrow, over the screen's edge, and
    // grows a moment later. A click lands only once the frame lies on the
    // screen and keeps still.
    const QRect screen(0, 0, 1280, 800);
    // Starts empty, so the first reading never counts as settled; it takes two equal ones in a
    // row.
    QRect last;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        const QRect now = trayIcon(name);
        // A 22 wide icon at x 1257 ends at 1278 and fits; at x 1270 it would end at 1291, beyond
        // the last column, 1279. The screen size has to match the one given to Xvfb in start().
        if (!now.isEmpty() && now == last && screen.contains(now))
            return now;
        last = now;
        // A condition that never holds makes this a plain pause with the event loop running.
        eventually([] { return false; }, 250);
    }
    return {};
}

Desktop::Shown Desktop::shown(const QString &windowClass) const
{
    Shown shown;
    for (const Window &window : windows()) {
        if (window.windowClass != windowClass)
            continue;
        const bool panel = window.frame.size() == QSize(380, 540);
        const bool menu = window.frame.height() >= 60 && window.frame.width() < 380;
        // isMapped() starts another process, so it is asked only for windows whose size already
        // fits.
        if ((panel || menu) && isMapped(window.id)) {
            shown.panel |= panel;
            shown.menu |= menu;
            if (panel)
                shown.panelFrame = window.frame;
        }
    }
    return shown;
}

void Desktop::click(QPoint at, const QString &button, const QStringList &keys) const
{
    // Waits for the pointer to get there: a click sent before lands where
    // the pointer was. (xdotool's own --sync waits forever when the pointer
    // is already in place.)
    const QString x = QString::number(at.x()), y = QString::number(at.y());
    tool("xdotool", {"mousemove", x, y});
    eventually([&] {
        const QString location = tool("xdotool", {"getmouselocation", "--shell"});
        // The line break keeps X=12 from matching X=125. It survives the trimming in tool()
        // because further lines follow these two.
        return location.contains("X=" + x + "\n") && location.contains("Y=" + y + "\n");
    }, 2000);
    QStringList arguments;
    for (const QString &key : keys)
        arguments << "keydown" << key;
    // With the key "ctrl" the one call reads: keydown ctrl click 1 keyup ctrl, so the key is held
    // during the click.
    arguments << "click" << button;
    for (const QString &key : keys)
        arguments << "keyup" << key;
    tool("xdotool", arguments);
}

void Desktop::keys(const QStringList &names) const { tool("xdotool", QStringList{"key"} + names); }

} // namespace Test
