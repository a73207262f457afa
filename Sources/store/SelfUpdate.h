#pragma once

#include "platform/NetworkMonitor.h"
#include "store/AppInstaller.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>

class Defaults;

// What the self-update does outside itself, with the production defaults.
struct SelfUpdateEffects {
    std::function<QCoro::Task<AppInstaller::Release>()> fetch = [] { return AppInstaller::latestRelease(); };
    std::function<QCoro::Task<QString>(QString version)> prepare = [](QString version) {
        return AppInstaller::prepare(std::move(version));
    };
    std::function<QCoro::Task<>(QString copy)> relaunch = [](QString copy) {
        return AppInstaller::replaceAndRelaunch(std::move(copy));
    };
    // Called when an installation ends without installing its prepared copy.
    std::function<void(QString copy)> discard = [](QString copy) { AppInstaller::discard(copy); };
    // A window of the application is on screen (the graphical application
    // gives its own test).
    std::function<bool()> hasOpenWindow = [] { return false; };
    std::function<bool()> networkAvailable = &NetworkMonitor::isSatisfied;
};

// Keeps the application itself up to date: reads the update feed, prepares
// a newer copy and swaps it in at a quiet moment.
class SelfUpdate : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<QString> available READ available NOTIFY availableChanged)
    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(std::optional<QString> failure READ failure NOTIFY failureChanged)
    Q_PROPERTY(bool isRequested READ isRequested WRITE setRequested NOTIFY isRequestedChanged)
    Q_PROPERTY(bool isAutomatic READ isAutomatic NOTIFY isAutomaticChanged)
    Q_PROPERTY(bool isSupported READ isSupported CONSTANT)

public:
    enum class Phase { idle, downloading, waiting };
    Q_ENUM(Phase)

    using Effects = SelfUpdateEffects;
    using Test = std::function<bool()>;

    SelfUpdate(QString current, QString system, bool isSupported, Defaults &defaults, Test isBusy,
               std::chrono::milliseconds pause = std::chrono::seconds(5), Effects effects = {},
               QObject *parent = nullptr);

    const std::optional<QString> &available() const { return m_available; }
    Phase phase() const { return m_phase; }
    const std::optional<QString> &failure() const { return m_failure; }
    bool isRequested() const { return m_isRequested; }
    void setRequested(bool requested);
    bool isAutomatic() const { return m_isAutomatic; }
    // Persists the value; true also starts an installation (every time).
    // One that cannot be stored changes nothing and gives the cause.
    std::optional<QString> setAutomatic(bool automatic);
    bool isSupported() const { return m_isSupported; }
    const QString &current() const { return m_current; }
    const QString &system() const { return m_system; }

    // Checks the feed every `interval` while the network is available and
    // six hours have passed since the last check, until `stop` is
    // requested or the object is gone.
    QCoro::Task<> runPeriodically(std::stop_token stop = {},
                                  std::chrono::milliseconds interval = std::chrono::seconds(30));
    QCoro::Task<> check();
    QCoro::Task<> install();

signals:
    void availableChanged();
    void phaseChanged();
    void failureChanged();
    void isRequestedChanged();
    void isAutomaticChanged();

private:
    void setAvailable(const std::optional<QString> &available);
    void setPhase(Phase phase);
    void setFailure(const std::optional<QString> &failure);

    std::optional<QString> m_available;
    Phase m_phase = Phase::idle;
    std::optional<QString> m_failure;
    bool m_isRequested = false;
    bool m_isAutomatic = true;
    bool m_isSupported;
    QString m_current;
    QString m_system;
    Defaults &m_defaults;
    Effects m_effects;
    Test m_isBusy;
    std::chrono::milliseconds m_pause;
};
