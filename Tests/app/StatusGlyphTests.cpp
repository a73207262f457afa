#include "app/StatusGlyph.h"

#include <QColor>
#include <QLineF>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const qreal ratios[] = {1.0, 2.0};

// Distance of a point from the frame's outline: the rounded rectangle at
// (1.5, 2.5), 18 × 14, corner radius 3.5.
qreal fromFrame(QPointF p)
{
    const QPointF centre(10.5, 9.5);
    const qreal r = 3.5;
    const qreal qx = std::abs(p.x() - centre.x()) - (9 - r);
    const qreal qy = std::abs(p.y() - centre.y()) - (7 - r);
    const qreal outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return std::abs(outside + std::min(std::max(qx, qy), 0.0) - r);
}

qreal fromSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const qreal t = std::clamp(QPointF::dotProduct(p - a, ab) / QPointF::dotProduct(ab, ab), 0.0, 1.0);
    return QLineF(p, a + t * ab).length();
}

qreal fromPrompt(QPointF p)
{
    return std::min({fromSegment(p, {5.3, 6.7}, {8.2, 9.4}), fromSegment(p, {8.2, 9.4}, {5.3, 12.1}),
                     fromSegment(p, {10.2, 12.3}, {14.2, 12.3})});
}

// Every pixel with its centre in points.
void forEachPixel(const QImage &image, const std::function<void(QPointF centre, int alpha)> &visit)
{
    const qreal ratio = image.devicePixelRatio();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            visit(QPointF((x + 0.5) / ratio, (y + 0.5) / ratio), image.pixelColor(x, y).alpha());
    }
}

// The strongest alpha within `radius` points of `centre`.
int strongest(const QImage &image, QPointF centre, qreal radius)
{
    int best = 0;
    forEachPixel(image, [&](QPointF p, int alpha) {
        if (QLineF(p, centre).length() <= radius)
            best = std::max(best, alpha);
    });
    return best;
}

TEST(StatusGlyphTest, SizeIsTwentyTwoByEighteenPointsAtEveryRatio)
{
    for (const qreal ratio : ratios) {
        const QImage image = StatusGlyph::image(std::nullopt, false, ratio);
        EXPECT_EQ(image.size(), QSize(qRound(22 * ratio), qRound(18 * ratio)));
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(22, 18));
        EXPECT_TRUE(image.hasAlphaChannel());
    }
}

// Pixels lie only on the frame and the prompt's strokes (1.4 wide, plus one
// pixel of smoothing), and the strokes' middles are fully drawn.
TEST(StatusGlyphTest, PromptHoldsOnlyTheFrameAndThePrompt)
{
    for (const qreal ratio : ratios) {
        SCOPED_TRACE(ratio);
        const QImage image = StatusGlyph::image(std::nullopt, false, ratio);
        const qreal reach = 0.7 + 1.0 / ratio;
        int drawn = 0;
        forEachPixel(image, [&](QPointF p, int alpha) {
            const qreal distance = std::min(fromFrame(p), fromPrompt(p));
            if (alpha > 0) {
                ++drawn;
                EXPECT_LE(distance, reach) << p.x() << "," << p.y();
            }
            if (distance < 0.15) {
                EXPECT_GE(alpha, 200) << p.x() << "," << p.y();
            }
        });
        EXPECT_GT(drawn, 40 * ratio);
        // No dot where the dots would be.
        EXPECT_EQ(strongest(image, {14.7, 9.5}, 1.0), 0);
    }
}

TEST(StatusGlyphTest, LitDotIsOpaqueAndTheOthersAtThirtyFivePercent)
{
    const QPointF dots[] = {{6.3, 9.5}, {10.5, 9.5}, {14.7, 9.5}};
    for (const qreal ratio : ratios) {
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << " step " << step);
            const QImage image = StatusGlyph::image(step, false, ratio);
            for (int i = 0; i < 3; ++i) {
                const int alpha = strongest(image, dots[i], 0.6);
                if (i == step)
                    EXPECT_GE(alpha, 250);
                else
                    EXPECT_NEAR(alpha, qRound(0.35 * 255), 6);
                // Dots of diameter 2.4: nothing 1.2 points plus a pixel out.
                EXPECT_EQ(strongest(image, dots[i] + QPointF(0, 1.2 + 1.0 / ratio), 0.01), 0);
            }
            // No prompt while dots show.
            EXPECT_EQ(strongest(image, {12.2, 12.3}, 0.5), 0);
            EXPECT_EQ(strongest(image, {5.6, 7.0}, 0.3), 0);
        }
    }
}

// The badge (6 points at (15, 1)) sits in a cleared ring 9.2 points across:
// between the two, nothing of the frame or anything else remains.
TEST(StatusGlyphTest, BadgeIsCutFreeFromTheFrame)
{
    const QPointF centre(18, 4);
    for (const qreal ratio : ratios) {
        for (const std::optional<int> step : {std::optional<int>(), std::optional<int>(2)}) {
            SCOPED_TRACE(testing::Message() << "ratio " << ratio << " dots " << step.has_value());
            const QImage plain = StatusGlyph::image(step, false, ratio);
            const QImage badged = StatusGlyph::image(step, true, ratio);
            // Pixel centres this far from both edges are wholly in the ring.
            const qreal half = 0.71 / ratio;
            const qreal inner = 3 + half, outer = 4.6 - half;
            int frameInRing = 0;
            forEachPixel(badged, [&](QPointF p, int alpha) {
                const qreal distance = QLineF(p, centre).length();
                if (distance >= inner && distance <= outer) {
                    EXPECT_EQ(alpha, 0) << p.x() << "," << p.y();
                }
            });
            forEachPixel(plain, [&](QPointF p, int alpha) {
                const qreal distance = QLineF(p, centre).length();
                if (distance >= inner && distance <= outer && alpha > 0)
                    ++frameInRing;
            });
            // Without the badge the frame's corner runs through the ring.
            EXPECT_GT(frameInRing, 0);
            EXPECT_GE(strongest(badged, centre, 2.0), 250);
            // The frame away from the badge stays.
            EXPECT_GE(strongest(badged, {8, 2.5}, 0.5), 200);
        }
    }
}

TEST(StatusGlyphTest, TintedKeepsTheAlphaInTheGivenColour)
{
    const QImage glyph = StatusGlyph::image(1, true, 2.0);
    const QImage tinted = StatusGlyph::tinted(glyph, QColor(200, 30, 60));
    ASSERT_EQ(tinted.size(), glyph.size());
    for (int y = 0; y < glyph.height(); ++y) {
        for (int x = 0; x < glyph.width(); ++x) {
            const QColor before = glyph.pixelColor(x, y);
            const QColor after = tinted.pixelColor(x, y);
            ASSERT_EQ(after.alpha(), before.alpha());
            if (after.alpha() == 255) {
                ASSERT_EQ(after.rgb(), QColor(200, 30, 60).rgb());
            }
        }
    }
}

} // namespace
