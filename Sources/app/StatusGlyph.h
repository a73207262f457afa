#pragma once

#include <QImage>

#include <optional>

// The drawn terminal-window glyph of the status icon and the welcome banner.
namespace StatusGlyph {

// 22 × 18 points: a prompt when `step` is none, else three dots with the
// dot `step` lit; a badge at the top right when `hasUpdates`. Only the
// alpha matters: the glyph is drawn in black, to be tinted by the caller.
QImage image(std::optional<int> step, bool hasUpdates, qreal devicePixelRatio = 1.0);

// The glyph's alpha filled with `color`, for showing it on a surface.
QImage tinted(const QImage &glyph, const QColor &color);

} // namespace StatusGlyph
