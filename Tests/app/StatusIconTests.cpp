/*
 * Drives a StatusIcon against the delegate's store and compares label, tool tip, busy state,
 * update badge and drawn glyph at each stage. Gates held by the fixture keep a check or an update
 * from ending until the test calls finish(), so the busy state lasts as long as the assertions
 * need. Changes arrive through the event loop, so the tests wait for a condition with waitFor, or
 * let time pass with spin, before they look. Other tests emit the tray's activation signals
 * directly, or read the pixels of the notification image and the sizes of the tray's pixmaps.
 */
#include "app/StatusIcon.h"

#include "app/StatusGlyph.h"

#include "DelegateFixture.h"
#include "support/Printing.h"

#include <QApplication>
#include <QSignalSpy>

#include <optional>

// Outside the unnamed namespace: the class under test names it a friend.
class StatusIconTest : public DelegateTest {
protected:
    // The glyph the icon shows is the one drawn for its state.
    static void expectGlyph(const StatusIcon &icon, std::optional<int> step, bool badge)
    {
        // The state is compared before the drawing, so a failure tells a wrong step or badge from
        // a wrong picture of the right one.
        EXPECT_EQ(icon.step(), step);
        EXPECT_EQ(icon.hasUpdates(), badge);
        for (const qreal ratio : {1.0, 2.0})
            EXPECT_EQ(icon.glyph(ratio), StatusGlyph::image(step, badge, ratio));
    }
};

