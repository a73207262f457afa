#pragma once

#include <QColor>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QSize>
#include <QString>
#include <QWidget>

// Small pieces the panel's views share.
namespace PanelParts {

// A system symbol in one colour; every row draws the same few, so each is
// tinted once.
QIcon symbol(const QString &name, const QColor &color, int size);
// The symbol as a fixed-size picture.
QLabel *symbolLabel(QWidget *parent, const QString &name, const QColor &color, int size);
// An indeterminate progress indicator.
QProgressBar *busyIndicator(QWidget *parent, QSize size);

} // namespace PanelParts
