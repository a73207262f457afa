/*
 * Reads the application's version from a bundle and the system's from Qt, falling back to "0" or
 * zero parts so that a version text results even when a value is missing.
 */
#include "store/AppVersion.h"

#include <QStringList>
#include <QSysInfo>

namespace AppInstaller {

QString currentVersion() { return currentVersion(Bundle::main()); }

std::optional<QString> shortVersion(const std::optional<Bundle> &bundle)
{
    const auto value = bundle ? bundle->infoValue(QStringLiteral("CFBundleShortVersionString")) : std::nullopt;
    if (!value || value->typeId() != QMetaType::QString)
        return std::nullopt;
    return value->toString();
}

QString currentVersion(const std::optional<Bundle> &bundle) { return shortVersion(bundle).value_or(QStringLiteral("0")); }

QString systemVersion() { return threePartVersion(QSysInfo::productVersion()); }

QString threePartVersion(const QString &version)
{
    const QStringList parts = version.split(QLatin1Char('.'));
    QStringList numbers;
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const uint number = parts.value(i).toUInt(&ok);
        numbers.append(QString::number(ok ? number : 0));
    }
    return numbers.join(QLatin1Char('.'));
}

} // namespace AppInstaller
