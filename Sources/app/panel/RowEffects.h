#pragma once

#include <QDateTime>
#include <QString>
#include <QUrl>

#include <functional>

// What a row takes from its surroundings rather than from the store.
struct RowEffects {
    std::function<void(const QUrl &)> openURL;
    // A screen reader is running: hover-only controls are always shown.
    std::function<bool()> isVoiceOverOn;
    std::function<QDateTime()> now;
    // Puts a failed command on the pasteboard.
    std::function<void(const QString &text)> copy;
    // The defaults: the desktop's browser, the accessibility bridge, the
    // clock, the system clipboard.
    static RowEffects standard();
};
