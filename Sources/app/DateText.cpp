/*
 * Turns dates into localized text with ICU, choosing the language from QLocale() at each call. The
 * absolute styles share format(), which caches its formatters, while relative days go through
 * dayComponents() for the arithmetic and dayText() for the words. Where ICU fails, most functions
 * fall back to Qt's locale data or a plain number. The caches are static and unlocked, so calls
 * must come from one thread at a time.
 */
#include "app/DateText.h"

#include <QHash>
#include <QLocale>
#include <QTimeZone>

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

namespace DateText {

icu::Locale locale()
{
    const QLocale current;
    // The C locale is mapped by hand to ICU's POSIX locale; other locales go through their
    // language tag, and a tag ICU rejects gives ICU's default.
    if (current.language() == QLocale::C)
        return icu::Locale("en_US_POSIX");
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(current.bcp47Name().toStdString(), status);
    return U_FAILURE(status) ? icu::Locale::getDefault() : locale;
}

// Both sides hold UTF-16, so the buffer is copied as it is. The length is passed because
// getBuffer() does not promise a terminating null.
QString text(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

namespace {

// Formatters are costly to make and every row formats dates: one per style,
// locale and zone.
QString format(icu::DateFormat::EStyle date, icu::DateFormat::EStyle time, const QDateTime &when)
{
    static QHash<QString, std::shared_ptr<icu::DateFormat>> cache;
    // The zone and the locale are part of the key, so a change of either while running leads to a
    // new formatter instead of a stale one.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    const QString key = QStringLiteral("%1 %2 %3 %4")
                            .arg(QLocale().bcp47Name(), QString::fromUtf8(zone))
                            .arg(int(date))
                            .arg(int(time));
    std::shared_ptr<icu::DateFormat> formatter = cache.value(key);
    if (!formatter) {
        formatter.reset(date == icu::DateFormat::kNone ? icu::DateFormat::createTimeInstance(time, locale())
                                                       : icu::DateFormat::createDateTimeInstance(date, time, locale()));
        if (!formatter)
            return QLocale().toString(when, QLocale::ShortFormat);
        // The formatter takes ownership of the zone. It decides the clock time shown, whatever
        // zone `when` itself carries, since only the instant is passed on below.
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone.constData())));
        cache.insert(key, formatter);
    }
    icu::UnicodeString result;
    formatter->format(UDate(when.toMSecsSinceEpoch()), result);
    return text(result);
}

} // namespace

QString shortTime(const QDateTime &date) { return format(icu::DateFormat::kNone, icu::DateFormat::kShort, date); }

QString shortTimeFormat()
{
    std::unique_ptr<icu::DateFormat> formatter(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale()));
    // Only a SimpleDateFormat can give its pattern, hence the cast and the fallback to Qt's own
    // format.
    auto *simple = dynamic_cast<icu::SimpleDateFormat *>(formatter.get());
    if (!simple)
        return QLocale().timeFormat(QLocale::ShortFormat);
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    // ICU's letters for hours, minutes and the day period, in Qt's words;
    // quoted text and other characters stay as they are.
    const QString icu = text(pattern);
    QString qt;
    bool quoted = false;
    for (qsizetype i = 0; i < icu.size(); ++i) {
        const QChar c = icu[i];
        if (c == QLatin1Char('\'')) {
            // Quotes are copied too, as Qt's formats quote literals the same way. A doubled quote
            // flips the flag twice and so leaves it unchanged.
            quoted = !quoted;
            qt += c;
        } else if (quoted || !c.isLetter()) {
            qt += c;
        } else if (c == QLatin1Char('a') || c == QLatin1Char('b') || c == QLatin1Char('B')) {
            // A run of the same letter is one field: both \"h:mm a\" and \"h:mm aaa\" become
            // \"h:mm AP\".
            while (i + 1 < icu.size() && icu[i + 1] == c)
                ++i;
            qt += QStringLiteral("AP");
        } else if (c == QLatin1Char('K') || c == QLatin1Char('k')) {
            // Qt has no letters for these hour counts, so the 12-hour K becomes h and the 24-hour
            // k becomes H.
            qt += c == QLatin1Char('K') ? QLatin1Char('h') : QLatin1Char('H');
        } else {
            qt += c;
        }
    }
    return qt;
}

