/*
 * Asks Qt for the cache folder shared by applications, without a subfolder for this program.
 */
#include "platform/Paths.h"

#include <QStandardPaths>

QString Paths::caches() { return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation); }
