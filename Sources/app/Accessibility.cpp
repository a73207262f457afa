/*
 * Asks the desktop through the gsettings tool and Qt's accessibility layer; a missing, failing or
 * slow gsettings counts as motion allowed.
 */
#include "app/Accessibility.h"

#include <QAccessible>
#include <QProcess>
#include <QStandardPaths>

namespace Accessibility {

namespace {

bool desktopReducesMotion()
{
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty())
        return false;
    QProcess process;
    process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("enable-animations")});
    // Also false when the process could not start. A hung one holds the caller for about 2.5 s at
    // most.
    if (!process.waitForFinished(2000)) {
        process.kill();
        process.waitForFinished(500);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    return process.readAllStandardOutput().trimmed() == "false";
}

} // namespace

bool reduceMotion()
{
    // Only the first call runs gsettings and may block.
    static const bool desktop = desktopReducesMotion();
    return desktop;
}

bool isVoiceOverOn() { return QAccessible::isActive(); }

} // namespace Accessibility
