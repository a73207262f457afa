/*
 * Connects the Updates page to the update schedule and the notifier. The schedule rows read and
 * write through two callbacks, while the footer and the notification switches are redrawn from
 * their models whenever those signal a change. A flipped switch is put back at once and handed to
 * the notifier in a coroutine; its new state appears only when the notifier reports it.
 */
#include "app/settings/UpdateSettings.h"

#include "app/DateText.h"
#include "app/settings/ScheduleFields.h"
#include "platform/Localized.h"
#include "store/AutoUpdate.h"

#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

UpdateSettings::UpdateSettings(AutoUpdate &autoUpdate, Notifier &notifier,
                               std::function<void()> openNotificationSettings, QWidget *parent)
    : SettingsForm(parent), m_autoUpdate(autoUpdate), m_notifier(notifier)
{
    SettingsSection *schedule = addSection();
    // Both callbacks hold a reference to autoUpdate, so it has to outlive this page.
    m_fields = new ScheduleFields([&autoUpdate] { return autoUpdate.schedule(); },
                                  [&autoUpdate](const Schedule &value) { return autoUpdate.setSchedule(value); },
                                  *schedule, this);
    m_footer = new QWidget;
    auto *lines = new QVBoxLayout(m_footer);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    m_next = secondaryLabel();
    m_lastRun = secondaryLabel();
    lines->addWidget(m_next);
    lines->addWidget(m_lastRun);
    schedule->setFooter(m_footer);

    SettingsSection *notifications = addSection(localized("Notifications"));
    notifications->addRow(notificationToggle("Daily, how many CLIs have updates", Notifier::Kind::daily));
    notifications->addRow(notificationToggle("When a CLI is updated", Notifier::Kind::updated));
    m_notificationFailure = failureLabel();
    m_notificationFailure->hide();
    notifications->addRow(m_notificationFailure);
    auto *permission = new QLabel(localized("Allow notifications for Vantik in your desktop’s settings."));
    permission->setWordWrap(true);
    auto *open = new QPushButton(localized("Open Notification Settings"));
    // The button is hidden when there is nothing to open, while the text beside it still tells the
    // user where to look.
    open->setVisible(bool(openNotificationSettings));
    if (openNotificationSettings)
        connect(open, &QPushButton::clicked, this, std::move(openNotificationSettings));
    m_permissionRow = notifications->addRow(permission, open);

    // A new schedule changes both the fields and the next date, whereas the signals connected
    // below concern only the footer.
    connect(&autoUpdate, &AutoUpdate::scheduleChanged, this, [this] {
        m_fields->refresh();
        refreshFooter();
    });
    for (auto signal : {&AutoUpdate::isRunningChanged, &AutoUpdate::sinceChanged, &AutoUpdate::lastRunChanged})
        connect(&autoUpdate, signal, this, &UpdateSettings::refreshFooter);
    for (auto signal : {&Notifier::enabledChanged, &Notifier::isDeniedChanged})
        connect(&notifier, signal, this, &UpdateSettings::refreshNotifications);
    refreshFooter();
    refreshNotifications();
}

QCheckBox *UpdateSettings::notificationToggle(const char *title, Notifier::Kind kind)
{
    auto *toggle = new QCheckBox(localized(title));
    // Remembers which kind belongs to the switch, so refreshNotifications() can set them all in
    // one loop.
    m_toggles.append({toggle, kind});
    SettingsForm::onToggled(toggle, this, [this, kind](bool on) {
        // The switch shows what the notifier holds once it has answered.
        refreshNotifications();
        change(kind, on);
    });
    return toggle;
}

QCoro::Task<> UpdateSettings::change(Notifier::Kind kind, bool on)
{
    // The page may be deleted while the notifier is still answering. The guarded pointer turns
    // null then, and no member is touched after the wait.
    QPointer<UpdateSettings> self(this);
    const std::optional<QString> failure = co_await m_notifier.set(kind, on);
    if (self)
        showFailure(m_notificationFailure, failure);
}

void UpdateSettings::refreshNotifications()
{
    // show() blocks the switch's signals, so this can be called from within the toggle handler
    // without starting another change.
    for (const auto &[toggle, kind] : m_toggles)
        SettingsForm::show(toggle, m_notifier.isEnabled(kind));
    m_permissionRow->setVisible(m_notifier.isDenied());
}

void UpdateSettings::refreshFooter()
{
    const Schedule &schedule = m_autoUpdate.schedule();
    // With the frequency set to never the whole footer goes, including the result of the last run.
    m_footer->setVisible(schedule.frequency != Schedule::Frequency::never);

    std::optional<QString> next;
    // A run in progress takes precedence over the next date. If nothing is running and the
    // schedule gives no date, `next` stays empty and its line is hidden.
    if (m_autoUpdate.isRunning())
        next = localized("Updating now…");
    else if (const auto date = schedule.next(m_autoUpdate.since(), QTimeZone::systemTimeZone()))
        next = localized("Next: %1. Vantik has to be open. If your computer is asleep, it runs when it wakes.")
                   .arg(DateText::completeDateShortTime(*date));
    m_next->setVisible(next.has_value());
    m_next->setText(next.value_or(QString()));

    const auto &lastRun = m_autoUpdate.lastRun();
    m_lastRun->setVisible(lastRun.has_value());
    // The three values go into one arg() call, which fills all places in a single pass, so text
    // inserted for one can't be taken for another's placeholder. QLocale writes the counts in the
    // user's format, such as 1,234 in US English.
    if (lastRun)
        m_lastRun->setText(localized("Last run %1: %2 updated, %3 failed.")
                               .arg(DateText::abbreviatedDateShortTime(lastRun->date), QLocale().toString(lastRun->updated),
                                    QLocale().toString(lastRun->failed)));
}
