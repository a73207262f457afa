#pragma once

// Header only: included by the graphical application, which links Qt Gui;
// the platform library itself never does.

#include "platform/Pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace Pasteboard {

// Makes setText write to the system clipboard while a QGuiApplication runs.
inline void useGuiClipboard()
{
    install([](const QString &text) {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    });
}

} // namespace Pasteboard
