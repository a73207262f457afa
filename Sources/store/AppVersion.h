#pragma once

#include "platform/Bundle.h"

#include <QString>

#include <optional>

// Which version of the application and of the operating system is running.
namespace AppInstaller {

// The bundle's "CFBundleShortVersionString" when it is a text.
std::optional<QString> shortVersion(const std::optional<Bundle> &bundle);
// The running bundle's short version, else "0".
QString currentVersion();
// The same for a given bundle (none: "0").
QString currentVersion(const std::optional<Bundle> &bundle);

// The running system's version as major.minor.patch, for example 14.5.0.
QString systemVersion();
// A version text padded (or cut) to three decimal numbers; missing or
// unreadable numbers count as 0.
QString threePartVersion(const QString &version);

} // namespace AppInstaller
