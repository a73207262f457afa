/*
 * Draws the terminal glyph in logical units of 22 × 18, scaled by the device pixel ratio, and
 * recolours it by its alpha.
 */
#include "app/StatusGlyph.h"

#include <QPainter>
#include <QPainterPath>

namespace StatusGlyph {

QImage image(std::optional<int> step, bool hasUpdates, qreal devicePixelRatio)
{
    // Rounded to whole pixels: a ratio of 1.5 gives 33 × 27.
    QImage image(qRound(22 * devicePixelRatio), qRound(18 * devicePixelRatio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor black(0, 0, 0);

    QPen pen(black, 1.4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(1.5, 2.5, 18, 14), 3.5, 3.5);

    if (!step) {
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        // The painter holds a copy of the pen, so the changed caps and joins only count once it is
        // set again.
        painter.setPen(pen);
        QPainterPath prompt;
        prompt.moveTo(5.3, 6.7);
        prompt.lineTo(8.2, 9.4);
        prompt.lineTo(5.3, 12.1);
        prompt.moveTo(10.2, 12.3);
        prompt.lineTo(14.2, 12.3);
        painter.drawPath(prompt);
    } else {
        painter.setPen(Qt::NoPen);
        const qreal left[] = {5.1, 9.3, 13.5};
        for (int i = 0; i < 3; ++i) {
            QColor dot = black;
            // A step outside 0 to 2 leaves all three dots dim.
            dot.setAlphaF(i == *step ? 1.0 : 0.35);
            painter.setBrush(dot);
            painter.drawEllipse(QRectF(left[i], 8.3, 2.4, 2.4));
        }
    }

    if (hasUpdates) {
        painter.setPen(Qt::NoPen);
        // Erases a circle of 9.2 around the badge's 6, both centred on (18, 4), which leaves a
        // clear ring of 1.6 between frame and badge.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(black);
        painter.drawEllipse(QRectF(13.4, -0.6, 9.2, 9.2));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawEllipse(QRectF(15, 1, 6, 6));
    }
    return image;
}

QImage tinted(const QImage &glyph, const QColor &color)
{
    QImage result = glyph;
    QPainter painter(&result);
    // SourceIn keeps the glyph's alpha and replaces its colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), result.deviceIndependentSize()), color);
    return result;
}

} // namespace StatusGlyph
