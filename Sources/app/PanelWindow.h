#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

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
