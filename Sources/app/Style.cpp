/*
 * Derives the shared fonts, colours and symbols from the application font and the palettes passed
 * in. Colours rest on a chain: over() flattens translucency, luminance() feeds contrast(), and
 * readable() moves a colour towards black or white until the contrast is enough. Symbols are
 * looked up by name in the icon theme or the bundled drawings, then tinted and cached by the
 * second symbol().
 */
#include "app/Style.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QSet>

#include <algorithm>
#include <cmath>

// The bundled drawings live in a static library, whose resources are only
// linked in when registered by hand.
static void registerIcons() { Q_INIT_RESOURCE(icons); }

namespace Style {

namespace {

// With a 10-point application font, 13 stays 10 points, 10 becomes about 7.7 and 22 about 16.9.
QFont relative(qreal points, QFont::Weight weight = QFont::Normal)
{
    QFont font = QApplication::font();
    // Sizes are the platform's text styles relative to its 13-point body.
    const qreal base = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
    font.setPointSizeF(base * points / 13.0);
    font.setWeight(weight);
    return font;
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

} // namespace

QFont caption() { return relative(10); }
QFont callout() { return relative(12); }
QFont subheadline() { return relative(11); }
QFont headline() { return relative(13, QFont::DemiBold); }
QFont title() { return relative(22); }

QFont weighted(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

// Only the family comes from the system's fixed font; size and weight follow the given font, which
// has to be sized in points, as those from relative() are.
QFont monospaced(QFont font)
{
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(font.pointSizeF());
    fixed.setWeight(font.weight());
    return fixed;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Starts from the widget's own palette, so the roles not listed keep their colours.
    QPalette palette = widget->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(role, color);
    widget->setPalette(palette);
}

bool isDark(const QPalette &palette) { return palette.color(QPalette::Window).lightness() < 128; }

namespace {

// Relative luminance of an sRGB colour: each channel is made linear, then weighted, giving 0 for
// black and 1 for white. Alpha is ignored, so a translucent colour has to go through over() first.
double luminance(const QColor &color)
{
    const auto channel = [](double value) {
        return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// A share of 0 gives a, 1 gives b. The result is always opaque.
QColor mix(const QColor &a, const QColor &b, double share)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * share),
                            float(a.greenF() + (b.greenF() - a.greenF()) * share),
                            float(a.blueF() + (b.blueF() - a.blueF()) * share));
}

} // namespace

double contrast(const QColor &a, const QColor &b)
{
    const double one = luminance(a), two = luminance(b);
    // The order of the arguments does not matter. White and black give 1.05 / 0.05 = 21, two equal
    // colours 1.
    return (std::max(one, two) + 0.05) / (std::min(one, two) + 0.05);
}

// The alpha of the background itself is not looked at.
QColor over(const QColor &color, const QColor &background) { return mix(background, color, color.alphaF()); }

QColor readable(const QColor &color, const QColor &background, double ratio)
{
    const QColor opaque = over(color, background);
    if (contrast(opaque, background) >= ratio)
        return opaque;
    // Towards the end of the scale away from the background.
    const QColor target = textOn(background);
    // Steps of 5 percent; the first that reaches the ratio wins, which keeps the result as near to
    // the given colour as the steps allow.
    for (int step = 1; step <= 20; ++step) {
        const QColor candidate = mix(opaque, target, step / 20.0);
        if (contrast(candidate, background) >= ratio)
            return candidate;
    }
    // The better of black and white reaches at least about 4.58 on any opaque background, so the
    // default of 4.5 is met inside the loop; a higher ratio such as 7 can end here, with the best
    // there is.
    return target;
}

QColor textOn(const QColor &background)
{
    // A tie goes to white. The switch lies at a luminance of about 0.18: darker backgrounds get
    // white, lighter ones black.
    return contrast(Qt::white, background) >= contrast(Qt::black, background) ? QColor(Qt::white) : QColor(Qt::black);
}

QColor secondary(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Window);
    // Black text on a white window becomes a grey of 0.4, with a contrast of about 5.7, and is
    // returned as it is; weaker pairs are moved until they reach 4.5.
    return readable(over(withAlpha(palette.color(QPalette::WindowText), 0.6), window), window);
}
// Stays translucent, so whatever lies beneath shows through.
QColor quaternaryFill(const QPalette &palette) { return withAlpha(palette.color(QPalette::WindowText), 0.08); }
// This and the next two pick from a fixed pair by the window colour; contrast is not checked here,
// readable() does that.
QColor red(const QPalette &palette) { return isDark(palette) ? QColor(255, 105, 97) : QColor(215, 0, 21); }
QColor green(const QPalette &palette) { return isDark(palette) ? QColor(48, 209, 88) : QColor(36, 138, 61); }
QColor yellow(const QPalette &palette) { return isDark(palette) ? QColor(255, 214, 10) : QColor(255, 204, 0); }

QIcon symbol(const QString &name)
{
    // System symbol → freedesktop icon name; the bundled drawing carries the
    // freedesktop name too.
    static const QHash<QString, QString> names{
        {QStringLiteral("magnifyingglass"), QStringLiteral("edit-find")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("edit-clear")},
        {QStringLiteral("star"), QStringLiteral("non-starred")},
        {QStringLiteral("star.fill"), QStringLiteral("starred")},
        {QStringLiteral("trash"), QStringLiteral("user-trash")},
        {QStringLiteral("gearshape"), QStringLiteral("preferences-system")},
        {QStringLiteral("arrow.up.forward"), QStringLiteral("document-open-remote")},
        {QStringLiteral("arrow.right"), QStringLiteral("go-next")},
        {QStringLiteral("checkmark"), QStringLiteral("object-select")},
        {QStringLiteral("checkmark.circle"), QStringLiteral("emblem-ok-symbolic")},
        {QStringLiteral("link"), QStringLiteral("insert-link")},
        {QStringLiteral("exclamationmark.triangle"), QStringLiteral("dialog-warning")},
        {QStringLiteral("arrow.triangle.2.circlepath"), QStringLiteral("view-refresh")},
        {QStringLiteral("shippingbox"), QStringLiteral("package-x-generic")},
        {QStringLiteral("info.circle"), QStringLiteral("dialog-information")},
    };
    const auto found = names.find(name);
    if (found == names.end())
        return {};
    // Runs once, before the first drawing is opened by its resource path. registerIcons() stands
    // outside the namespace because Q_INIT_RESOURCE does not work inside one.
    static const bool registered = (registerIcons(), true);
    Q_UNUSED(registered);
    QIcon drawing(QStringLiteral(":/icons/%1.svg").arg(*found));
    // Icon themes draw these names as other things (a wrench, a document, a
    // light bulb, a bare check, a bow): the bundled drawing shows the symbol.
    static const QSet<QString> ownDrawing{QStringLiteral("gearshape"), QStringLiteral("arrow.up.forward"),
                                          QStringLiteral("info.circle"), QStringLiteral("checkmark.circle"),
                                          QStringLiteral("link")};
    if (ownDrawing.contains(name))
        return drawing;
    // The drawing is the fallback for themes that lack the icon.
    return QIcon::fromTheme(*found, drawing);
}

QIcon symbol(const QString &name, const QColor &color, int size)
{
    static QHash<QString, QIcon> cache;
    // Name, colour with alpha, and size together identify an entry: black "star" at 16 gives "star
    // 4278190080 16".
    const QString key = QStringLiteral("%1 %2 %3").arg(name).arg(color.rgba()).arg(size);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;
    const QIcon source = symbol(name);
    // Returned without a cache entry, so an unknown name is looked up again each time.
    if (source.isNull())
        return {};
    QIcon result;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap = source.pixmap(QSize(size, size), ratio);
        if (pixmap.isNull())
            continue;
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // SourceIn keeps the shape and replaces its colour. The rectangle is in device pixels
        // while the painter counts logical ones, so at ratio 2 it reaches past the edge and is
        // clipped.
        painter.fillRect(pixmap.rect(), color);
        // Painting has to end before the pixmap is handed to the icon, and before it goes out of
        // scope.
        painter.end();
        result.addPixmap(pixmap);
    }
    cache.insert(key, result);
    return result;
}

QLabel *symbolLabel(QWidget *parent, const QString &name, const QColor &color, int size)
{
    auto *label = new QLabel(parent);
    label->setPixmap(Style::symbol(name, color, size).pixmap(size, size));
    // Fixed even when the symbol is unknown: the label is then empty but keeps its place in the
    // layout.
    label->setFixedSize(size, size);
    return label;
}

QProgressBar *busyIndicator(QWidget *parent, QSize size)
{
    auto *bar = new QProgressBar(parent);
    // Equal bounds of 0 put a QProgressBar into its busy state, without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(size);
    return bar;
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    // Text that looks like markup is escaped into rich text that displays it literally and may
    // wrap; the rest passes unchanged.
    widget->setToolTip(Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text);
}

} // namespace Style
