/*
 * Supplies the real outside actions and values that the header's default member initialisers take
 * when a SettingsEffects is built without replacements. Each function can be called on its own,
 * and bundleVersion() takes its bundle as an argument so that defaultVersion() only has to pass
 * the main one.
 */
#include "app/settings/SettingsEffects.h"

#include "app/settings/Links.h"
#include "store/AppVersion.h"

#include <QDesktopServices>
#include <QDir>
#include <QProcess>

std::function<void(const QUrl &)> SettingsEffects::defaultOpenUrl()
{
    return [](const QUrl &url) { QDesktopServices::openUrl(url); };
}

std::function<void(const QStringList &)> SettingsEffects::defaultStart()
{
    return [](const QStringList &command) {
        // The first element is the program and the rest are its arguments, so an empty list has
        // nothing to start.
        if (!command.isEmpty())
            QProcess::startDetached(command.first(), command.mid(1));
    };
}

std::optional<QStringList> SettingsEffects::defaultNotificationSettings() { return Links::notificationSettings(); }

TerminalLink SettingsEffects::defaultTerminalLink()
{
    return TerminalLink::forUser(QDir::homePath(), qEnvironmentVariable("PATH"), Bundle::mainExecutable());
}

QString SettingsEffects::defaultVersion() { return bundleVersion(Bundle::main()); }

QString SettingsEffects::bundleVersion(const std::optional<Bundle> &bundle)
{
    return AppInstaller::shortVersion(bundle).value_or(QStringLiteral("–"));
}
