#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

// Texts from outside that may be very long (failures, problems), shown in
// part so that laying them out never stalls the panel.
namespace LongText {

// The start of `text` that `lines` lines `width` wide can show in `font`: up
// to its lines-th line break, and never more characters than that many full
// lines hold. Laying out only this much keeps a long text from stalling.
QString visibleStart(const QString &text, int lines, int width, const QFont &font);

// The height of one wrapped line in `font`: text layouts round each line's
// height up to whole pixels, so n lines take n times this, not n times the
// font's line spacing.
int lineHeight(const QFont &font);

// A plain tool tip of as much of the text as the widget's screen shows: a
// tool tip of a very long line stalls as a label of it does.
void setScreenfulToolTip(QWidget *widget, const QString &text);

} // namespace LongText
