/*
 * Holds the tools of each source in memory and changes them through two paths: loads, which list a
 * source and then look up newer versions, and a queue that runs updates and removals one after
 * another. State is replaced through small setters that emit a signal only when something really
 * changed. Coroutines suspend in the middle of both paths, so per-source and per-queue generation
 * numbers tell a resumed one whether its work still counts. Loads and actions both open a usage
 * window, so that file accesses they cause are not taken for the user's. A finished action reloads
 * its source before its result is judged.
 */
#include "store/Store.h"

#include <QPointer>

#include "platform/Localized.h"

#include "platform/Defaults.h"
#include "platform/Error.h"
#include "platform/Pause.h"
#include "store/FavoritesLink.h"
#include "store/Usage.h"

#include <QCoreApplication>

#include <QCoroSignal>
#include <QCoroTimer>

#include <algorithm>
#include <chrono>

namespace {


// Holds a counter or a window raised for the length of a scope, so an early
// return or an error can never leave it raised.
template <typename Raise, typename Lower>
class Raised {
public:
    // The object lives in the coroutine frame when used in a coroutine, so the raised state spans
    // every co_await up to the end of the scope.
    Raised(Raise raise, Lower lower) : m_lower(std::move(lower)) { raise(); }
    ~Raised() { m_lower(); }
    Raised(const Raised &) = delete;
    Raised &operator=(const Raised &) = delete;

private:
    Lower m_lower;
};

QString errorText(const std::exception &error)
{
    if (auto *known = dynamic_cast<const Error *>(&error))
        return known->message();
    return QString::fromUtf8(error.what());
}

// QSet iterates in no fixed order, so names are sorted before they are stored and the same set
// gives the same stored list.
QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

void Completion::finish()
{
    if (m_done)
        return;
    // Set before the signal is queued, so a wait() that begins between finish() and the signal
    // returns at once instead of waiting for it.
    m_done = true;
    // Waiters resume from the event loop, not inside whoever finished.
    QMetaObject::invokeMethod(this, &Completion::finished, Qt::QueuedConnection);
}

QCoro::Task<> Completion::wait()
{
    if (!m_done)
        co_await qCoro(this, &Completion::finished);
}

Store::Store(Defaults &defaults, Effects effects, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_effects(std::move(effects))
{
    m_usage = std::make_unique<Usage>(m_defaults, WorkLock(m_effects.lockPath));
    m_favoritesLink = std::make_unique<FavoritesLink>(m_defaults, m_effects.favoritesLink);
    // Names that match no source are skipped here, and the next setVisible() writes the key
    // without them. Favorites are kept as plain ids, whether or not such a tool is listed.
    for (const QString &name : m_defaults.stringArray("hiddenSources").value_or(QStringList{})) {
        if (auto source = Source::fromRawValue(name))
            m_hiddenSources.insert(*source);
    }
    const QStringList favorites = m_defaults.stringArray("favorites").value_or(QStringList{});
    m_favorites = QSet<QString>(favorites.begin(), favorites.end());
}

Store::~Store() = default;

QList<Tool> Store::tools() const
{
    QList<Tool> all;
    for (Source source : Source::allCases()) {
        if (!m_hiddenSources.contains(source))
            all.append(m_toolsBySource.value(source));
    }
    return all;
}

// Counts every visible tool with a newer version, even one without an update command. outdated()
// asks for both, so its list can be shorter than this number.
int Store::updateCount() const
{
    const QList<Tool> all = tools();
    return std::count_if(all.begin(), all.end(), [](const Tool &tool) { return tool.latest.has_value(); });
}

QList<Tool> Store::outdated() const
{
    QList<Tool> list;
    for (const Tool &tool : tools()) {
        if (tool.latest && tool.update)
            list.append(tool);
    }
    return list;
}

// A source is known if it is hidden, has a problem or has tools. A visible source that listed
// nothing without an error is left out.
QList<Source> Store::knownSources() const
{
    QList<Source> known;
    for (Source source : Source::allCases()) {
        if (m_hiddenSources.contains(source) || m_problems.contains(source)
            || !m_toolsBySource.value(source).isEmpty())
            known.append(source);
    }
    return known;
}

std::optional<QString> Store::publicFavorites() const
{
    // Until a refresh has ended, tools() may still lack whole sources. Starred tools of hidden
    // sources are left out too, since tools() skips them.
    if (!m_lastRefresh)
        return std::nullopt;
    QList<Tool> starred;
    for (const Tool &tool : tools()) {
        if (m_favorites.contains(tool.id()))
            starred.append(tool);
    }
    return FavoritesLink::list(starred);
}

void Store::setTools(Source source, QList<Tool> tools)
{
    // An unchanged list emits nothing, so a load whose second pass adds no news signals at most
    // once. The first list of a source is stored and signalled even when it is empty.
    auto it = m_toolsBySource.find(source);
    if (it != m_toolsBySource.end() && *it == tools)
        return;
    m_toolsBySource.insert(source, std::move(tools));
    emit toolsChanged();
}

namespace {

// Sets the entry or, given none, removes it; true when the map changed.
template <typename Key, typename Value>
bool setOrRemove(QHash<Key, Value> &map, const Key &key, std::optional<Value> value)
{
    if (!value)
        return map.remove(key);
    const auto found = map.constFind(key);
    if (found != map.cend() && *found == *value)
        return false;
    map.insert(key, std::move(*value));
    return true;
}

} // namespace

void Store::setProblem(Source source, std::optional<QString> problem)
{
    if (setOrRemove(m_problems, source, std::move(problem)))
        emit problemsChanged();
}

void Store::setActivity(const QString &id, std::optional<Activity> activity)
{
    if (setOrRemove(m_activity, id, std::move(activity)))
        emit activityChanged();
}

void Store::setFailure(const QString &id, std::optional<Failure> failure)
{
    if (setOrRemove(m_failures, id, std::move(failure)))
        emit failuresChanged();
}

void Store::setLoading(int loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

QCoro::Task<> Store::load(Source source)
{
    // Destroyed in reverse order: the usage window closes first, with the tools just stored, and
    // only then does the loading count drop.
    Raised busy([this] { setLoading(m_loading + 1); }, [this] { setLoading(m_loading - 1); });
    Raised window([this] { m_usage->begin(); }, [this] { m_usage->end(tools()); });

    // Each load of a source takes the next number, and after every co_await it goes on only if
    // that number is still the newest. If load 1 is still listing when load 2 starts, load 1 finds
    // 2 on return and leaves without storing its older list.
    const int number = m_generation.value(source, 0) + 1;
    m_generation.insert(source, number);

    QList<Tool> listed;
    try {
        listed = co_await m_effects.list(source);
    } catch (const std::exception &error) {
        // On a failed listing the earlier tools stay and only the problem is set.
        if (m_generation.value(source) == number)
            setProblem(source, errorText(error));
        co_return;
    }
    if (m_generation.value(source) != number)
        co_return;

    // Fresh installed versions show at once; known newest versions stay
    // while the installed version is unchanged.
    QHash<QString, Tool> previous;
    for (const Tool &tool : m_toolsBySource.value(source))
        previous.insert(tool.id(), tool);
    QList<Tool> interim = listed;
    for (Tool &tool : interim) {
        auto it = previous.constFind(tool.id());
        if (it == previous.constEnd())
            continue;
        // With 1.2 installed and 1.3 known, a relisted 1.2 keeps showing 1.3 while the check runs.
        // Once the installed version differs, the old newest version is not carried over.
        if (tool.version == it->version)
            tool.latest = it->latest;
        if (!tool.homepage)
            tool.homepage = it->homepage;
    }
    setTools(source, interim);
    setProblem(source, std::nullopt);

    const Inventory::Updates updates = co_await m_effects.updates(listed);
    if (m_generation.value(source) != number)
        co_return;
    // Starts again from the listing, not from the interim list, so nothing carried over from the
    // earlier load outlives the check. A tool missing from the answer ends up with no newer
    // version.
    QList<Tool> final = listed;
    for (Tool &tool : final) {
        const QString id = tool.id();
        tool.latest = updates.latest.contains(id) ? std::optional(updates.latest.value(id)) : std::nullopt;
        if (!tool.homepage && updates.homepages.contains(id))
            tool.homepage = updates.homepages.value(id);
    }
    setTools(source, final);
    if (updates.failures >= 1)
        setProblem(source, localized("couldn’t check %1 CLIs for updates.").arg(updates.failures));
}

QCoro::Task<> Store::refresh()
{
    // A QCoro task starts running when it is called, so all the sources load side by side and the
    // second loop only waits for them. A source whose listing fails ends its task normally, so the
    // refresh still counts as done.
    std::vector<QCoro::Task<>> loads;
    for (Source source : Source::allCases()) {
        if (!m_hiddenSources.contains(source))
            loads.push_back(load(source));
    }
    for (auto &task : loads)
        co_await task;
    m_lastRefresh = m_effects.now();
    emit lastRefreshChanged();
}

QCoro::Task<> Store::refreshIfStale()
{
    if (m_loading >= 1)
        co_return;
    // The limit is 1,800,000 ms, or 30 minutes: a refresh exactly that old is still fresh, one
    // millisecond more is stale. Any running load, even of a single source, makes this return
    // earlier.
    if (!m_lastRefresh || m_lastRefresh->msecsTo(m_effects.now()) > 1800 * 1000)
        co_await refresh();
}

QCoro::Task<> Store::refreshPeriodically(std::chrono::milliseconds interval)
{
    // The store can be destroyed while this coroutine is suspended, so it is reached through the
    // guarded pointer, which is checked again after each wait.
    QPointer<Store> self(this);
    while (self) {
        co_await self->refresh();
        if (!self)
            break;
        co_await pause(*self, interval);
    }
}

std::optional<QString> Store::setVisible(bool shown, Source source)
{
    QSet<Source> hidden = m_hiddenSources;
    if (shown)
        hidden.remove(source);
    else
        hidden.insert(source);
    QStringList names;
    for (Source each : hidden)
        names.append(each.rawValue());
    // Stored first and changed in memory after, so a failed write leaves both as they were.
    // setFavorite() keeps the same order.
    if (auto error = m_defaults.setStringArray("hiddenSources", sorted(names)))
        return error;
    if (hidden != m_hiddenSources) {
        m_hiddenSources = hidden;
        emit hiddenSourcesChanged();
        emit toolsChanged();
    }
    // refresh() skips hidden sources, so the list of a source shown again may be old or absent.
    if (shown)
        load(source); // not awaited: the list arrives when it arrives
    return std::nullopt;
}

std::optional<QString> Store::setFavorite(bool starred, const Tool &tool)
{
    const QString id = tool.id();
    QSet<QString> favorites = m_favorites;
    if (starred)
        favorites.insert(id);
    else
        favorites.remove(id);
    if (auto error = m_defaults.setStringArray("favorites", sorted(QStringList(favorites.begin(), favorites.end())))) {
        setFailure(id, Failure{localized("Couldn’t change this: %1").arg(*error), std::nullopt});
        return error;
    }
    if (favorites != m_favorites) {
        m_favorites = favorites;
        emit favoritesChanged();
    }
    return std::nullopt;
}

// Queues one action per tool: a tool that already has an activity gets null, and the waiting entry
// set here makes a second call fail that test. Each action receives the completion of the one
// before it, so for A, B, C, B waits on A and C on B. The queue generation is passed by value,
// which lets cancelWaiting() outdate everything queued so far.
std::shared_ptr<Completion> Store::perform(Action action, const Tool &tool)
{
    const QString id = tool.id();
    if (m_activity.contains(id))
        return nullptr;
    setActivity(id, Activity::waiting);
    setFailure(id, std::nullopt);
    auto done = std::make_shared<Completion>();
    std::shared_ptr<Completion> previous = m_queue;
    m_queue = done;
    runAction(action, tool, std::move(previous), m_queueGeneration, done);
    return done;
}

QCoro::Task<> Store::runAction(Action action, Tool tool, std::shared_ptr<Completion> previous, int generation,
                               std::shared_ptr<Completion> done)
{
    // Resolves the completion on every way out, including cancellation and an exception; otherwise
    // the next action and updateAll() would wait forever. Declared first, so it is destroyed last,
    // after the activity is cleared and the usage window closed.
    struct Finish {
        std::shared_ptr<Completion> done;
        ~Finish() { done->finish(); }
    } finish{done};

    // The action starts from the event loop, never inside perform().
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    if (previous)
        co_await previous->wait();
    previous.reset(); // the chain holds only what has not started yet
    // Cancelled while waiting. The activity entry is left alone, because cancelWaiting() has
    // already removed it and the same tool may have been queued anew under that id.
    if (m_queueGeneration != generation)
        co_return;

    const QString id = tool.id();
    setActivity(id, action == Action::update ? Activity::updating : Activity::removing);
    // This window encloses the one load() opens below, so the count goes 1, 2, 1, 0 and the
    // command and the reload are treated as one piece of work.
    Raised window([this] { m_usage->begin(); }, [this, id] {
        setActivity(id, std::nullopt);
        m_usage->end(tools());
    });

    std::optional<Failure> failure = co_await execute(action, tool);
    setFailure(id, failure);
    co_await load(tool.source);

    std::optional<Tool> reloaded;
    for (const Tool &candidate : m_toolsBySource.value(tool.source)) {
        if (candidate.id() == id) {
            reloaded = candidate;
            break;
        }
    }
    // An exit status of 0 does not prove an update: if 2.0 was installed before and the reload
    // still lists 2.0, it becomes a failure. A tool that is no longer listed passes this test and
    // is reported without a new version.
    if (action == Action::update && !failure && reloaded && reloaded->version == tool.version) {
        failure = Failure{localized("The command finished without errors, but the version is still %1.")
                              .arg(tool.version.value_or(QStringLiteral("?"))),
                          tool.update ? std::optional(tool.update->join(' ')) : std::nullopt};
        setFailure(id, failure);
    }
    if (!failure && action == Action::update) {
        UpdatedTool updated{tool.displayName(), tool.version, reloaded ? reloaded->version : std::nullopt};
        if (m_batch)
            m_batch->append(updated);
        else
            onUpdated({updated});
    }
}

QCoro::Task<std::optional<Store::Failure>> Store::runCommand(const QStringList &arguments)
{
    // The joined text serves only for the failure; the command itself runs from the separate
    // arguments.
    const QString command = arguments.join(' ');
    try {
        const ShellResult result = co_await m_effects.run(arguments, m_effects.actionTimeout);
        if (result.status != 0)
            co_return Failure{result.failureText(), command};
    } catch (const std::exception &error) {
        co_return Failure{errorText(error), command};
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Store::Failure>> Store::execute(Action action, const Tool &tool)
{
    if (action == Action::update) {
        // Nothing is run and no failure given here; if the version is the same after the reload,
        // runAction() reports that.
        if (!tool.update)
            co_return std::nullopt;
        co_return co_await runCommand(*tool.update);
    }
    if (auto *command = tool.removal.asCommand())
        co_return co_await runCommand(command->arguments);
    if (auto *trash = tool.removal.asTrash()) {
        try {
            m_effects.trash(trash->location.toLocalFile());
        } catch (const std::exception &error) {
            co_return Failure{errorText(error), std::nullopt};
        }
        co_return std::nullopt;
    }
    // Relies on a removal that is neither a command nor a trash location being the unavailable
    // kind.
    co_return Failure{tool.removal.asUnavailable()->reason, std::nullopt};
}

QCoro::Task<AutoUpdate::Outcome> Store::updateAll(QList<Tool> list)
{
    // A present batch means an updateAll() is running, so a second call returns at once with zero
    // counts instead of mixing its results in.
    if (m_batch)
        co_return AutoUpdate::Outcome{m_effects.now(), 0, 0};
    m_batch = QList<UpdatedTool>{};
    QList<std::pair<QString, std::shared_ptr<Completion>>> kept;
    for (const Tool &tool : list) {
        if (auto task = perform(Action::update, tool))
            kept.append({tool.id(), task});
    }
    for (const auto &[id, task] : kept)
        co_await task->wait();
    // Closed before the callback runs, so later updates report themselves singly again. Updates
    // started on their own during the batch are collected here too.
    const QList<UpdatedTool> collected = *m_batch;
    m_batch.reset();
    onUpdated(collected);
    int failed = 0;
    // perform() cleared older failures, so what is found here came afterwards. With four tools
    // kept, two updated, one failed and one cancelled, the outcome is 2 and 1; the cancelled one
    // is in neither count.
    for (const auto &[id, task] : kept)
        failed += m_failures.contains(id);
    co_return AutoUpdate::Outcome{m_effects.now(), static_cast<int>(collected.size()), failed};
}

void Store::cancelWaiting()
{
    // Waiting actions compare this number when their turn comes and leave without running. The
    // action already running has passed that test and goes on.
    ++m_queueGeneration;
    bool changed = false;
    for (auto it = m_activity.begin(); it != m_activity.end();) {
        if (*it == Activity::waiting) {
            it = m_activity.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    if (changed)
        emit activityChanged();
}

void Store::dismissFailure(const Tool &tool) { setFailure(tool.id(), std::nullopt); }