namespace {

TEST_F(StatusIconTest, LabelAndGlyphFollowTheStore)
{
    cargoGate = std::make_shared<Completion>();
    // A second owner of the gate: finish() below reaches the same Completion even if the fixture's
    // member is replaced.
    auto cargo = cargoGate;
    runGate = std::make_shared<Completion>();
    // Reduced motion holds the step at 0 while busy, so the glyph comparisons don't depend on how
    // long a wait took.
    StatusIcon icon(make(), {.reduceMotion = [] { return true; }});
    Store &store = delegate->store();

    // Idle, nothing known.
    EXPECT_EQ(icon.label(), "Vantik");
    EXPECT_EQ(icon.tray().toolTip(), "Vantik");
    expectGlyph(icon, std::nullopt, false);

    // Loading, with npm's update already in.
    delegate->checkAgain();
    // Both conditions are needed: busy alone could be true before npm's update is in, and the
    // badge would be compared too early.
    ASSERT_TRUE(waitFor([&] { return icon.busy() && icon.hasUpdates(); }));
    EXPECT_EQ(icon.label(), "Vantik, checking");
    EXPECT_EQ(icon.tray().toolTip(), "Vantik, checking");
    expectGlyph(icon, 0, true);

    // Idle with one update.
    cargo->finish();
    ASSERT_TRUE(waitFor([&] { return !icon.busy(); }));
    EXPECT_EQ(icon.label(), "Vantik, 1 updates available");
    EXPECT_EQ(icon.tray().toolTip(), "Vantik, 1 updates available");
    expectGlyph(icon, std::nullopt, true);

    // An update queued is busy too.
    store.perform(Store::Action::update, store.outdated().first());
    ASSERT_TRUE(waitFor([&] { return icon.busy(); }));
    EXPECT_EQ(icon.label(), "Vantik, checking");
    expectGlyph(icon, 0, true);
    runGate->finish();
    ASSERT_TRUE(waitFor([&] { return !icon.busy(); }));
    EXPECT_EQ(icon.label(), "Vantik, 1 updates available");
}

// While busy the lit dot steps every 0.3 s: 0, 1, 2, 0; it starts at 0
// whenever the store turns busy.
TEST_F(StatusIconTest, DotsStepWhileBusyAndStartOverOnEachChange)
{
    cargoGate = std::make_shared<Completion>();
    auto cargo = cargoGate;
    StatusIcon icon(make(), {.reduceMotion = [] { return false; }});

    QList<std::optional<int>> steps;
    QList<qint64> times;
    QElapsedTimer clock;
    QObject::connect(&icon, &StatusIcon::changed, [&] {
        // A change that leaves the step as it was is skipped, so the list holds transitions only.
        // The empty check comes first because last() needs an element.
        if (steps.isEmpty() || steps.last() != icon.step()) {
            steps.append(icon.step());
            times.append(clock.elapsed());
        }
    });
    // The handler reads the clock, so it has to run before the check can turn the icon busy.
    clock.start();
    delegate->checkAgain();
    // Five entries span four intervals, about 1.2 s at 0.3 s each.
    ASSERT_TRUE(waitFor([&] { return steps.size() >= 5; }, 3000));
    EXPECT_EQ(steps.mid(0, 5), (QList<std::optional<int>>{0, 1, 2, 0, 1}));
    // The 20 ms below 300 allow for a timer that fires early: Qt's coarse timers may be off by 5
    // %, here 15 ms. A slow machine only lengthens the intervals.
    for (int i = 1; i < 5; ++i)
        EXPECT_GE(times[i] - times[i - 1], 280) << "step " << i;

    cargo->finish();
    ASSERT_TRUE(waitFor([&] { return !icon.busy(); }));
    EXPECT_EQ(icon.step(), std::nullopt);
    expectGlyph(icon, std::nullopt, true);

    // Busy again: from the first dot.
    cargo = cargoGate = std::make_shared<Completion>();
    // The check needs a fresh gate, since the first is already finished and would no longer hold
    // it back.
    delegate->checkAgain();
    ASSERT_TRUE(waitFor([&] { return icon.busy(); }));
    // Motion is on here, so this has to be read within 0.3 s of turning busy.
    EXPECT_EQ(icon.step(), 0);
    cargo->finish();
    EXPECT_TRUE(waitFor([&] { return delegate->store().loading() == 0; }));
}

TEST_F(StatusIconTest, ReduceMotionHoldsTheFirstDot)
{
    cargoGate = std::make_shared<Completion>();
    auto cargo = cargoGate;
    StatusIcon icon(make(), {.reduceMotion = [] { return true; }});
    delegate->checkAgain();
    ASSERT_TRUE(waitFor([&] { return icon.busy() && icon.hasUpdates(); }));
    // Long enough for two steps of 0.3 s: an animated icon would have left dot 0 by now.
    spin(800);
    expectGlyph(icon, 0, true);
    cargo->finish();
    EXPECT_TRUE(waitFor([&] { return delegate->store().loading() == 0; }));
}

// The presses of a double click toggle once; a later click toggles again.
TEST_F(StatusIconTest, DoubleClickTogglesOnce)
{
    StatusIcon icon(make());
    QSignalSpy clicked(&icon, &StatusIcon::clicked);
    emit icon.tray().activated(QSystemTrayIcon::Trigger);
    emit icon.tray().activated(QSystemTrayIcon::Trigger);
    emit icon.tray().activated(QSystemTrayIcon::DoubleClick);
    EXPECT_EQ(clicked.count(), 1);
    emit icon.tray().activated(QSystemTrayIcon::Context);
    emit icon.tray().activated(QSystemTrayIcon::MiddleClick);
    EXPECT_EQ(clicked.count(), 1);
    // Past the double click interval, as a press within it would count towards the same double
    // click.
    spin(QApplication::doubleClickInterval() + 50);
    emit icon.tray().activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(clicked.count(), 2);
}

// Notifications show the prompt as the tray does: dark ink inside a light
// halo, on a transparent square.
TEST_F(StatusIconTest, NotificationsGetThePromptAsTheTrayShowsIt)
{
    QPalette palette(QColor(240, 240, 240));
    palette.setColor(QPalette::WindowText, Qt::black);
    const SystemNotifications::Image picture = StatusIcon::notificationImage(palette);
    ASSERT_EQ(picture.width, 64);
    ASSERT_EQ(picture.height, 64);
    ASSERT_EQ(picture.rgba.size(), 64 * 64 * 4);
    // QImage uses the buffer without copying it, so the size must be checked first and the picture
    // must outlive the image.
    const QImage image(reinterpret_cast<const uchar *>(picture.rgba.constData()), 64, 64, 64 * 4,
                       QImage::Format_RGBA8888);
    const QImage glyph = StatusGlyph::image(std::nullopt, false, 64 / 22.0);
    // At 64 / 22 pixels a point the glyph is 64 wide and 52 high (18 points give 52.4), which
    // leaves 6 rows above it.
    const int top = (64 - glyph.height()) / 2;
    int ink = 0, halo = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only fully opaque glyph pixels count as ink, because smoothed edges mix with the
            // halo. The bounds are tested first, as pixel() needs a valid position.
            const bool drawn = y >= top && y < top + glyph.height() && x < glyph.width()
                               && qAlpha(glyph.pixel(x, y - top)) == 255;
            if (drawn) {
                EXPECT_EQ(pixel, QColor(Qt::black)) << x << "," << y;
                ++ink;
            } else if (pixel.alpha() > 0 && pixel.lightness() > 200) {
                ++halo;
            }
        }
    }
    // Without a minimum the test would pass on an empty glyph, for which no pixel is compared with
    // black.
    EXPECT_GT(ink, 100);
    EXPECT_GT(halo, 100);
    EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
}

TEST_F(StatusIconTest, TrayGetsEverySizeAtBothRatios)
{
    StatusIcon icon(make());
    const QIcon tray = icon.tray().icon();
    for (const int side : {16, 22, 24, 32}) {
        for (const qreal ratio : {1.0, 2.0}) {
            // The pixmap's size counts device pixels: side 22 at ratio 2 gives 44.
            const QPixmap pixmap = tray.pixmap(QSize(side, side), ratio);
            EXPECT_EQ(pixmap.size(), QSize(side, side) * ratio) << side << "@" << ratio;
        }
    }
    // The menu is the delegate's, there from the start.
    ASSERT_EQ(icon.tray().contextMenu(), &icon.menu());
    EXPECT_EQ(icon.menu().actions().size(), 6);
}

} // namespace
