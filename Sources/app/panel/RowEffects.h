#pragma once

#include <QDateTime>
#include <QUrl>

#include <functional>

// What a row takes from its surroundings rather than from the store.
struct RowEffects {
    std::function<void(const QUrl &)> openURL;
    // A screen reader is running: hover-only controls are always shown.
    std::function<bool()> isVoiceOverOn;
    std::function<QDateTime()> now;
    // The defaults: the desktop's browser, the accessibility bridge, the clock.
    static RowEffects standard();
};
