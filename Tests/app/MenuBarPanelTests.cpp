/*
 * Covers the panel window and the ways it is brought up and closed. The geometry tests pass plain
 * rectangles to static functions and need no window. The focus tests drive real widgets: toggle
 * shows or hides the panel, setActiveWindow moves the focus, and the deactivated and hidden
 * signals report what followed. The tray tests go through MenuBarPanel::open, which leaves an open
 * panel alone and, when no icon can be used, ends with the settings. Time matters twice: for a
 * toggle right after a focus loss, and for the tries made without a tray.
 */
#include "app/MenuBarPanel.h"
#include "app/PanelWindow.h"

#include "app/SettingsWindow.h"
#include "app/StatusIcon.h"
#include "app/VantikApp.h"

#include "DelegateFixture.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

// The panel is centred on the icon along the screen edge and then pushed into the work area. At
// the top right the icon's centre is x 1268, which gives 1268 - 190 = 1078; that would run off the
// screen, so x becomes 1280 - 380 = 900. In the top middle 650 - 190 = 460 fits as it is. At the
// bottom left 780 - 540 = 240 would end below the work area, so y becomes 776 - 540 = 236.
TEST(PanelWindowTest, PlacedAwayFromTheNearestScreenEdgeAndInsideTheWorkArea)
{
    const QRect screen(0, 0, 1280, 800);
    const struct {
        const char *name;
        QRect anchor;
        QRect available;
        QPoint expected;
        // Rows that leave this out expect the full height; the last row has a work area of 376,
        // and the panel shrinks to it.
        int height = 540;
    } cases[] = {
        {"tray at the top right", {1257, 1, 22, 22}, {0, 24, 1280, 776}, {900, 24}},
        {"tray in the top middle", {640, 0, 22, 22}, screen, {460, 22}},
        {"tray at the bottom left", {2, 780, 22, 20}, {0, 0, 1280, 776}, {0, 236}},
        {"tray on the left edge", {0, 400, 24, 24}, screen, {24, 141}},
        {"tray on the right edge", {1256, 400, 24, 24}, screen, {876, 141}},
        {"work area lower than the panel", {1257, 1, 22, 22}, {0, 24, 1280, 376}, {900, 24}, 376},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QRect frame = PanelWindow::placement(c.anchor, screen, c.available, PanelWindow::panelSize);
        EXPECT_EQ(frame.topLeft(), c.expected);
        EXPECT_EQ(frame.size(), QSize(380, c.height));
        EXPECT_TRUE(c.available.contains(frame));
    }
}

