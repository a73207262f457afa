#pragma once

#include "platform/NetworkMonitor.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class Defaults;

// When the automatic update runs.
struct Schedule {
    class Frequency {
    public:
        enum Case { never, daily, weekly, monthly };

        constexpr Frequency(Case value) : m_case(value) {}

        static const QList<Frequency> &allCases();
        static std::optional<Frequency> fromRawValue(const QString &text);

        constexpr Case value() const { return m_case; }
        constexpr operator Case() const { return m_case; }
        QString rawValue() const;

        friend constexpr bool operator==(Frequency a, Frequency b) { return a.m_case == b.m_case; }
        friend constexpr bool operator==(Frequency a, Case b) { return a.m_case == b; }

    private:
        Case m_case;
    };

    Frequency frequency = Frequency::never;
    int hour = 3;
    int minute = 0;
    int weekday = 2; // 1 = Sunday, 2 = Monday, ..., 7 = Saturday
    int day = 1; // day of the month

    friend bool operator==(const Schedule &, const Schedule &) = default;

    // The first run strictly after `after`, in the calendar of the given time
    // zone, or none for `never`. A time that a daylight-saving change skips
    // becomes the first existing time after the gap; a time that occurs twice
    // is taken at its first occurrence.
    std::optional<QDateTime> next(const QDateTime &after, const QTimeZone &calendar) const;

    QByteArray toJson() const;
    // None unless all five keys are present with the right types.
    static std::optional<Schedule> fromJson(const QByteArray &json);
};

// What the automatic update asks outside itself, with the production defaults.
struct AutoUpdateEffects {
    std::function<bool()> networkAvailable = &NetworkMonitor::isSatisfied;
};

// Runs the update of everything on the user's schedule.
class AutoUpdate : public QObject {
    Q_OBJECT
    Q_PROPERTY(Schedule schedule READ schedule NOTIFY scheduleChanged)
    Q_PROPERTY(std::optional<AutoUpdate::Outcome> lastRun READ lastRun NOTIFY lastRunChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QDateTime since READ since NOTIFY sinceChanged)

public:
    // The result of one update-all run.
    struct Outcome {
        QDateTime date; // when the run finished
        int updated = 0;
        int failed = 0;

        friend bool operator==(const Outcome &, const Outcome &) = default;

        // "date" is seconds since 1 January 2001 00:00:00 UTC; an absent
        // outcome is the JSON value null.
        static QByteArray toJson(const std::optional<Outcome> &outcome);
        static std::optional<Outcome> fromJson(const QByteArray &json);
    };

    using Effects = AutoUpdateEffects;
    using UpdateAll = std::function<QCoro::Task<Outcome>()>;

    AutoUpdate(Defaults &defaults, UpdateAll updateAll, Effects effects = {}, QObject *parent = nullptr);

    const Schedule &schedule() const { return m_schedule; }
    // A different schedule moves `since` to now; an equal one changes nothing.
    // One that cannot be stored changes nothing either and gives the cause.
    std::optional<QString> setSchedule(const Schedule &schedule);
    const std::optional<Outcome> &lastRun() const { return m_lastRun; }
    bool isRunning() const { return m_isRunning; }
    const QDateTime &since() const { return m_since; }

    // Checks every `interval` and runs when due and the network is
    // available, until `stop` is requested or the object is gone.
    QCoro::Task<> runOnSchedule(std::stop_token stop = {}, std::chrono::milliseconds interval = std::chrono::seconds(30));
    // Runs the update of everything when the schedule's next occurrence
    // after `since` is not later than `now`.
    QCoro::Task<> runIfDue(QDateTime now);

signals:
    void scheduleChanged();
    void lastRunChanged();
    void isRunningChanged();
    void sinceChanged();

private:
    void setLastRun(const std::optional<Outcome> &outcome);
    void setRunning(bool running);
    void setSince(const QDateTime &since);

    Schedule m_schedule;
    std::optional<Outcome> m_lastRun;
    bool m_isRunning = false;
    QDateTime m_since;
    Defaults &m_defaults;
    UpdateAll m_updateAll;
    Effects m_effects;
};
