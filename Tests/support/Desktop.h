#pragma once

#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace Test {

// Polls `done` while running the event loop; false after `ms`.
bool eventually(const std::function<bool()> &done, int ms = 5000);

// Started processes, ended in reverse order (terminated, then killed).
class Processes {
public:
    Processes() = default;
    Processes(const Processes &) = delete;
    ~Processes();
    QProcess &start(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment);

private:
    std::vector<std::unique_ptr<QProcess>> m_all;
};

// A private desktop for the application: an X server (Xvfb), a window
// manager (openbox), an XEmbed tray (trayer at the top right) and a
// session bus of its own, driven through xdotool.
class Desktop {
public:
    // The programs it needs; empty when all are installed.
    static QStringList missingPrograms();

    // Until started: this process's environment without any display.
    Desktop();
    bool start();
    // The desktop's display and bus on top of this process's environment.
    const QProcessEnvironment &environment() const { return m_environment; }
    // The environment for the application on `home`: its home and XDG
    // folders, and every service address at a closed local port.
    QProcessEnvironment application(const QString &home) const;
    QProcess &launch(const QString &program, const QStringList &arguments, const QString &home);

    // Runs an X tool to its end; its standard output, trimmed.
    QString tool(const QString &program, const QStringList &arguments) const;
    QRect geometry(const QString &window) const;
    // The work area the window manager gives windows (the screen without
    // the tray's strip).
    QRect workArea() const;
    // The tray's window, once it is there.
    QString tray() const;
    // The frame on screen of the window named `name` inside the tray, once
    // it is mapped.
    QRect trayIcon(const QString &name = QStringLiteral("Vantik")) const;
    // The same, once it has kept still for a moment; empty after `ms`.
    QRect settledTrayIcon(const QString &name = QStringLiteral("Vantik"), int ms = 20000) const;

    // Visible windows of the class `windowClass`: the panel is 380 × 540;
    // a menu is at least 60 high and narrower than the panel (tooltips are
    // lower, the icon smaller).
    struct Shown {
        bool panel = false;
        bool menu = false;
        QRect panelFrame; // on the screen, while the panel is shown
    };
    Shown shown(const QString &windowClass = QStringLiteral("Vantik")) const;

    // Every window below `root` (none: the root window), from one xwininfo
    // listing; xdotool's own search can miss windows of a changing tree.
    struct Window {
        QString id;
        QString name;
        QString windowClass;
        QRect frame; // on the screen
    };
    QList<Window> windows(const QString &root = {}) const;
    bool isMapped(const QString &window) const;

    void click(QPoint at, const QString &button = QStringLiteral("1"), const QStringList &keys = {}) const;
    void keys(const QStringList &names) const;

private:
    Processes m_processes;
    QProcessEnvironment m_environment;
};

} // namespace Test
