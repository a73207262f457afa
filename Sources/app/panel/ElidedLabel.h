#pragma once

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <optional>

// A one-line label that cuts its text in the middle instead of widening,
// with an optional symbol right after the text.
class ElidedLabel : public QWidget {
public:
    static constexpr int gap = 4;

    explicit ElidedLabel(QWidget *parent = nullptr) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        setAccessibleName(text);
        update();
    }
    const QString &text() const { return m_text; }
    // The symbol after the text, or none.
    void setTrailing(const std::optional<QPixmap> &symbol)
    {
        if (symbol.has_value() == m_trailing.has_value()
            && (!symbol || symbol->cacheKey() == m_trailing->cacheKey()))
            return;
        m_trailing = symbol;
        update();
    }
    bool hasTrailing() const { return m_trailing.has_value(); }
    QString shownText() const
    {
        const int room = width() - (hasTrailing() ? gap + int(m_trailing->deviceIndependentSize().width()) : 0);
        return fontMetrics().elidedText(m_text, Qt::ElideMiddle, std::max(room, 0));
    }
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(m_text), fontMetrics().height()); }
    QSize minimumSizeHint() const override { return QSize(0, fontMetrics().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        const QString shown = shownText();
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
        if (hasTrailing() && !m_trailing->isNull()) {
            const QSizeF size = m_trailing->deviceIndependentSize();
            const qreal x = fontMetrics().horizontalAdvance(shown) + gap;
            painter.drawPixmap(QPointF(x, (height() - size.height()) / 2), *m_trailing);
        }
    }

private:
    QString m_text;
    std::optional<QPixmap> m_trailing;
};

// A one-line label whose text ends in an ellipsis when it is cut, never in
// the middle of a letter; it gives up its width before the row's controls do.
class ElidingLabel : public QLabel {
public:
    explicit ElidingLabel(QWidget *parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    QString shownText() const { return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), int(alignment()), shownText());
    }
};
