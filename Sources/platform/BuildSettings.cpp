/*
 * Looks up settings by name, first in the environment and then in the table of built-in defaults.
 */
#include "platform/BuildSettings.h"

#include "BuildSettingsValues.h"

#include <QUrl>

#include <cstdlib>
#include <cstring>

namespace BuildSettings {

QString value(const char *name)
{
    const QByteArray variable = QByteArray("VANTIK_") + name;
    // The result is null only for an unset variable, so one set to empty text still replaces the
    // default.
    if (const char *override = std::getenv(variable.constData()))
        return QString::fromUtf8(override);
    for (const auto &entry : BuildSettingsDefaults::entries) {
        if (std::strcmp(entry.name, name) == 0)
            return QString::fromUtf8(entry.value);
    }
    return {};
}

QString githubHost()
{
    return QUrl(githubWebsite()).host();
}

QString version()
{
    return QString::fromUtf8(BuildSettingsDefaults::version);
}

} // namespace BuildSettings
