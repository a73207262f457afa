#pragma once

#include <QDateTime>
#include <QString>

#include <unicode/locid.h>
#include <unicode/unistr.h>

// Dates and times as the user's locale writes them (ICU).
namespace DateText {

// The user's locale for ICU's formatters.
icu::Locale locale();
QString text(const icu::UnicodeString &text);

// The time alone, in the locale's short style ("9:41 PM").
QString shortTime(const QDateTime &date);
// The long date with the short time ("December 21, 2026 at 9:41 PM").
QString longDateShortTime(const QDateTime &date);

} // namespace DateText
