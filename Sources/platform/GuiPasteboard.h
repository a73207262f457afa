#pragma once

// Header only: included by the graphical application, which links Qt Gui;
// the platform library itself never does. The parts below the application
// that copy take this writer as one of their effects.

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace Pasteboard {

// Clears the system clipboard and puts the text on it as plain text; does
// nothing unless a QGuiApplication runs.
inline void setText(const QString &text)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

} // namespace Pasteboard
