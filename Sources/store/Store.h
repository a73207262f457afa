#pragma once

#include "inventory/Inventory.h"
#include "inventory/Shell.h"
#include "inventory/Tool.h"
#include "store/AutoUpdate.h"
#include "store/FavoritesLink.h"
#include "store/UpdatedTool.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Defaults;
class Usage;

// Something several parties can wait for: resolved once, awaited any number
// of times, before or after.
class Completion : public QObject {
    Q_OBJECT
public:
    bool isDone() const { return m_done; }
    void finish();
    QCoro::Task<> wait();

signals:
    void finished();

private:
    bool m_done = false;
};

// The observable model of the inventory: every source's tools and problems,
// the hidden sources and favourites, and the queue of updates and removals.
class Store : public QObject {
    Q_OBJECT
    Q_PROPERTY(int loading READ loading NOTIFY loadingChanged)

public:
    enum class Action { update, remove };
    enum class Activity { waiting, updating, removing };

    struct Failure {
        QString message;
        std::optional<QString> command;
        bool operator==(const Failure &) const = default;
    };

    // What the store does outside itself; defaultEffects() gives the real ones.
    struct Effects {
        std::function<QCoro::Task<QList<Tool>>(Source)> list;
        std::function<QCoro::Task<Inventory::Updates>(QList<Tool>)> updates;
        std::function<QCoro::Task<ShellResult>(QStringList, double)> run;
        std::function<void(const QString &)> trash;
        std::function<QDateTime()> now;
        // The favorites link's: its service, keychain item and pasteboard
        // (none, as on the command line, copies nothing).
        FavoritesLink::Effects favoritesLink = FavoritesLink::defaultEffects();
        // Where the usage tracker's lock file lives.
        QString lockPath;
        // Seconds an update or removal may take.
        double actionTimeout = 1800;
    };

    explicit Store(Defaults &defaults, Effects effects = defaultEffects(), QObject *parent = nullptr);
    ~Store() override;

    static Effects defaultEffects();

    // State.
    const QHash<Source, QList<Tool>> &toolsBySource() const { return m_toolsBySource; }
    const QHash<Source, QString> &problems() const { return m_problems; }
    const QHash<QString, Activity> &activity() const { return m_activity; }
    const QHash<QString, Failure> &failures() const { return m_failures; }
    const std::optional<QDateTime> &lastRefresh() const { return m_lastRefresh; }
    const QSet<Source> &hiddenSources() const { return m_hiddenSources; }
    const QSet<QString> &favorites() const { return m_favorites; }
    int loading() const { return m_loading; }
    Usage &usage() const { return *m_usage; }
    FavoritesLink &favoritesLink() const { return *m_favoritesLink; }

    // Views, recomputed on every read, in source order.
    QList<Tool> tools() const;
    int updateCount() const;
    QList<Tool> outdated() const;
    QList<Source> knownSources() const;
    // The published list text of the starred tools; none before the first
    // refresh has ended.
    std::optional<QString> publicFavorites() const;

    // Reports successful updates; does nothing until set.
    std::function<void(const QList<UpdatedTool> &)> onUpdated = [](const QList<UpdatedTool> &) {};

    // Refreshing.
    QCoro::Task<> refresh();
    QCoro::Task<> refreshIfStale();
    // Refreshes now and then every `interval`, until the store is gone.
    QCoro::Task<> refreshPeriodically(std::chrono::milliseconds interval = std::chrono::hours(6));

    // A change that cannot be stored changes nothing and gives the cause;
    // a favorite's also shows as the tool's failure.
    std::optional<QString> setVisible(bool shown, Source source);
    std::optional<QString> setFavorite(bool starred, const Tool &tool);

    // The action queue.
    std::shared_ptr<Completion> perform(Action action, const Tool &tool);
    QCoro::Task<AutoUpdate::Outcome> updateAll(QList<Tool> tools);
    void cancelWaiting();
    void dismissFailure(const Tool &tool);

signals:
    void toolsChanged();
    void problemsChanged();
    void activityChanged();
    void failuresChanged();
    void lastRefreshChanged();
    void hiddenSourcesChanged();
    void favoritesChanged();
    void loadingChanged();

private:
    QCoro::Task<> load(Source source);
    QCoro::Task<> runAction(Action action, Tool tool, std::shared_ptr<Completion> previous, int generation,
                            std::shared_ptr<Completion> done);
    QCoro::Task<std::optional<Failure>> execute(Action action, const Tool &tool);
    QCoro::Task<std::optional<Failure>> runCommand(const QStringList &arguments);

    void setTools(Source source, QList<Tool> tools);
    void setProblem(Source source, std::optional<QString> problem);
    void setActivity(const QString &id, std::optional<Activity> activity);
    void setFailure(const QString &id, std::optional<Failure> failure);
    void setLoading(int loading);

    Defaults &m_defaults;
    Effects m_effects;
    QHash<Source, QList<Tool>> m_toolsBySource;
    QHash<Source, QString> m_problems;
    QHash<QString, Activity> m_activity;
    QHash<QString, Failure> m_failures;
    std::optional<QDateTime> m_lastRefresh;
    QSet<Source> m_hiddenSources;
    QSet<QString> m_favorites;
    std::unique_ptr<Usage> m_usage;
    std::unique_ptr<FavoritesLink> m_favoritesLink;
    std::optional<QList<UpdatedTool>> m_batch;
    int m_loading = 0;
    QHash<Source, int> m_generation;
    std::shared_ptr<Completion> m_queue;
    int m_queueGeneration = 0;
};
