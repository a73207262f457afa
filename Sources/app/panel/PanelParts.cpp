#include "PanelParts.h"

#include "Style.h"

#include <QHash>
#include <QPalette>

namespace PanelParts {

QIcon symbol(const QString &name, const QColor &color, int size)
{
    static QHash<QString, QIcon> cache;
    const QString key = QStringLiteral("%1 %2 %3").arg(name).arg(color.rgba()).arg(size);
    auto found = cache.constFind(key);
    if (found == cache.constEnd())
        found = cache.insert(key, Style::symbol(name, color, size));
    return *found;
}

QLabel *symbolLabel(QWidget *parent, const QString &name, const QColor &color, int size)
{
    auto *label = new QLabel(parent);
    label->setPixmap(symbol(name, color, size).pixmap(size, size));
    label->setFixedSize(size, size);
    return label;
}

QProgressBar *busyIndicator(QWidget *parent, QSize size)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(size);
    return bar;
}

} // namespace PanelParts
