/*
 * Fills the set of callables with the desktop's URL opener, the accessibility check and the system
 * clock.
 */
#include "RowEnvironment.h"

#include "Accessibility.h"

#include <QDesktopServices>

RowEnvironment RowEnvironment::standard()
{
    return RowEnvironment{
        .openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); },
        .isVoiceOverOn = &Accessibility::isVoiceOverOn,
        .now = [] { return QDateTime::currentDateTime(); },
    };
}
