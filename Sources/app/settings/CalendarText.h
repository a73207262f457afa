#pragma once

#include <QDateTime>
#include <QStringList>

// Calendar facts and date texts of the user's locale (QLocale()), from ICU.
namespace CalendarText {

// The first day of the week: 1 is Sunday, 2 is Monday, and so on.
int firstWeekday();
// The stand-alone weekday names, Sunday first.
QStringList standaloneWeekdays();

// Weekday, day, month and year, then hours and minutes.
QString completeDateShortTime(const QDateTime &date);
// The abbreviated date, then hours and minutes.
QString abbreviatedDateShortTime(const QDateTime &date);

} // namespace CalendarText
