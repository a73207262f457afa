/*
 * Clicks the focused button on behalf of a window's key handler.
 */
#include "app/Keys.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace Keys {

bool pressFocusedButton(QKeyEvent *event)
{
    // The keypad's Enter carries KeypadModifier, so that one is allowed; with Ctrl, Shift or Alt
    // the key is left alone.
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || event->modifiers() & ~Qt::KeypadModifier)
        return false;
    auto *button = qobject_cast<QAbstractButton *>(QApplication::focusWidget());
    if (!button || !button->isEnabled() || !button->isVisible())
        return false;
    button->click();
    return true;
}

} // namespace Keys
