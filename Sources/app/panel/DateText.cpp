/*
 * Formats dates through ICU in the locale Qt currently uses, converting tags on the way in and
 * UTF-16 text on the way out. The public functions pick styles and share one cached formatter
 * lookup.
 */
#include "DateText.h"

#include <QHash>
#include <QLocale>

#include <unicode/datefmt.h>

#include <memory>

namespace DateText {

icu::Locale locale()
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(QLocale().bcp47Name().toStdString(), status);
    return U_SUCCESS(status) ? locale : icu::Locale::getDefault();
}

QString text(const icu::UnicodeString &text)
{
    // Both string types hold UTF-16, so the buffer is copied as it is; the explicit length spares
    // a terminator.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

namespace {

// Formatters are costly to make and every row formats dates: one per style
// and locale.
QString format(icu::DateFormat::EStyle date, icu::DateFormat::EStyle time, const QDateTime &when)
{
    // Nothing guards the cache, so callers must stay on one thread. The locale is in the key, so
    // switching it picks another formatter.
    static QHash<QString, std::shared_ptr<icu::DateFormat>> cache;
    const QString key = QStringLiteral("%1 %2 %3").arg(QLocale().bcp47Name()).arg(int(date)).arg(int(time));
    std::shared_ptr<icu::DateFormat> formatter = cache.value(key);
    if (!formatter) {
        formatter.reset(date == icu::DateFormat::kNone ? icu::DateFormat::createTimeInstance(time, locale())
                                                       : icu::DateFormat::createDateTimeInstance(date, time, locale()));
        // Qt's short format stands in and isn't cached, so the next call tries ICU again.
        if (!formatter)
            return QLocale().toString(when, QLocale::ShortFormat);
        cache.insert(key, formatter);
    }
    icu::UnicodeString result;
    formatter->format(UDate(when.toMSecsSinceEpoch()), result);
    return text(result);
}

} // namespace

QString shortTime(const QDateTime &date) { return format(icu::DateFormat::kNone, icu::DateFormat::kShort, date); }

QString longDateShortTime(const QDateTime &date)
{
    return format(icu::DateFormat::kLong, icu::DateFormat::kShort, date);
}

} // namespace DateText
