#pragma once

#include "app/settings/SettingsForm.h"
#include "store/Notifier.h"

#include <functional>

class AutoUpdate;
class QCheckBox;
class QLabel;
class ScheduleFields;

// The Updates page: the schedule of automatic updates, when they run, and
// the two notifications.
class UpdateSettings : public SettingsForm {
    Q_OBJECT

public:
    // `openNotificationSettings` is empty when the desktop has no known
    // notification settings to open.
    UpdateSettings(AutoUpdate &autoUpdate, Notifier &notifier, std::function<void()> openNotificationSettings,
                   QWidget *parent = nullptr);

private:
    QCheckBox *notificationToggle(const char *title, Notifier::Kind kind);
    QCoro::Task<> change(Notifier::Kind kind, bool on);
    void refreshFooter();
    void refreshNotifications();

    AutoUpdate &m_autoUpdate;
    Notifier &m_notifier;
    ScheduleFields *m_fields;
    QWidget *m_footer;
    QLabel *m_next;
    QLabel *m_lastRun;
    QList<std::pair<QCheckBox *, Notifier::Kind>> m_toggles;
    QWidget *m_permissionRow;
    QLabel *m_notificationFailure;
};
