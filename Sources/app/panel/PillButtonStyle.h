#pragma once

#include <QProxyStyle>

class QAbstractButton;

// The capsule of a row's "Update" button: a semibold 12-point label in the
// tint colour on a faint capsule that darkens while pressed.
class PillButtonStyle : public QProxyStyle {
    Q_OBJECT

public:
    // Gives the button this style (one shared instance) and its font.
    static void apply(QAbstractButton *button);

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &contents,
                           const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;

    static constexpr int height = 24;
    static constexpr int padding = 12;
    // Fill opacity of the capsule at rest and while pressed.
    static constexpr qreal restingOpacity = 0.7;
    static constexpr qreal pressedOpacity = 1.0;
    // The capsule at rest over the window, and the label's colour on it.
    static QColor capsule(const QPalette &palette);
    static QColor textColor(const QPalette &palette);

private:
    PillButtonStyle();
};
