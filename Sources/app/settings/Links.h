#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// The addresses the settings pages open.
namespace Links {

// The maker's web site, in Portuguese for a Portuguese interface language.
QUrl home();
QUrl home(const QStringList &uiLanguages);
bool isPortuguese(const QStringList &uiLanguages);

// The maker's support address, as a "mailto:" address.
QUrl support();

// The desktop's notification settings: a settings program on the search
// path and its arguments, the current desktop's first; none when no known
// one is installed.
std::optional<QStringList> notificationSettings();
std::optional<QStringList> notificationSettings(const QString &currentDesktops, const QStringList &searchPaths);

} // namespace Links