// The panel hangs only from an icon the tray has put in its place: while a
// tray at the top right grows for a new icon, the icon sits at the tray's
// old right edge, over the screen's.
TEST(MenuBarPanelButtonTest, AnIconCountsOnceItIsWhollyOnAScreen)
{
    // The second screen starts where the first ends and is 32 lower in height. A frame at x 1279
    // with width 22 reaches x 1300 and so touches both screens; one single screen has to contain
    // the whole frame. At y 770 a frame lies under the second screen, although the first still has
    // pixels at that height.
    const QList<QRect> screens{{0, 0, 1280, 800}, {1280, 0, 1024, 768}};
    const struct {
        const char *name;
        QRect frame;
        bool laidOut;
    } cases[] = {
        {"in the tray at the top right", {1257, 1, 22, 22}, true},
        {"on the second screen", {2281, 0, 22, 22}, true},
        {"where the tray was before it grew", {1279, 1, 22, 22}, false},
        {"over the top left corner", {-1, -1, 22, 22}, false},
        {"across two screens", {1270, 1, 22, 22}, false},
        {"below the second screen", {1290, 770, 22, 22}, false},
        {"no frame", {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MenuBarPanel::isLaidOut(c.frame, screens), c.laidOut);
    }
}

// With nothing to hang from, the panel takes the work area's top right.
TEST(PanelWindowTest, WithoutAnAnchorAtTheTopRightOfTheWorkArea)
{
    // The right edges line up: 1280 - 380 = 900, and below 640 - 380 = 260. The second area is 400
    // high, so the height of 540 is cut to 400.
    EXPECT_EQ(PanelWindow::corner({0, 24, 1280, 776}, PanelWindow::panelSize), QRect(900, 24, 380, 540));
    EXPECT_EQ(PanelWindow::corner({0, 0, 640, 400}, PanelWindow::panelSize), QRect(260, 0, 380, 400));
}

// Pairs the panel with a plain window that can take the focus from it. Both are members, so each
// test starts with new windows and a panel that has not yet lost the focus.
class PanelWindowFocusTest : public ::testing::Test {
protected:
    PanelWindow panel{new QLabel("content")};
    QWidget other;

    void SetUp() override
    {
        other.resize(200, 100);
        other.show();
    }

    void open()
    {
        panel.toggle(QRect(1257, 1, 22, 22));
        // Makes the panel active inside Qt at once, so the tests can go on without waiting for the
        // window system.
        QApplication::setActiveWindow(&panel);
        // A failed ASSERT in a helper leaves just the helper; the calling test would still carry
        // on.
        ASSERT_TRUE(panel.isVisible());
        ASSERT_TRUE(panel.isActiveWindow());
    }

    static void spin(int ms) { QTest::qWait(ms); }
};

TEST_F(PanelWindowFocusTest, IsAFramelessToolWindowOfFixedSize)
{
    EXPECT_TRUE(panel.windowFlags() & Qt::Tool);
    EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(panel.minimumSize(), QSize(380, 540));
    EXPECT_EQ(panel.maximumSize(), QSize(380, 540));
}

TEST_F(PanelWindowFocusTest, HidesWhenAnotherWindowTakesTheFocus)
{
    QSignalSpy deactivated(&panel, &PanelWindow::deactivated);
    QSignalSpy hidden(&panel, &PanelWindow::hidden);
    open();
    QApplication::setActiveWindow(&other);
    // Checked with no event loop turn in between: the panel hides during the activation change
    // itself, and one focus loss gives one signal of each kind.
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(deactivated.count(), 1);
    EXPECT_EQ(hidden.count(), 1);

    // The click on the icon that took the focus only closed the panel.
    panel.toggle(QRect());
    // A click on the icon first takes the focus, which hides the panel, and then arrives as a
    // toggle. If that toggle were obeyed, the panel would reopen at once and the icon could not
    // close it.
    EXPECT_FALSE(panel.isVisible());
    // Longer than the span in which a toggle after a focus loss is ignored, so the next one opens
    // the panel again.
    spin(350);
    panel.toggle(QRect());
    EXPECT_TRUE(panel.isVisible());
    // A click while it is open closes it.
    panel.toggle(QRect());
    EXPECT_FALSE(panel.isVisible());
    // Closing by toggle starts no such span: this call follows directly and opens the panel.
    panel.toggle(QRect());
    EXPECT_TRUE(panel.isVisible());
}

// The content sees the focus loss and the hiding as events of its own.
TEST_F(PanelWindowFocusTest, ContentSeesTheFocusLossAndTheHiding)
{
    struct Recorder : QObject {
        QList<QEvent::Type> seen;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::WindowDeactivate || event->type() == QEvent::Hide)
                seen.append(event->type());
            // Returning false lets the event travel on to the content; the filter just listens.
            return false;
        }
    } recorder;
    QWidget *content = panel.findChild<QLabel *>();
    ASSERT_NE(content, nullptr);
    content->installEventFilter(&recorder);
    open();
    QApplication::setActiveWindow(&other);
    // The order counts as well: content can react to the lost focus while it is still visible, and
    // to the hiding afterwards.
    EXPECT_EQ(recorder.seen, (QList<QEvent::Type>{QEvent::WindowDeactivate, QEvent::Hide}));
}

TEST_F(PanelWindowFocusTest, StaysWhileOneOfItsPopupsIsOpen)
{
    open();
    QMenu menu(&panel);
    menu.addAction("Copy");
    menu.popup(panel.geometry().center());
    // Without an active popup the next step would be an ordinary focus loss, and the test would
    // prove nothing about popups.
    ASSERT_EQ(QApplication::activePopupWidget(), &menu);
    QApplication::setActiveWindow(&other);
    EXPECT_TRUE(panel.isVisible());
    menu.close();
}

