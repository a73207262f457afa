/*
 * Renders a named symbol into a square label of exactly that size, owned by the parent.
 */
#include "PanelParts.h"

#include "Style.h"

namespace PanelParts {

QLabel *symbolLabel(QWidget *parent, const QString &name, const QColor &color, int size)
{
    auto *label = new QLabel(parent);
    label->setPixmap(Style::symbol(name, color, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

} // namespace PanelParts
