/*
 * Wraps a content widget in a top-level window that follows the content's size and closes on
 * Escape or the platform's close shortcut.
 */
#include "app/SettingsWindow.h"

#include "platform/Localized.h"

#include "app/Keys.h"

#include <QKeyEvent>
#include <QVBoxLayout>

SettingsWindow::SettingsWindow(QWidget *content, QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(localized("Vantik Settings"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The window takes the size of its content: each page sizes itself.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    if (content)
        layout->addWidget(content);
}

void SettingsWindow::keyPressEvent(QKeyEvent *event)
{
    // Escape counts only without modifiers; a key that neither closes the window nor presses a
    // focused button goes on to QWidget.
    if ((event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        || event->matches(QKeySequence::Close))
        close();
    else if (!Keys::pressFocusedButton(event))
        QWidget::keyPressEvent(event);
}

void SettingsWindow::bringUp()
{
    show();
    // show() alone does not restack a window that is already visible.
    raise();
    activateWindow();
}
