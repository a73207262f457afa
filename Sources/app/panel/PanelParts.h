#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

// Small pieces the panel's views share.
namespace PanelParts {

// A system symbol in one colour as a fixed-size picture.
QLabel *symbolLabel(QWidget *parent, const QString &name, const QColor &color, int size);

} // namespace PanelParts
