/*
 * Supplies the working defaults as plain function objects, so that a caller can replace one effect
 * without touching the others.
 */
#include "app/panel/RowEffects.h"

#include "app/Accessibility.h"
#include "platform/GuiPasteboard.h"

#include <QDesktopServices>

RowEffects RowEffects::standard()
{
    return RowEffects{
        .openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); },
        .isVoiceOverOn = &Accessibility::isVoiceOverOn,
        .now = [] { return QDateTime::currentDateTime(); },
        .copy = &Pasteboard::setText,
    };
}
