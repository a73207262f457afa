#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <unicode/locid.h>
#include <unicode/unistr.h>

// Dates, times and calendar facts as the user's locale (QLocale()) writes
// them, from ICU, in the system's time zone.
namespace DateText {

// The user's locale for ICU's formatters.
icu::Locale locale();
QString text(const icu::UnicodeString &text);

// The time alone, in the locale's short style ("9:41 PM").
QString shortTime(const QDateTime &date);
// The same short style as a display format of Qt's time fields ("h:mm AP").
QString shortTimeFormat();
// The long date with the short time ("December 21, 2026 at 9:41 PM").
QString longDateShortTime(const QDateTime &date);
// Weekday, day, month and year, then hours and minutes.
QString completeDateShortTime(const QDateTime &date);
// The abbreviated date, then hours and minutes.
QString abbreviatedDateShortTime(const QDateTime &date);

// The first day of the week: 1 is Sunday, 2 is Monday, and so on.
int firstWeekday();
// The stand-alone weekday names, Sunday first.
QStringList standaloneWeekdays();

} // namespace DateText
