/*
 * Drives the updates page of the settings through its real widgets and checks what it shows and
 * what it stores. A test seeds the rig's defaults, calls make() to build the page, finds widgets
 * by their label, and then compares the visible texts and the schedule held by the rig's
 * AutoUpdate. Seeding comes first, so the page is built from the stored values. The locale and
 * time zone set by useLocale() belong to the whole process and outlive the test that set them.
 */
#include "SettingsRig.h"

#include "app/DateText.h"

#include "app/settings/ScheduleFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <ctime>

namespace {

using Frequency = Schedule::Frequency;

// The expected "Next:" dates count from this moment. At noon, 3:00 on January 4 is already past,
// so a daily run falls on January 5.
const QDateTime since = QDateTime(QDate(2027, 1, 4), QTime(12, 0), Qt::UTC); // a Monday
const QDateTime lastRun = QDateTime(QDate(2027, 1, 3), QTime(21, 30), Qt::UTC);

// English dates in UTC; the short time has a narrow space before "AM".
void useLocale(const char *name)
{
    // The default reaches only QLocale objects constructed afterwards, so this has to run before
    // the page is made.
    QLocale::setDefault(QLocale(name));
    qputenv("TZ", "UTC");
    // Makes the C library read TZ again; a zone it has already loaded could otherwise stay in use.
    tzset();
}

// Writes straight into the defaults instead of going through setSchedule(), which also lets a test
// store values out of range. Without an outcome no last run is stored.
void store(SettingsRig &rig, const Schedule &schedule, std::optional<AutoUpdate::Outcome> outcome = std::nullopt)
{
    rig.defaults.setData("autoUpdateSchedule", schedule.toJson());
    rig.defaults.setDate("autoUpdateSince", since);
    if (outcome)
        rig.defaults.setData("autoUpdateLastRun", AutoUpdate::Outcome::toJson(outcome));
}

// The assertions end only this helper: after a failure here the calling test still goes on.
void pick(QComboBox *box, const QString &text)
{
    ASSERT_NE(box, nullptr);
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    // What choosing from the list does.
    box->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the user,
    // so it is emitted by hand.
    emit box->activated(index);
}

QStringList items(QComboBox *box)
{
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    return texts;
}

// These texts follow the schedule rows and footer whatever the frequency, so tests append them to
// the rows they expect.
const QStringList notifications{"Notifications", "Daily, how many CLIs have updates", "When a CLI is updated"};

TEST(UpdateSettings, RowsAndFooterFollowTheFrequency)
{
    useLocale("en_US");
    const QString last = "Last run Jan 3, 2027, 9:30\u202fPM: 0 updated, 0 failed.";
    const QString wakes = ". Vantik has to be open. If your computer is asleep, it runs when it wakes.";
    const struct {
        Frequency frequency;
        QStringList rows;
    } cases[] = {
        // Never: no footer, even with a last run.
        {Frequency::never, {"Update everything automatically"}},
        {Frequency::daily,
         {"Update everything automatically", "Time", "Next: Tuesday, January 5, 2027 at 3:00\u202fAM" + wakes, last}},
        {Frequency::weekly,
         {"Update everything automatically", "Day of the week", "Time",
          "Next: Friday, January 8, 2027 at 3:00\u202fAM" + wakes, last}},
        {Frequency::monthly,
         {"Update everything automatically", "Day of the month", "Time",
          "Next: Wednesday, January 20, 2027 at 3:00\u202fAM" + wakes, last}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frequency.rawValue().toStdString());
        SettingsRig rig;
        // All four cases store the same time, weekday and day; the frequency decides which of them
        // count. Weekday 6 is Friday, as Sunday is 1, giving January 8; day 20 gives January 20.
        store(rig, Schedule{.frequency = c.frequency, .hour = 3, .minute = 0, .weekday = 6, .day = 20},
              AutoUpdate::Outcome{lastRun, 0, 0});
        rig.make();
        QWidget *updates = rig.page(SettingsTab::updates);
        EXPECT_EQ(SettingsRig::texts(updates), c.rows + notifications);
        // The enum's number picks the label, so never, daily, weekly and monthly have to stay 0 to
        // 3 in this order.
        EXPECT_EQ(SettingsRig::find<QComboBox>(updates, "Update everything automatically")->currentText(),
                  QStringList({"Never", "Every day", "Every week", "Every month"})[int(c.frequency.value())]);
        auto *time = SettingsRig::find<QTimeEdit>(updates, "Time");
        EXPECT_EQ(time->time(), QTime(3, 0));
        // A schedule holds hour and minute only, so the field must not offer seconds.
        EXPECT_FALSE(time->displayFormat().contains('s'));
    }
}

TEST(UpdateSettings, ARunningUpdateSaysSoAndKeepsTheLastRun)
{
    useLocale("en_US");
    SettingsRig rig;
    store(rig, Schedule{.frequency = Frequency::daily}, AutoUpdate::Outcome{lastRun, 0, 0});
    // Holds the run open until finish(), so that the page can be read while the update is under
    // way.
    rig.updateAllGate = std::make_shared<Completion>();
    rig.make();
    QWidget *updates = rig.page(SettingsTab::updates);
    // Three days on is January 7 at noon, later than the first daily run whatever its hour, so a
    // run is due.
    auto run = rig.autoUpdate->runIfDue(since.addDays(3));
    ASSERT_TRUE(rig.autoUpdate->isRunning());
    // Texts 0 and 1 are the frequency and the time; text 2 is the line that otherwise begins with
    // "Next:", and text 3 is the last run.
    EXPECT_EQ(SettingsRig::texts(updates).mid(2, 2),
              (QStringList{"Updating now…", "Last run Jan 3, 2027, 9:30\u202fPM: 0 updated, 0 failed."}));
    rig.updateAllGate->finish();
    ::Test::run(std::move(run));
    // The stored outcome was 0 and 0, so a last-run line that had not been refreshed would fail
    // the count below.
    const QStringList after = SettingsRig::texts(updates);
    EXPECT_TRUE(after[2].startsWith("Next: ")) << after[2].toStdString();
    EXPECT_TRUE(after[3].endsWith(": 2 updated, 1 failed.")) << after[3].toStdString();
}

// Only the order of the rows depends on the locale. The stored number does not: 1 is Sunday and 7
// is Saturday everywhere.
TEST(UpdateSettings, WeekdaysStartAtTheLocalesFirstDayAndKeepSundayAsOne)
{
    const struct {
        const char *locale;
        QStringList names;
        QList<int> values;
    } cases[] = {
        {"de_DE",
         {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"},
         {2, 3, 4, 5, 6, 7, 1}},
        {"en_US",
         {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
         {1, 2, 3, 4, 5, 6, 7}},
        // The same language, another country's week.
        {"en_GB",
         {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"},
         {2, 3, 4, 5, 6, 7, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.locale);
        useLocale(c.locale);
        SettingsRig rig;
        store(rig, Schedule{.frequency = Frequency::weekly, .weekday = 4});
        rig.make();
        auto *weekday = SettingsRig::find<QComboBox>(rig.page(SettingsTab::updates), "Day of the week");
        ASSERT_NE(weekday, nullptr);
        EXPECT_EQ(items(weekday), c.names);
        QList<int> values;
        for (int i = 0; i < weekday->count(); ++i)
            values.append(weekday->itemData(i).toInt());
        EXPECT_EQ(values, c.values);
        // Weekday 4 is Wednesday: row 2 in a week that starts on Monday, row 3 in one that starts
        // on Sunday.
        EXPECT_EQ(weekday->currentText(), c.names[c.values.indexOf(4)]);

        // Sunday is the last row for de_DE and en_GB but the first for en_US. Each must store 1,
        // which a value derived from the row number would miss.
        pick(weekday, c.names[c.values.indexOf(1)]);
        EXPECT_EQ(rig.autoUpdate->schedule().weekday, 1);
    }
}

// Every month has a 28th, so any day offered here exists in each month.
TEST(UpdateSettings, DaysOfTheMonthAreOneToTwentyEightInTheLocalesDigits)
{
    for (const char *name : {"en_US", "ar_EG"}) {
        SCOPED_TRACE(name);
        useLocale(name);
        SettingsRig rig;
        store(rig, Schedule{.frequency = Frequency::monthly, .day = 28});
        rig.make();
        auto *day = SettingsRig::find<QComboBox>(rig.page(SettingsTab::updates), "Day of the month");
        ASSERT_EQ(day->count(), 28);
        const QLocale locale(name);
        for (int i = 0; i < 28; ++i) {
            // The text follows the locale's digits while the item data stays a plain number, which
            // is what gets stored.
            EXPECT_EQ(day->itemText(i), locale.toString(i + 1));
            EXPECT_EQ(day->itemData(i).toInt(), i + 1);
        }
        EXPECT_EQ(day->currentIndex(), 27);
    }
    // Proves that this locale really has digits of its own; otherwise the loop above would compare
    // Western digits with themselves.
    EXPECT_EQ(QLocale("ar_EG").toString(28), "٢٨");
}

TEST(UpdateSettings, EveryEditWritesOneWholeScheduleKeepingTheOtherFields)
{
    useLocale("en_US");
    SettingsRig rig;
    store(rig, Schedule{.frequency = Frequency::weekly, .hour = 3, .minute = 0, .weekday = 5, .day = 12});
    rig.make();
    QWidget *updates = rig.page(SettingsTab::updates);
    // Attached after make(), so it counts the edits below and nothing from building the page.
    QSignalSpy writes(rig.autoUpdate.get(), &AutoUpdate::scheduleChanged);

    pick(SettingsRig::find<QComboBox>(updates, "Update everything automatically"), "Every month");
    // The fields are frequency, hour, minute, weekday and day. Weekday 5 survives although a
    // monthly schedule does not use it.
    EXPECT_EQ(rig.autoUpdate->schedule(), (Schedule{Frequency::monthly, 3, 0, 5, 12}));
    pick(SettingsRig::find<QComboBox>(updates, "Day of the month"), "20");
    EXPECT_EQ(rig.autoUpdate->schedule(), (Schedule{Frequency::monthly, 3, 0, 5, 20}));
    // Setting the time emits the change signal by itself, unlike the combo boxes. The 30 seconds
    // are dropped, leaving 7:45.
    SettingsRig::find<QTimeEdit>(updates, "Time")->setTime(QTime(7, 45, 30));
    EXPECT_EQ(rig.autoUpdate->schedule(), (Schedule{Frequency::monthly, 7, 45, 5, 20}));
    EXPECT_EQ(writes.count(), 3);
    EXPECT_EQ(rig.defaults.data("autoUpdateSchedule"), rig.autoUpdate->schedule().toJson());

    // The page follows a schedule changed elsewhere without writing it back.
    rig.autoUpdate->setSchedule(Schedule{Frequency::never, 7, 45, 5, 20});
    // The fourth write is setSchedule() itself; a fifth would mean the page took its own refresh
    // for an edit.
    EXPECT_EQ(writes.count(), 4);
    EXPECT_EQ(SettingsRig::texts(updates), QStringList{"Update everything automatically"} + notifications);
}

// A schedule that cannot be stored is not taken: the page and its "Next:"
// line show the stored one, with the cause where the change was made.
TEST(UpdateSettings, AScheduleThatCannotBeStoredStaysAsStoredAndSaysWhy)
{
    useLocale("en_US");
    SettingsRig rig;
    const Schedule weekly{.frequency = Frequency::weekly, .hour = 3, .minute = 0, .weekday = 5, .day = 12};
    store(rig, weekly);
    rig.make();
    QWidget *updates = rig.page(SettingsTab::updates);
    const QStringList before = SettingsRig::texts(updates);
    auto *frequency = SettingsRig::find<QComboBox>(updates, "Update everything automatically");
    ::Test::UnwritableFolder unwritable(rig.home.at(".config"));

    pick(frequency, "Every month");
    EXPECT_EQ(rig.autoUpdate->schedule(), weekly);
    // pick() had already moved the box to "Every month", so the page must have put it back.
    EXPECT_EQ(frequency->currentText(), "Every week");
    QStringList expected = before;
    // The message goes right after the "Time" row, ahead of the "Next:" line.
    expected.insert(expected.indexOf("Time") + 1, "Couldn’t change this: " + unwritable.error());
    EXPECT_EQ(SettingsRig::texts(updates), expected);
    SettingsRig::find<QTimeEdit>(updates, "Time")->setTime(QTime(7, 45));
    EXPECT_EQ(SettingsRig::find<QTimeEdit>(updates, "Time")->time(), QTime(3, 0));
    EXPECT_EQ(rig.autoUpdate->schedule(), weekly);
}

TEST(UpdateSettings, AStoredScheduleOutOfRangeShowsAUsablePageAndStaysStored)
{
    useLocale("en_US");
    SettingsRig rig;
    // Hour 99, minute -5, weekday 12 and day 40 are all outside their ranges.
    const Schedule odd{Frequency::weekly, 99, -5, 12, 40};
    store(rig, odd, AutoUpdate::Outcome{lastRun, 1, 0});
    rig.make();
    QWidget *updates = rig.page(SettingsTab::updates);
    auto *weekday = SettingsRig::find<QComboBox>(updates, "Day of the week");
    // No row carries the value 12, so nothing is selected, yet all seven days can still be chosen.
    EXPECT_EQ(weekday->currentIndex(), -1);
    EXPECT_EQ(weekday->count(), 7);
    // No next run can be told; the last run still can.
    EXPECT_EQ(SettingsRig::texts(updates),
              (QStringList{"Update everything automatically", "Day of the week", "Time",
                           "Last run Jan 3, 2027, 9:30\u202fPM: 1 updated, 0 failed."} +
               notifications));
    // Lets pending events run first, so that a delayed write-back of corrected values would show
    // up here.
    SettingsRig::spin();
    EXPECT_EQ(rig.defaults.data("autoUpdateSchedule"), odd.toJson());

    // An edit changes its own field only.
    pick(weekday, "Monday");
    // Monday is stored as 2; the odd hour, minute and day are left as they were.
    EXPECT_EQ(rig.autoUpdate->schedule(), (Schedule{Frequency::weekly, 99, -5, 2, 40}));
}

TEST(UpdateSettings, NotificationSwitchesShowWhatTheNotifierHolds)
{
    SettingsRig rig;
    rig.grant = false;
    rig.make();
    QWidget *updates = rig.page(SettingsTab::updates);
    auto *daily = SettingsRig::find<QCheckBox>(updates, "Daily, how many CLIs have updates");
    auto *updated = SettingsRig::find<QCheckBox>(updates, "When a CLI is updated");
    EXPECT_FALSE(SettingsRig::texts(updates).contains("Allow notifications for Vantik in your desktop’s settings."));

    // Refused: the switch stays off and the permission row appears.
    daily->click();
    // click() checks the box at once; the refusal that unchecks it is handled while events run.
    SettingsRig::spin();
    EXPECT_FALSE(daily->isChecked());
    EXPECT_TRUE(rig.notifier->isDenied());
    // Four texts come first, the frequency row and the three notification texts, so the permission
    // row starts at index 4.
    EXPECT_EQ(SettingsRig::texts(updates).mid(4),
              (QStringList{"Allow notifications for Vantik in your desktop’s settings.", "Open Notification Settings"}));
    SettingsRig::find<QPushButton>(updates, "Open Notification Settings")->click();
    EXPECT_EQ(rig.started, (QList<QStringList>{{"/usr/bin/gnome-control-center", "notifications"}}));

    // Allowed: on, and the row goes away.
    rig.grant = true;
    updated->click();
    SettingsRig::spin();
    EXPECT_TRUE(updated->isChecked());
    // The later grant applies to the switch just clicked; the one refused earlier does not turn
    // itself on.
    EXPECT_FALSE(daily->isChecked());
    EXPECT_EQ(rig.notifier->enabled(), QList<Notifier::Kind>{Notifier::Kind::updated});
    EXPECT_FALSE(SettingsRig::texts(updates).contains("Allow notifications for Vantik in your desktop’s settings."));
    updated->click();
    SettingsRig::spin();
    EXPECT_FALSE(updated->isChecked());
    EXPECT_TRUE(rig.notifier->enabled().isEmpty());
}

TEST(UpdateSettings, WithoutKnownNotificationSettingsThePermissionRowHasNoButton)
{
    SettingsRig rig;
    rig.grant = false;
    // With no known way to open the desktop's settings, the row keeps its text but has no button.
    rig.notificationSettings.reset();
    rig.make();
    QWidget *updates = rig.page(SettingsTab::updates);
    SettingsRig::find<QCheckBox>(updates, "When a CLI is updated")->click();
    SettingsRig::spin();
    EXPECT_EQ(SettingsRig::texts(updates).mid(4), QStringList{"Allow notifications for Vantik in your desktop’s settings."});
}

} // namespace

namespace {

// The field and the footer must agree in each locale. 15:05 tells the styles apart: a 12-hour
// clock writes 3:05 with a PM mark, a 24-hour clock 15:05.
TEST(UpdateSettings, TheTimeFieldWritesTimesAsTheFooterDoes)
{
    for (const char *name : {"C", "en_US", "de_DE", "en_GB"}) {
        SCOPED_TRACE(name);
        useLocale(name);
        SettingsRig rig;
        store(rig, Schedule{.frequency = Frequency::daily, .hour = 15, .minute = 5, .weekday = 1, .day = 1});
        rig.make();
        auto *time = SettingsRig::find<QTimeEdit>(rig.page(SettingsTab::updates), "Time");
        ASSERT_TRUE(time);
        EXPECT_EQ(time->text(), DateText::shortTime(QDateTime(QDate::currentDate(), QTime(15, 5))));
    }
    // Keeps the loop's last locale, en_GB, from reaching tests that run later in this process.
    useLocale("en_US");
}

} // namespace
