#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QSize>
#include <QString>
#include <QWidget>

// The few text styles, colours and symbols every view shares, derived from
// the application font and palette so light and dark palettes both read.
namespace Style {

QFont caption();
QFont callout();
QFont subheadline();
QFont headline();
QFont title();
// The font at `weight`, keeping its size.
QFont weighted(QFont font, QFont::Weight weight);
QFont monospaced(QFont font);

bool isDark(const QPalette &palette);
// The contrast ratio of two colours, from 1 to 21, as accessibility
// guidelines measure it.
double contrast(const QColor &a, const QColor &b);
// `color` laid over `background`, where it is translucent.
QColor over(const QColor &color, const QColor &background);
// `color`, lightened or darkened until it reads on `background` at `ratio`
// (4.5 for text, 3 for symbols).
QColor readable(const QColor &color, const QColor &background, double ratio = 4.5);
// Black or white, whichever reads better on `background`.
QColor textOn(const QColor &background);
// Text of the widget in one colour (labels, buttons, text views).
void setTextColor(QWidget *widget, const QColor &color);
QColor secondary(const QPalette &palette);
QColor quaternaryFill(const QPalette &palette);
QColor red(const QPalette &palette);
QColor green(const QPalette &palette);
QColor yellow(const QPalette &palette);

// A symbol by its system name ("magnifyingglass", "star.fill", …): the icon
// theme's icon, else the bundled drawing. Unknown names give a null icon.
QIcon symbol(const QString &name);
// The symbol drawn in one colour (for the secondary or red styles); every
// row draws the same few, so each is tinted once.
QIcon symbol(const QString &name, const QColor &color, int size = 16);

// A tool tip that shows its text as written, also text that Qt would take
// for markup (names, versions and messages come from outside).
void setPlainToolTip(QWidget *widget, const QString &text);

// A symbol in one colour as a fixed-size picture.
QLabel *symbolLabel(QWidget *parent, const QString &name, const QColor &color, int size);

// An indeterminate progress indicator of a fixed size.
QProgressBar *busyIndicator(QWidget *parent, QSize size);

} // namespace Style
