#pragma once

#include <QCoreApplication>
#include <QString>

// A user-facing text, looked up by its English wording.
inline QString localized(const char *text) { return QCoreApplication::translate("Vantik", text); }