TEST_F(PanelWindowFocusTest, OwnWindowsCountAsOpenWindows)
{
    // The fixture's plain window is already visible here, so a visible top-level widget alone is
    // not enough to count.
    EXPECT_FALSE(VantikApp::hasOpenWindow());
    open();
    EXPECT_TRUE(VantikApp::hasOpenWindow());
    panel.hide();
    EXPECT_FALSE(VantikApp::hasOpenWindow());
    SettingsWindow settings(new QLabel("settings"));
    settings.bringUp();
    EXPECT_TRUE(VantikApp::hasOpenWindow());
    settings.hide();
    QMenu popup;
    // A menu is a visible top-level window too, yet with the settings hidden it must not count as
    // an open one.
    popup.popup(QPoint(10, 10));
    EXPECT_FALSE(VantikApp::hasOpenWindow());
}

class MenuBarPanelTest : public DelegateTest {};

TEST_F(MenuBarPanelTest, AnOpenPanelIsLeftOpen)
{
    StatusIcon icon(make());
    QSignalSpy clicked(&icon, &StatusIcon::clicked);
    PanelWindow panel(new QLabel("content"));
    panel.show();
    EXPECT_TRUE(MenuBarPanel::isOpen());
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(::Test::run(MenuBarPanel::open(&icon)));
    // The limit of 100 ms shows that an open panel is noticed at once, without the tries made for
    // a missing icon. No click may be sent either, since a click on an open panel closes it.
    EXPECT_LT(timer.elapsed(), 100);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(clicked.count(), 0);
    panel.hide();
    EXPECT_FALSE(MenuBarPanel::isOpen());
}

// Without a tray there is no icon to click: after about three seconds of
// tries the settings open at General instead.
TEST_F(MenuBarPanelTest, WithoutATrayTheSettingsOpenAtGeneral)
{
    // The test depends on a session without a tray; with one, the waiting below would not take
    // place.
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    AppDelegate::Effects real = delegateEffects();
    // The icon needs the delegate in its constructor, and the delegate's openPanel needs the icon.
    // Capturing this pointer by reference breaks the circle: it is filled in later and read when
    // openPanel runs.
    QPointer<StatusIcon> trayIcon;
    real.openPanel = [&trayIcon] { return MenuBarPanel::open(trayIcon); };
    delegate = std::make_unique<AppDelegate>(real);
    delegate->openSettings = [this] { events.append("openSettings"); };
    // Starts on another tab, so that ending on General proves a change.
    delegate->tab().setCurrent(SettingsTab::about);
    StatusIcon icon(*delegate);
    trayIcon = &icon;
    icon.show();
    EXPECT_EQ(MenuBarPanel::button(&icon), nullptr);
    QSignalSpy clicked(&icon, &StatusIcon::clicked);

    QElapsedTimer timer;
    timer.start();
    delegate->openPanel();
    // The wait of 6000 ms is longer than the upper bound checked below, so an answer that is
    // merely late fails on that bound with its measured time.
    ASSERT_TRUE(waitFor([&] { return events.contains("openSettings"); }, 6000));
    // A little under three seconds, which leaves room for timers that fire slightly early.
    EXPECT_GE(timer.elapsed(), 2900);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(delegate->tab().current(), SettingsTab::general);
    EXPECT_EQ(clicked.count(), 0);
}

} // namespace

namespace {

TEST(WindowKeys, ReturnPressesTheFocusedButtonAndEscapeOrCtrlWClose)
{
    // The panel: Return presses the focused button, Escape closes it.
    auto *content = new QWidget;
    auto *button = new QToolButton(content);
    int presses = 0;
    QObject::connect(button, &QToolButton::clicked, [&presses] { ++presses; });
    PanelWindow panel(content);
    panel.toggle(QRect(1257, 1, 22, 22));
    QApplication::setActiveWindow(&panel);
    button->setFocus();
    QTest::keyClick(button, Qt::Key_Return);
    // One press exactly: the key must not be handled by the button and once more by the window.
    EXPECT_EQ(presses, 1);
    // The key goes to the focused child, as it would from a keyboard, and still has to close the
    // window around it.
    QTest::keyClick(button, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());

    // The settings: Escape and Ctrl+W close them.
    for (const QKeySequence keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        SCOPED_TRACE(keys.toString().toStdString());
        // Each round builds its own window, because the round before ended with its window closed.
        SettingsWindow settings(new QPushButton("Install"));
        settings.bringUp();
        QApplication::setActiveWindow(&settings);
        auto *install = settings.findChild<QPushButton *>();
        install->setFocus();
        QTest::keySequence(install, keys);
        EXPECT_FALSE(settings.isVisible());
    }
}

} // namespace
