#pragma once

#include "cli/TerminalLink.h"
#include "platform/Bundle.h"
#include "platform/LoginItem.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

// What the settings pages do outside themselves; the defaults are the real
// ones, tests replace them.
struct SettingsEffects {
    std::function<void(const QUrl &)> openUrl = defaultOpenUrl();
    // Starts a program with its arguments, without waiting for it.
    std::function<void(const QStringList &)> start = defaultStart();
    // The desktop's notification settings command, none when unknown.
    std::optional<QStringList> notificationSettings = defaultNotificationSettings();
    LoginItem loginItem = LoginItem::mainApp();
    TerminalLink terminalLink = defaultTerminalLink();
    // The version the About page shows.
    QString version = defaultVersion();

    static std::function<void(const QUrl &)> defaultOpenUrl();
    static std::function<void(const QStringList &)> defaultStart();
    static std::optional<QStringList> defaultNotificationSettings();
    // The `vantik` link in the user's command folders on PATH, to the
    // bundle's executable.
    static TerminalLink defaultTerminalLink();
    // The main bundle's version.
    static QString defaultVersion();
    // The bundle's short version string when it is a text, else "–".
    static QString bundleVersion(const std::optional<Bundle> &bundle);
};
