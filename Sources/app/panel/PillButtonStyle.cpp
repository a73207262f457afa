/*
 * Paints push buttons as rounded capsules and leaves other controls to the base style. apply()
 * puts the font, cursor and one shared style object on a button; Qt then calls the three overrides
 * to size and draw it. The fill colour comes from the button's palette at paint time, so a palette
 * change needs no new style.
 */
#include "app/panel/PillButtonStyle.h"

#include "app/Style.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyleOptionButton>

PillButtonStyle::PillButtonStyle() : QProxyStyle() {}

void PillButtonStyle::apply(QAbstractButton *button)
{
    // QWidget::setStyle() takes no ownership, so the application object owns the style. The
    // QPointer turns null when that object is destroyed, and a later call then makes a new style.
    static QPointer<PillButtonStyle> shared;
    if (!shared) {
        shared = new PillButtonStyle;
        shared->setParent(qApp);
    }
    // The callout size is the platform's 12 points relative to its body text.
    button->setFont(Style::weighted(Style::callout(), QFont::DemiBold));
    button->setStyle(shared);
    button->setCursor(Qt::PointingHandCursor);
}

void PillButtonStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                  const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (element != CE_PushButton || !button) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool pressed = button->state & State_Sunken;
    QColor fill = Style::quaternaryFill(button->palette);
    fill.setAlphaF(fill.alphaF() * (pressed ? pressedOpacity : restingOpacity));
    // The half-pixel inset keeps the one-pixel focus outline inside the button: a height of 24
    // gives a capsule 23 high with a radius of 11.5.
    const QRectF capsule = QRectF(button->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter->fillPath(path, fill);
    if (button->state & State_HasFocus) {
        painter->setPen(QPen(button->palette.color(QPalette::Highlight), 1));
        painter->drawPath(path);
    }
    QColor tint = textColor(button->palette);
    if (!(button->state & State_Enabled))
        tint = Style::secondary(button->palette);
    painter->setPen(tint);
    painter->drawText(button->rect, Qt::AlignCenter | Qt::TextShowMnemonic, button->text);
    painter->restore();
}

QColor PillButtonStyle::capsule(const QPalette &palette)
{
    QColor fill = Style::quaternaryFill(palette);
    fill.setAlphaF(fill.alphaF() * pressedOpacity);
    return Style::over(fill, palette.color(QPalette::Window));
}

QColor PillButtonStyle::textColor(const QPalette &palette)
{
    // The tint, made to read on the darkest the capsule gets.
    return Style::readable(palette.color(QPalette::Highlight), capsule(palette));
}

// A label 50 wide gives a button 74 by 24; the label's own height is ignored.
QSize PillButtonStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                                        const QWidget *widget) const
{
    if (type != CT_PushButton)
        return QProxyStyle::sizeFromContents(type, option, contents, widget);
    // contents is the label's size; the capsule adds its padding only.
    return QSize(contents.width() + 2 * padding, height);
}

int PillButtonStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    // These margins would otherwise add to the capsule's fixed size.
    if (metric == PM_ButtonMargin || metric == PM_DefaultFrameWidth || metric == PM_ButtonDefaultIndicator)
        return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
}
