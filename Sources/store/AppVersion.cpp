#include "AppVersion.h"

#include <QStringList>
#include <QSysInfo>

namespace AppInstaller {

QString currentVersion() { return currentVersion(Bundle::main()); }

QString currentVersion(const std::optional<Bundle> &bundle)
{
    if (!bundle)
        return QStringLiteral("0");
    const auto value = bundle->infoValue(QStringLiteral("CFBundleShortVersionString"));
    if (!value || value->typeId() != QMetaType::QString)
        return QStringLiteral("0");
    return value->toString();
}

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
