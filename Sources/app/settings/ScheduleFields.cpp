/*
 * Edits an update schedule through a pair of callbacks, one reading the stored value and one
 * writing it. A change by the user goes through edit(), which reads, alters one part, writes and
 * then refreshes the fields from what is stored. The fields therefore hold no schedule of their
 * own, and refresh() also decides which rows the chosen frequency needs.
 */
#include "app/settings/ScheduleFields.h"

#include "app/DateText.h"
#include "app/settings/SettingsForm.h"
#include "platform/Localized.h"

#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeEdit>

namespace {

// Hands the new row back through the row pointer, which must not be null, so the caller can hide
// the title and the box together.
QComboBox *picker(SettingsSection &section, const char *title, QWidget **row)
{
    auto *box = new QComboBox;
    box->setMinimumWidth(150);
    box->setAccessibleName(localized(title));
    *row = section.addRow(new QLabel(localized(title)), box);
    return box;
}

// The locale's short time format, without seconds should it have them.
QString hoursAndMinutes()
{
    // The same locale as the dates the pages write.
    QString format = DateText::shortTimeFormat();
    // The separator before the seconds goes with them: "HH:mm:ss" becomes "HH:mm", and "h:mm:ss
    // AP" becomes "h:mm AP".
    static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
    return format.remove(seconds);
}

} // namespace

QList<std::pair<QString, int>> ScheduleFields::weekdays()
{
    const QStringList names = DateText::standaloneWeekdays();
    const int first = DateText::firstWeekday();
    QList<std::pair<QString, int>> choices;
    for (int i = 0; i < 7; ++i) {
        // Turns the one-based first weekday into an index into the Sunday-first names. If the week
        // starts on Monday (2), i = 0 gives index 1 with value 2, and i = 6 wraps round to index
        // 0, Sunday, with value 1.
        const int d = (first - 1 + i) % 7;
        choices.append({names.value(d), d + 1});
    }
    return choices;
}

ScheduleFields::ScheduleFields(Read read, Write write, SettingsSection &section, QObject *parent)
    : QObject(parent), m_read(std::move(read)), m_write(std::move(write))
{
    QWidget *frequencyRow = nullptr;
    m_frequency = picker(section, "Update everything automatically", &frequencyRow);
    m_frequency->addItem(localized("Never"), int(Schedule::Frequency::never));
    m_frequency->addItem(localized("Every day"), int(Schedule::Frequency::daily));
    m_frequency->addItem(localized("Every week"), int(Schedule::Frequency::weekly));
    m_frequency->addItem(localized("Every month"), int(Schedule::Frequency::monthly));
    // activated is emitted for the user's choice only, so the setCurrentIndex() calls in refresh()
    // do not write the schedule back.
    connect(m_frequency, &QComboBox::activated, this, [this](int index) {
        const auto frequency = Schedule::Frequency::Case(m_frequency->itemData(index).toInt());
        edit([frequency](Schedule &schedule) { schedule.frequency = frequency; });
    });

    m_weekday = picker(section, "Day of the week", &m_weekdayRow);
    for (const auto &[name, value] : weekdays())
        m_weekday->addItem(name, value);
    connect(m_weekday, &QComboBox::activated, this, [this](int index) {
        const int weekday = m_weekday->itemData(index).toInt();
        edit([weekday](Schedule &schedule) { schedule.weekday = weekday; });
    });

    m_day = picker(section, "Day of the month", &m_dayRow);
    const QLocale locale;
    // The choices stop at 28 because every month has that day.
    for (int day = 1; day <= 28; ++day)
        m_day->addItem(locale.toString(day), day);
    connect(m_day, &QComboBox::activated, this, [this](int index) {
        const int day = m_day->itemData(index).toInt();
        edit([day](Schedule &schedule) { schedule.day = day; });
    });

    m_time = new QTimeEdit;
    m_time->setDisplayFormat(hoursAndMinutes());
    m_time->setAccessibleName(localized("Time"));
    m_timeRow = section.addRow(new QLabel(localized("Time")), m_time);
    m_failure = SettingsForm::failureLabel();
    m_failure->setObjectName(QStringLiteral("scheduleFailure"));
    m_failure->hide();
    section.addRow(m_failure);
    connect(m_time, &QTimeEdit::timeChanged, this, [this](QTime time) {
        // Unlike activated, timeChanged also fires for setTime(), so without this check a refresh
        // would store the time it had just shown.
        if (m_refreshing)
            return;
        edit([time](Schedule &schedule) {
            schedule.hour = time.isValid() ? time.hour() : 0;
            schedule.minute = time.isValid() ? time.minute() : 0;
        });
    });
    refresh();
}

void ScheduleFields::edit(const std::function<void(Schedule &)> &change)
{
    // The schedule is read anew for each edit, so changing one field keeps the current values of
    // the others.
    Schedule schedule = m_read();
    change(schedule);
    const std::optional<QString> failure = m_write(schedule);
    SettingsForm::showFailure(m_failure, failure);
    // The fields show what is stored: the edit, or what was there before,
    // in the time field too while it is being typed in.
    refresh(failure.has_value());
}

void ScheduleFields::refresh(bool evenWhileTyping)
{
    const Schedule schedule = m_read();
    m_refreshing = true;
    m_frequency->setCurrentIndex(m_frequency->findData(int(schedule.frequency.value())));
    // A stored value outside the choices selects none and stays stored.
    m_weekday->setCurrentIndex(m_weekday->findData(schedule.weekday));
    m_day->setCurrentIndex(m_day->findData(schedule.day));
    const QTime time(schedule.hour, schedule.minute);
    // A time being typed is left alone unless a write failed. An hour of 25, for example, makes
    // the stored time invalid; the field then shows the current time, which is not stored because
    // m_refreshing is set.
    if (evenWhileTyping || !m_time->hasFocus())
        m_time->setTime(time.isValid() ? time : QTime::currentTime());
    m_refreshing = false;
    m_weekdayRow->setVisible(schedule.frequency == Schedule::Frequency::weekly);
    m_dayRow->setVisible(schedule.frequency == Schedule::Frequency::monthly);
    m_timeRow->setVisible(schedule.frequency != Schedule::Frequency::never);
}
