/*
 * Builds a fresh ICU object for the current QLocale on each call, so a changed default locale
 * counts from the next call on. Both public date functions go through format(), and ICU strings
 * become Qt strings in text(). Where ICU fails, the answer comes from QLocale, or is Sunday for
 * the first weekday.
 */
#include "CalendarText.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace CalendarText {

namespace {

// Qt's C locale is mapped by hand to ICU's POSIX locale. A language tag that ICU cannot parse
// gives ICU's own default locale instead of an error.
icu::Locale locale()
{
    const QLocale current;
    if (current.language() == QLocale::C)
        return icu::Locale("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(current.bcp47Name().toStdString(), status);
    return U_FAILURE(status) ? icu::Locale::getDefault() : locale;
}

// Both libraries store UTF-16, so the units are copied as they are. The length is passed because
// ICU's buffer need not end in a zero.
QString text(const icu::UnicodeString &string)
{
    return QString(reinterpret_cast<const QChar *>(string.getBuffer()), string.length());
}

QString format(const QDateTime &date, icu::DateFormat::EStyle dateStyle)
{
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(dateStyle, icu::DateFormat::kShort, locale()));
    if (!formatter)
        return QLocale().toString(date, QLocale::LongFormat);
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    // The formatter takes ownership of the zone, so it must not be deleted here. An id unknown to
    // ICU yields a zone that behaves as GMT.
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
    icu::UnicodeString result;
    formatter->format(UDate(date.toMSecsSinceEpoch()), result);
    return text(result);
}

} // namespace

int firstWeekday()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale(), status));
    if (U_FAILURE(status) || !calendar)
        return 1;
    // ICU counts from Sunday as 1 to Saturday as 7, so the fallback of 1 means Sunday.
    const UCalendarDaysOfWeek first = calendar->getFirstDayOfWeek(status);
    return U_FAILURE(status) ? 1 : int(first);
}

QStringList standaloneWeekdays()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(locale(), status);
    int32_t count = 0;
    const icu::UnicodeString *names =
        symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::WIDE);
    QStringList weekdays;
    // ICU's list starts with an empty entry, then Sunday.
    for (int32_t i = UCAL_SUNDAY; U_SUCCESS(status) && i < count && i <= UCAL_SATURDAY; ++i)
        weekdays.append(text(names[i]));
    if (weekdays.size() != 7) {
        weekdays.clear();
        // Qt counts from Monday as 1 to Sunday as 7, so 7 leads to keep Sunday first.
        for (int day : {7, 1, 2, 3, 4, 5, 6})
            weekdays.append(QLocale().standaloneDayName(day));
    }
    return weekdays;
}

QString completeDateShortTime(const QDateTime &date) { return format(date, icu::DateFormat::kFull); }

QString abbreviatedDateShortTime(const QDateTime &date) { return format(date, icu::DateFormat::kMedium); }

} // namespace CalendarText
