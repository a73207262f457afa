#include "Desktop.h"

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
    while (!process.canReadLine() && timer.elapsed() < ms)
        process.waitForReadyRead(100);
    return QString::fromUtf8(process.readLine()).trimmed();
}

} // namespace

bool eventually(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

Processes::~Processes()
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

QProcess &Processes::start(const QString &program, const QStringList &arguments,
                           const QProcessEnvironment &environment)
{
    m_all.push_back(std::make_unique<QProcess>());
    QProcess &process = *m_all.back();
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return process;
}

QStringList Desktop::missingPrograms()
{
    QStringList missing;
    for (const char *program : {"Xvfb", "openbox", "trayer", "xdotool", "xwininfo", "dbus-daemon"}) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            missing.append(program);
    }
    return missing;
}

Desktop::Desktop() : m_environment(QProcessEnvironment::systemEnvironment())
{
    for (const char *name : {"WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE", "DISPLAY"})
        m_environment.remove(name);
}

bool Desktop::start()
{
    QProcessEnvironment base = m_environment;
    QProcess &bus = m_processes.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, base);
    const QString address = firstLine(bus);
    // Xvfb tells its display number once it accepts clients.
    QProcess &x = m_processes.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                    base);
    const QString display = firstLine(x);
    if (address.isEmpty() || display.isEmpty())
        return false;
    base.insert("DISPLAY", ":" + display);
    base.insert("DBUS_SESSION_BUS_ADDRESS", address);
    m_environment = base;
    m_processes.start("openbox", {}, base);
    m_processes.start("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                                 "--SetDockType", "true", "--transparent", "false"},
                      base);
    return eventually([this] { return !tool("xdotool", {"search", "--name", "^panel$"}).isEmpty(); });
}

QProcessEnvironment Desktop::application(const QString &home) const
{
    QProcessEnvironment environment = m_environment;
    environment.insert("HOME", home);
    environment.insert("XDG_CONFIG_HOME", home + "/.config");
    environment.insert("XDG_CACHE_HOME", home + "/.cache");
    for (const char *name : {"NPM_REGISTRY", "PYPI_REGISTRY", "CRATES_REGISTRY", "RUBYGEMS_REGISTRY",
                             "PACKAGIST_REGISTRY", "NUGET_REGISTRY", "KREW_INDEX", "RUSTUP_RELEASES",
                             "SERVICE_BASE_URL"})
        environment.insert(QStringLiteral("VANTIK_") + name, "http://127.0.0.1:9");
    // The application's loops live as long as the process, so their frames
    // are still there when it ends; under the sanitizers that is no leak.
    if (environment.contains("ASAN_OPTIONS"))
        environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
    return environment;
}

QProcess &Desktop::launch(const QString &program, const QStringList &arguments, const QString &home)
{
    return m_processes.start(program, arguments, application(home));
}

QString Desktop::tool(const QString &program, const QStringList &arguments) const
{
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
        return match.hasMatch() ? match.captured(1).toInt() : 0;
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

QRect Desktop::trayIcon(const QString &name) const
{
    const QString tray = tool("xdotool", {"search", "--name", "^panel$"}).section('\n', 0, 0);
    if (tray.isEmpty() || !tool("xwininfo", {"-tree", "-id", tray}).contains("\"" + name + "\""))
        return {};
    return geometry(tray);
}

Desktop::Shown Desktop::shown(const QString &windowClass) const
{
    Shown shown;
    const QString windows = tool("xdotool", {"search", "--onlyvisible", "--class", windowClass});
    for (const QString &window : windows.split('\n', Qt::SkipEmptyParts)) {
        const QRect frame = geometry(window);
        if (frame.size() == QSize(380, 540))
            shown.panel = true;
        else if (frame.height() >= 60 && frame.width() < 380)
            shown.menu = true;
    }
    return shown;
}

void Desktop::click(QPoint at, const QString &button, const QStringList &keys) const
{
    QStringList arguments{"mousemove", QString::number(at.x()), QString::number(at.y())};
    for (const QString &key : keys)
        arguments << "keydown" << key;
    arguments << "click" << button;
    for (const QString &key : keys)
        arguments << "keyup" << key;
    tool("xdotool", arguments);
}

void Desktop::keys(const QStringList &names) const { tool("xdotool", QStringList{"key"} + names); }

} // namespace Test
