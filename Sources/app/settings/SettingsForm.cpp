/*
 * Builds the shared frame of the settings pages and the small widgets they have in common. A form
 * stacks sections in one column, and each section stacks an optional header, a painted box of rows
 * and an optional footer. The box paints its separators from the rows as they are laid out at that
 * moment, so hiding a row needs no bookkeeping. Switches are used in pairs of calls: onToggled()
 * reports a change, while show() sets the state without reporting it.
 */
#include "app/settings/SettingsForm.h"

#include "app/Style.h"
#include "platform/Localized.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The rounded box behind a section's rows, with a hairline between rows.
class SectionBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The half pixel inset centres the one pixel outline on the pixels at the edge; without it
        // half the line would fall outside the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.fillPath(shape, Style::quaternaryFill(palette()));
        QColor line = palette().color(QPalette::WindowText);
        line.setAlphaF(0.12);
        painter.strokePath(shape, line);

        QList<QWidget *> rows;
        // The children also include the layout, which the cast drops. isHidden() asks whether the
        // row itself was hidden, whatever the state of its parents.
        for (QObject *child : children()) {
            auto *row = qobject_cast<QWidget *>(child);
            if (row && !row->isHidden())
                rows.append(row);
        }
        std::sort(rows.begin(), rows.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        painter.setPen(line);
        for (int i = 1; i < rows.size(); ++i) {
            // geometry().bottom() is the last pixel inside the row, hence the added half. With a
            // row at y 4 and height 20, bottom is 23; the next row at 32 gives (23 + 32) / 2 + 0.5
            // = 28, the middle of the gap.
            const qreal y = (rows[i - 1]->geometry().bottom() + rows[i]->y()) / 2.0 + 0.5;
            painter.drawLine(QPointF(10, y), QPointF(width() - 10, y));
        }
    }
};

} // namespace

SettingsSection::SettingsSection(const QString &header, QWidget *parent) : QWidget(parent)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    // Without a header m_header stays null, and header() returns that.
    if (!header.isEmpty()) {
        m_header = new QLabel(header);
        m_header->setFont(Style::weighted(font(), QFont::DemiBold));
        m_header->setContentsMargins(10, 0, 10, 0);
        m_column->addWidget(m_header);
    }
    m_box = new SectionBox;
    m_rows = new QVBoxLayout(m_box);
    m_rows->setContentsMargins(10, 4, 10, 4);
    m_rows->setSpacing(8);
    m_column->addWidget(m_box);
}

QWidget *SettingsSection::addRow(QWidget *row)
{
    m_rows->addWidget(row);
    return row;
}

QWidget *SettingsSection::addRow(QWidget *label, QWidget *control)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    // The stretch of 1 gives the label all the spare width, which pushes the control to the
    // trailing edge.
    line->addWidget(label, 1);
    line->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    return addRow(row);
}

void SettingsSection::setFooter(QWidget *footer)
{
    footer->setContentsMargins(10, 0, 10, 0);
    m_column->addWidget(footer);
}

SettingsForm::SettingsForm(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_sections = new QVBoxLayout(this);
    m_sections->setContentsMargins(20, 20, 20, 20);
    m_sections->setSpacing(18);
}

SettingsSection *SettingsForm::addSection(const QString &header)
{
    auto *section = new SettingsSection(header);
    m_sections->addWidget(section);
    return section;
}

QLabel *SettingsForm::secondaryLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    Style::setTextColor(label, Style::secondary(label->palette()));
    return label;
}

QLabel *SettingsForm::failureLabel()
{
    // Failure messages come from other programs and files: never markup.
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Style::callout());
    Style::setTextColor(label, Style::red(label->palette()));
    return label;
}

void SettingsForm::showFailure(QLabel *label, const std::optional<QString> &cause)
{
    label->setVisible(cause.has_value());
    label->setText(cause ? localized("Couldn’t change this: %1").arg(*cause) : QString());
}

void SettingsForm::onToggled(QCheckBox *box, QObject *context, std::function<void(bool)> changed)
{
    // toggled is also emitted when code calls setChecked(), so model state has to go through
    // show(). The connection ends when `context` is destroyed.
    QObject::connect(box, &QCheckBox::toggled, context, std::move(changed));
}

void SettingsForm::show(QCheckBox *box, bool on)
{
    // Blocks the box's signals until this returns; otherwise showing the model's state would run
    // the onToggled() handler and write it back.
    const QSignalBlocker quiet(box);
    box->setChecked(on);
}

QPushButton *SettingsForm::linkButton(const QString &title)
{
    auto *button = new QPushButton(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    Style::setTextColor(button, button->palette().color(QPalette::Link));
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; }"));
    return button;
}
