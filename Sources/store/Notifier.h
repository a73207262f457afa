#pragma once

#include "platform/SystemNotifications.h"
#include "store/UpdatedTool.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <QCoroTask>

#include <functional>
#include <optional>

class Defaults;

// What the notifier asks the desktop, with the production defaults.
struct NotifierEffects {
    // Whether notifications may be shown.
    std::function<QCoro::Task<bool>()> authorize = &SystemNotifications::authorize;
    // Shows one notification; the application gives one with its picture.
    std::function<void(const QString &title, const QString &body)> post =
        [](const QString &title, const QString &body) { SystemNotifications::post(title, body); };
};

// The switchboard of the two notifications: tools updated, and the daily
// reminder of available updates.
class Notifier : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<Notifier::Kind> enabled READ enabled NOTIFY enabledChanged)
    Q_PROPERTY(bool isDenied READ isDenied NOTIFY isDeniedChanged)

public:
    class Kind {
    public:
        enum Case { daily, updated };

        constexpr Kind(Case value) : m_case(value) {}

        static const QList<Kind> &allCases();
        static std::optional<Kind> fromRawValue(const QString &text);

        constexpr Case value() const { return m_case; }
        constexpr operator Case() const { return m_case; }
        // The defaults key of the switch.
        QString rawValue() const;

        friend constexpr bool operator==(Kind a, Kind b) { return a.m_case == b.m_case; }
        friend constexpr bool operator==(Kind a, Case b) { return a.m_case == b; }

    private:
        Case m_case;
    };

    using Effects = NotifierEffects;

    explicit Notifier(Defaults &defaults, Effects effects = {}, QObject *parent = nullptr);

    // The kinds switched on, daily before updated.
    const QList<Kind> &enabled() const { return m_enabled; }
    bool isEnabled(Kind kind) const { return m_enabled.contains(kind); }
    // The last permission request was refused.
    bool isDenied() const { return m_isDenied; }

    // Switching on asks for permission every time; switching off never does.
    // A change that cannot be stored changes nothing and gives the cause.
    QCoro::Task<std::optional<QString>> set(Kind kind, bool on);
    // Tells about successful updates.
    void announce(const QList<UpdatedTool> &updated);
    // At most one reminder per calendar day, not before 09:00.
    void remindDaily(qint64 updateCount, const QDateTime &now, const QTimeZone &calendar);

    // Items joined as an "and" list of the current locale.
    static QString conjunction(const QStringList &items);

signals:
    void enabledChanged();
    void isDeniedChanged();

private:
    void setDenied(bool denied);

    QList<Kind> m_enabled;
    bool m_isDenied = false;
    Defaults &m_defaults;
    Effects m_effects;
};
