/*
 * Works out the addresses and the settings command that the settings pages open. The overloads
 * with parameters do the work from their input, while those without feed them the user's
 * environment and keep the first result for the life of the process.
 */
#include "app/settings/Links.h"

#include "platform/BuildSettings.h"

#include <QLocale>
#include <QStandardPaths>

namespace Links {

bool isPortuguese(const QStringList &uiLanguages)
{
    // Only the preferred language counts: "pt-BR" in first place matches, but Portuguese listed
    // after English does not.
    return !uiLanguages.isEmpty() && uiLanguages.first().startsWith(QLatin1String("pt"));
}

QUrl home(const QStringList &uiLanguages)
{
    QString address = BuildSettings::website();
    // The slash is ensured first so that "pt/" becomes a path segment of its own instead of
    // running into the end of the address.
    if (!address.endsWith(QLatin1Char('/')))
        address.append(QLatin1Char('/'));
    if (isPortuguese(uiLanguages))
        address.append(QStringLiteral("pt/"));
    return QUrl(address);
}

QUrl home()
{
    static const QUrl address = home(QLocale().uiLanguages());
    return address;
}

QUrl support()
{
    static const QUrl address(QStringLiteral("mailto:") + BuildSettings::support());
    return address;
}

std::optional<QStringList> notificationSettings(const QString &currentDesktops, const QStringList &searchPaths)
{
    // The desktop (as XDG_CURRENT_DESKTOP names it) and its settings command.
    static const QList<std::pair<QString, QStringList>> programs{
        {QStringLiteral("GNOME"), {QStringLiteral("gnome-control-center"), QStringLiteral("notifications")}},
        {QStringLiteral("KDE"), {QStringLiteral("systemsettings"), QStringLiteral("kcm_notifications")}},
        {QStringLiteral("KDE"), {QStringLiteral("systemsettings5"), QStringLiteral("kcm_notifications")}},
        {QStringLiteral("X-Cinnamon"), {QStringLiteral("cinnamon-settings"), QStringLiteral("notifications")}},
        {QStringLiteral("XFCE"), {QStringLiteral("xfce4-notifyd-config")}},
        {QStringLiteral("MATE"), {QStringLiteral("mate-notification-properties")}},
    };
    const QStringList desktops = currentDesktops.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    std::optional<QStringList> found;
    for (const auto &[desktop, command] : programs) {
        const bool current = desktops.contains(desktop, Qt::CaseInsensitive);
        // The first installed program serves as a fallback, after which only the current desktop's
        // entries are looked up. On XFCE with both programs installed, the GNOME one is found
        // first and then replaced by xfce4-notifyd-config.
        if (found && !current)
            continue;
        const QString program = QStandardPaths::findExecutable(command.first(), searchPaths);
        if (program.isEmpty())
            continue;
        found = QStringList{program} + command.mid(1);
        if (current)
            break;
    }
    return found;
}

std::optional<QStringList> notificationSettings()
{
    // With an empty list of search paths, findExecutable() looks in the directories of PATH.
    static const auto command = notificationSettings(qEnvironmentVariable("XDG_CURRENT_DESKTOP"), {});
    return command;
}

} // namespace Links
