#pragma once

#include "store/AutoUpdate.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QTimeEdit;
class SettingsSection;

// The rows that edit an update schedule: frequency, weekday or day of the
// month, and time. Every edit writes one whole schedule.
class ScheduleFields : public QObject {
    Q_OBJECT

public:
    using Read = std::function<Schedule()>;
    // Gives the cause when the schedule could not be stored.
    using Write = std::function<std::optional<QString>(const Schedule &)>;

    // Adds the rows to `section`, and under them the failure of the last
    // edit; call refresh() when the schedule changes.
    ScheduleFields(Read read, Write write, SettingsSection &section, QObject *parent = nullptr);

    // The time being typed in stays unless `evenWhileTyping`.
    void refresh(bool evenWhileTyping = false);

    // The weekday choices in the locale's order: (name, 1 = Sunday … 7 = Saturday).
    static QList<std::pair<QString, int>> weekdays();

private:
    void edit(const std::function<void(Schedule &)> &change);

    Read m_read;
    Write m_write;
    bool m_refreshing = false;
    QComboBox *m_frequency;
    QComboBox *m_weekday;
    QComboBox *m_day;
    QTimeEdit *m_time;
    QWidget *m_weekdayRow;
    QWidget *m_dayRow;
    QWidget *m_timeRow;
    QLabel *m_failure;
};
