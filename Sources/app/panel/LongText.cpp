/*
 * Cuts long texts by an estimate of what fits, before any layout sees them.
 */
#include "app/panel/LongText.h"

#include "app/Style.h"

#include <QFontMetricsF>
#include <QScreen>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace LongText {

QString visibleStart(const QString &text, int lines, int width, const QFont &font)
{
    const QFontMetricsF metrics(font);
    // Width 300 and an average of 7 give 42 + 2 = 44 characters a line, 88 for two; the floor of
    // 1.0 prevents division by zero.
    const int perLine = int(width / std::max(1.0, metrics.averageCharWidth())) + 2;
    QString part = text.left(qsizetype(lines) * perLine);
    qsizetype lineBreak = -1;
    for (int line = 0; line < lines; ++line) {
        // For two lines, "a\nb\nc" is cut at its second break, leaving "a\nb".
        lineBreak = part.indexOf(QLatin1Char('\n'), lineBreak + 1);
        if (lineBreak < 0)
            return part;
    }
    part.truncate(lineBreak);
    return part;
}

int lineHeight(const QFont &font) { return int(std::ceil(QFontMetricsF(font).lineSpacing())); }

void setScreenfulToolTip(QWidget *widget, const QString &text)
{
    const QRect room = widget->screen()->availableGeometry();
    const QFont font = QToolTip::font();
    Style::setPlainToolTip(widget,
                           visibleStart(text, room.height() / QFontMetrics(font).lineSpacing(), room.width(), font));
}

} // namespace LongText
