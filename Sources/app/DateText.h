#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTimeZone>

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

// The calendar part of a relative day: the unit and the (negative or
// zero) count of it.
struct DayComponents {
    enum Unit { day, weekOfMonth, month, year };
    Unit unit;
    int value;
    bool operator==(const DayComponents &) const = default;
};
// Whole calendar days between the two dates in `zone`, as the unit the
// text names: days up to 6, weeks up to 29, months up to 364, then years.
DayComponents dayComponents(const QDateTime &date, const QDateTime &now,
                            const QTimeZone &zone = QTimeZone::systemTimeZone());
// The last use as the user's language says it: "today", "yesterday",
// "3 days ago", "last week", …
QString relativeDay(const QDateTime &date, const QDateTime &now,
                    const QTimeZone &zone = QTimeZone::systemTimeZone());
// The words for a relative day, in the user's locale.
QString dayText(DayComponents components);

} // namespace DateText
