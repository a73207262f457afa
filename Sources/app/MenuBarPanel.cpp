#include "MenuBarPanel.h"

#include "Keys.h"

#include <QKeyEvent>

#include "StatusIcon.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include <QCoroTimer>

namespace {
// A click on the icon that takes the focus from the panel arrives just
// after the panel hid; it must not open it again.
constexpr qint64 closingClickMs = 300;
} // namespace

PanelWindow::PanelWindow(QWidget *content, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Vantik"));
    setFixedSize(panelSize);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
}

void PanelWindow::toggle(const QRect &anchor)
{
    if (isVisible()) {
        hidePanel(false);
        return;
    }
    if (m_sinceFocusHide.isValid() && m_sinceFocusHide.elapsed() < closingClickMs)
        return;
    showBy(anchor);
}

void PanelWindow::showBy(const QRect &anchor)
{
    QScreen *screen = anchor.isValid() ? QGuiApplication::screenAt(anchor.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        // Nothing to hang from: the top right, where trays mostly are.
        const QRect frame = anchor.isValid() ? placement(anchor, screen->geometry(), available, panelSize)
                                             : corner(available, panelSize);
        setFixedSize(frame.size());
        move(frame.topLeft());
    }
    show();
    raise();
    activateWindow();
}

QRect PanelWindow::corner(const QRect &available, QSize size)
{
    size.setHeight(std::min(size.height(), available.height()));
    return QRect(QPoint(available.right() - size.width() + 1, available.top()), size);
}

QRect PanelWindow::placement(const QRect &anchor, const QRect &screen, const QRect &available, QSize size)
{
    const QPoint centre = anchor.center();
    const int toTop = centre.y() - screen.top();
    const int toBottom = screen.bottom() - centre.y();
    const int toLeft = centre.x() - screen.left();
    const int toRight = screen.right() - centre.x();
    const int nearest = std::min({toTop, toBottom, toLeft, toRight});

    // A work area lower than the panel gets all of its height; the list
    // takes what is left.
    size.setHeight(std::min(size.height(), available.height()));
    QRect frame(QPoint(0, 0), size);
    if (nearest == toTop || nearest == toBottom) {
        frame.moveLeft(centre.x() - size.width() / 2);
        if (nearest == toTop)
            frame.moveTop(anchor.bottom() + 1);
        else
            frame.moveBottom(anchor.top() - 1);
    } else {
        frame.moveTop(centre.y() - size.height() / 2);
        if (nearest == toLeft)
            frame.moveLeft(anchor.right() + 1);
        else
            frame.moveRight(anchor.left() - 1);
    }
    frame.moveLeft(std::clamp(frame.left(), available.left(), std::max(available.left(), available.right() - size.width() + 1)));
    frame.moveTop(std::clamp(frame.top(), available.top(), std::max(available.top(), available.bottom() - size.height() + 1)));
    return frame;
}

bool PanelWindow::ownsFocusedWindow() const
{
    if (QApplication::activePopupWidget())
        return true;
    for (QWidget *window = QApplication::activeWindow(); window; window = window->parentWidget()) {
        if (window == this)
            return true;
    }
    return false;
}

void PanelWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible() || m_closing)
        return;
    emit deactivated();
    if (!ownsFocusedWindow())
        hidePanel(true);
}

void PanelWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        hidePanel(false);
    else if (!Keys::pressFocusedButton(event))
        QWidget::keyPressEvent(event);
}

void PanelWindow::hidePanel(bool byFocusLoss)
{
    // Hiding gives up the focus; that is no second focus loss.
    m_closing = true;
    hide();
    m_closing = false;
    if (byFocusLoss)
        m_sinceFocusHide.start();
}

void PanelWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_sinceFocusHide.invalidate();
    emit shown();
}

void PanelWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    emit hidden();
}

namespace MenuBarPanel {

namespace {
QPointer<StatusIcon> &icon()
{
    static QPointer<StatusIcon> current;
    return current;
}
} // namespace

void setIcon(StatusIcon *statusIcon) { icon() = statusIcon; }

bool isOpen()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (qobject_cast<PanelWindow *>(window) && window->isVisible())
            return true;
    }
    return false;
}

StatusIcon *button()
{
    StatusIcon *shown = icon();
    if (!shown || !shown->isShownInTray())
        return nullptr;
    // Over StatusNotifierItem the icon has no frame of ours; the host shows
    // it. An XEmbed icon counts once the tray embedded it and laid it out.
    if (!shown->hasFrame())
        return shown;
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.append(screen->geometry());
    return isLaidOut(shown->geometry(), screens) ? shown : nullptr;
}

bool isLaidOut(const QRect &frame, const QList<QRect> &screens)
{
    if (frame.isEmpty())
        return false;
    return std::any_of(screens.begin(), screens.end(), [&](const QRect &screen) { return screen.contains(frame); });
}

QCoro::Task<bool> open()
{
    for (int attempt = 0; attempt < 30; ++attempt) {
        if (isOpen())
            co_return true;
        if (StatusIcon *found = button()) {
            found->click();
            co_return true;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    }
    co_return false;
}

} // namespace MenuBarPanel
