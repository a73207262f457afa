#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QRect>
#include <QWidget>

#include <QCoroTask>

class StatusIcon;

// The frameless window that hangs from the tray icon and holds the panel.
// It hides when another window takes the focus, unless one of its own
// popups is open; its content sees that as QEvent::Hide (and
// QEvent::ActivationChange before it) or through the signals below.
class PanelWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize panelSize{380, 540};

    explicit PanelWindow(QWidget *content, QWidget *parent = nullptr);

    // A click on the icon: hides an open panel, else shows it by `anchor`
    // (the icon's frame or the point clicked), or at the top right of the
    // primary screen's work area when `anchor` is empty. A click that
    // follows the focus loss that hid the panel only closed it.
    void toggle(const QRect &anchor);
    void showBy(const QRect &anchor);

    // Where the panel goes for an icon at `anchor` on a screen: on the side
    // away from the screen edge nearest to the icon, inside `available`, and
    // no higher than `available`.
    static QRect placement(const QRect &anchor, const QRect &screen, const QRect &available, QSize size);
    // The panel at the top right corner of `available`, no higher than it.
    static QRect corner(const QRect &available, QSize size);

signals:
    void shown();
    void hidden();
    // Another window took the focus.
    void deactivated();

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool ownsFocusedWindow() const;
    void hidePanel(bool byFocusLoss);

    QElapsedTimer m_sinceFocusHide;
    bool m_closing = false;
};

// Opening the panel from code, as a click on the icon would.
namespace MenuBarPanel {

// The panel window is on screen.
bool isOpen();
// The tray icon while it is shown in a tray on some screen.
StatusIcon *button();
// An embedded icon's frame as the tray laid it out: wholly on one of
// `screens`. While the tray still makes room for a new icon, the icon sits
// where the tray's window was before it grew, over the screen's edge.
bool isLaidOut(const QRect &frame, const QList<QRect> &screens);
// Makes sure the panel is open, trying 30 times 0.1 s apart; false when no
// icon could be clicked.
QCoro::Task<bool> open();

// The icon the panel hangs from (set by the icon itself).
void setIcon(StatusIcon *icon);

} // namespace MenuBarPanel