QString longDateShortTime(const QDateTime &date)
{
    return format(icu::DateFormat::kLong, icu::DateFormat::kShort, date);
}

QString completeDateShortTime(const QDateTime &date)
{
    return format(icu::DateFormat::kFull, icu::DateFormat::kShort, date);
}

QString abbreviatedDateShortTime(const QDateTime &date)
{
    return format(icu::DateFormat::kMedium, icu::DateFormat::kShort, date);
}

int firstWeekday()
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale(), status));
    if (U_FAILURE(status) || !calendar)
        return 1;
    // ICU numbers Sunday as 1 as well, so the value needs no conversion; a failure gives Sunday.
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
    // Anything but a full week is replaced as a whole. Qt counts Monday as 1 and Sunday as 7, so 7
    // goes first to keep Sunday at the front.
    if (weekdays.size() != 7) {
        weekdays.clear();
        for (int day : {7, 1, 2, 3, 4, 5, 6})
            weekdays.append(QLocale().standaloneDayName(day));
    }
    return weekdays;
}

// Counts midnights passed in `zone`, not spans of 24 hours: 23:59 to 00:01 is one day. A future
// date is clamped to day 0. Division drops the remainder, so 13 days give -1 week, 29 give -4
// weeks, 30 give -1 month, 364 give -12 months and 365 give -1 year.
DayComponents dayComponents(const QDateTime &date, const QDateTime &now, const QTimeZone &zone)
{
    const qint64 n = date.toTimeZone(zone).date().daysTo(now.toTimeZone(zone).date());
    if (n <= 6)
        return {DayComponents::day, -int(std::max<qint64>(n, 0))};
    if (n <= 29)
        return {DayComponents::weekOfMonth, -int(n / 7)};
    if (n <= 364)
        return {DayComponents::month, -int(n / 30)};
    return {DayComponents::year, -int(n / 365)};
}

QString dayText(DayComponents components)
{
    // Made once per locale: every row of the panel formats its day.
    struct Formatter {
        QString locale;
        std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
    };
    static Formatter cached;
    // Holds one formatter, for the latest locale; a switch of language replaces it, and a failed
    // creation leaves the cache as it was.
    if (!cached.formatter || cached.locale != QLocale().bcp47Name()) {
        UErrorCode status = U_ZERO_ERROR;
        // Long style, middle of a sentence: "used yesterday", "used last week".
        auto formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
            locale(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_MIDDLE_OF_SENTENCE, status);
        if (U_FAILURE(status))
            return QString::number(components.value);
        cached = {QLocale().bcp47Name(), std::move(formatter)};
    }
    UErrorCode status = U_ZERO_ERROR;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_DAY;
    switch (components.unit) {
    case DayComponents::day:
        unit = UDAT_REL_UNIT_DAY;
        break;
    case DayComponents::weekOfMonth:
        unit = UDAT_REL_UNIT_WEEK;
        break;
    case DayComponents::month:
        unit = UDAT_REL_UNIT_MONTH;
        break;
    case DayComponents::year:
        unit = UDAT_REL_UNIT_YEAR;
        break;
    }
    icu::UnicodeString text;
    // format(), unlike formatNumeric(), names the nearest units in words.
    cached.formatter->format(double(components.value), unit, text, status);
    if (U_FAILURE(status))
        return QString::number(components.value);
    // Qualified because the local variable `text` hides the function.
    return DateText::text(text);
}

QString relativeDay(const QDateTime &date, const QDateTime &now, const QTimeZone &zone)
{
    return dayText(dayComponents(date, now, zone));
}

} // namespace DateText
