/*
 * Turns store signals into the state the panel draws. ToolListModel compares freshly built items
 * with the ones it keeps, VisibleTools filters them by search or tab, and PanelModel derives its
 * summaries from the visible rows and the store. The summaries are recomputed whole and compared
 * with the stored value before a signal goes out, so repeated store signals cost little in the
 * views. The update functions form a chain: store to sections to share; problems stand apart.
 */
#include "app/panel/PanelModel.h"

#include "app/DateText.h"
#include "app/Launch.h"
#include "platform/BuildSettings.h"
#include "platform/Localized.h"
#include "store/FavoritesLink.h"

#include <QCoreApplication>
#include <QLocale>
#include <QUrl>

#include <QCoroTask>

#include <algorithm>

// ---------------------------------------------------------------------------

ToolListModel::ToolListModel(Store &store, QObject *parent) : QAbstractListModel(parent), m_store(store)
{
    connect(&m_store, &Store::toolsChanged, this, &ToolListModel::syncTools);
    for (auto signal : {&Store::activityChanged, &Store::failuresChanged, &Store::favoritesChanged})
        connect(&m_store, signal, this, &ToolListModel::syncStates);
    connect(&m_store.usage(), &Usage::statesChanged, this, &ToolListModel::syncStates);
    // Fills the rows now, so that the filter and the summaries built on this model start with
    // them.
    syncTools();
}

int ToolListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

QVariant ToolListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Tool &tool = m_items[index.row()].tool;
    switch (role) {
    case Qt::DisplayRole:
        return tool.displayName();
    case IdRole:
        return tool.id();
    case SourceRole:
        return tool.source.rawValue();
    default:
        return {};
    }
}

QHash<int, QByteArray> ToolListModel::roleNames() const
{
    return {{Qt::DisplayRole, "name"}, {IdRole, "id"}, {SourceRole, "source"}};
}

// Reads the store afresh and not m_items. A tool without an entry in one of the maps keeps that
// optional empty, which is how "no activity" or "no failure" is told.
ToolItem ToolListModel::itemFor(const Tool &tool) const
{
    ToolItem item{.tool = tool};
    const QString id = tool.id();
    if (const auto found = m_store.activity().constFind(id); found != m_store.activity().constEnd())
        item.activity = *found;
    if (const auto found = m_store.failures().constFind(id); found != m_store.failures().constEnd())
        item.failure = *found;
    item.isFavorite = m_store.favorites().contains(id);
    const auto &states = m_store.usage().states();
    if (const auto found = states.constFind(id); found != states.constEnd())
        item.usage = *found;
    return item;
}

void ToolListModel::syncTools()
{
    const QList<Tool> tools = m_store.tools();
    // Ids are compared by position, so a mere reordering also resets: [a, b] turned into [b, a]
    // differs at the first row.
    bool sameTools = tools.size() == m_items.size();
    for (qsizetype i = 0; sameTools && i < tools.size(); ++i)
        sameTools = tools[i].id() == m_items[i].tool.id();
    if (!sameTools) {
        // Tools came or went: the list starts over, rows are kept by id in the views.
        beginResetModel();
        m_items.clear();
        m_rows.clear();
        m_items.reserve(tools.size());
        for (const Tool &tool : tools) {
            // Inserted before the append, while the size still equals the new item's row: 0 for
            // the first tool.
            m_rows.insert(tool.id(), int(m_items.size()));
            m_items.append(itemFor(tool));
        }
        endResetModel();
        return;
    }
    // Ids and positions are unchanged here, so m_rows stays valid and items can be replaced in
    // place.
    for (qsizetype i = 0; i < tools.size(); ++i) {
        ToolItem next = itemFor(tools[i]);
        // An unchanged item must stay silent: dataChanged makes the filter test the row again and
        // the views redraw it.
        if (next == m_items[i])
            continue;
        m_items[i] = std::move(next);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

// Keeps each row's stored Tool and rereads only what surrounds it; a changed Tool comes in through
// syncTools.
void ToolListModel::syncStates()
{
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        ToolItem next = itemFor(m_items[i].tool);
        if (next == m_items[i])
            continue;
        m_items[i] = std::move(next);
        emit dataChanged(index(int(i)), index(int(i)));
    }
}

// ---------------------------------------------------------------------------

VisibleTools::VisibleTools(ToolListModel &tools, QObject *parent) : QSortFilterProxyModel(parent), m_tools(tools)
{
    setSourceModel(&tools);
    // A tool whose activity or failure changed enters or leaves the Updates tab.
    setDynamicSortFilter(true);
}

void VisibleTools::setTab(Tab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    // During a search the tab has no say in the filter. The new tab is stored all the same and
    // takes effect when the search is emptied, which filters again.
    if (m_search.isEmpty())
        invalidateFilter();
}

void VisibleTools::setSearch(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    // Case-insensitive by the user's locale; no trimming, so spaces count.
    m_needle = QLocale().toLower(text);
    invalidateFilter();
}

// Takes a row of the filtered list, which must exist, and maps it to the source row. The reference
// points into the source model's list, so don't keep it across a store change.
const ToolItem &VisibleTools::item(int row) const { return m_tools.item(mapToSource(index(row, 0)).row()); }

bool VisibleTools::accepts(const ToolItem &item) const
{
    const Tool &tool = item.tool;
    if (!m_search.isEmpty()) {
        // The tab is ignored while searching.
        const QLocale locale;
        return locale.toLower(tool.name).contains(m_needle, Qt::CaseInsensitive)
               || locale.toLower(tool.summary).contains(m_needle, Qt::CaseInsensitive);
    }
    switch (m_tab) {
    case Tab::all:
        return true;
    case Tab::favorites:
        return item.isFavorite;
    case Tab::updates:
        // A failed or running update keeps its tool here.
        return tool.latest || item.activity || item.failure;
    }
    return false;
}

bool VisibleTools::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    return accepts(m_tools.item(sourceRow));
}

// ---------------------------------------------------------------------------

namespace {

// Last uses are asked for first, so they don't wait for the refresh. The store is held by
// reference across the wait and has to outlive the task.
QCoro::Task<> opening(Store &store)
{
    store.usage().update(store.tools());
    co_await store.refreshIfStale();
}

QCoro::Task<> checkAgain(Store &store) { co_await store.refresh(); }

QCoro::Task<> updateAll(Store &store, QList<Tool> tools)
{
    // The outcome is reported by the store's own observers.
    co_await store.updateAll(std::move(tools));
}

// The list is taken by value, so the coroutine owns its copy while it is suspended; a reference
// could dangle once the caller returns.
QCoro::Task<> copyLink(FavoritesLink &link, QString list) { co_await link.copy(std::move(list)); }

// Stores a value only if it differs and tells whether it did, so that callers emit their signal
// just for real changes.
template <typename T>
bool assign(T &field, T value)
{
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

// m_tools is built before this body runs, so its store connections are the older ones. Qt calls
// direct connections in the order they were made: rows are already current when updateStore reads
// them. Connecting the model earlier than its list would derive summaries from old rows.
PanelModel::PanelModel(Store &store, Launch &launch, QObject *parent)
    : QObject(parent), m_store(store), m_launch(launch), m_tools(store), m_visible(m_tools)
{
    for (auto signal : {&Store::toolsChanged, &Store::activityChanged, &Store::failuresChanged,
                        &Store::lastRefreshChanged, &Store::hiddenSourcesChanged, &Store::favoritesChanged,
                        &Store::loadingChanged})
        connect(&m_store, signal, this, &PanelModel::updateStore);
    connect(&m_store, &Store::problemsChanged, this, &PanelModel::updateProblems);
    // Hidden sources affect the problem lines as well as the store summaries, hence the second
    // connection for one signal.
    connect(&m_store, &Store::hiddenSourcesChanged, this, &PanelModel::updateProblems);
    // Rows that come or go make the list anew, once per change of the filter.
    const auto rowsChanged = [this] {
        if (!m_filtering)
            updateSections(true);
    };
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&m_visible, signal, this, rowsChanged);
    connect(&m_visible, &QAbstractItemModel::modelReset, this, rowsChanged);
    connect(&m_visible, &QAbstractItemModel::layoutChanged, this, rowsChanged);
    FavoritesLink &link = m_store.favoritesLink();
    for (auto signal : {&FavoritesLink::isEnabledChanged, &FavoritesLink::phaseChanged,
                        &FavoritesLink::usernameChanged, &FavoritesLink::pageChanged})
        connect(&link, signal, this, &PanelModel::updateShare);
    // The store's earlier signals were missed, so the first state is computed here. updateStore
    // reaches the sections and the share state through its chain; the problems need their own
    // call.
    updateStore();
    updateProblems();
}

void PanelModel::setTab(Tab tab)
{
    if (tab == m_visible.tab())
        return;
    // One filter change can emit several removals and insertions, one for each run of rows. The
    // flag holds them back, so sections are rebuilt once, after tabChanged has gone out.
    m_filtering = true;
    m_visible.setTab(tab);
    m_filtering = false;
    emit tabChanged();
    updateSections(true);
}

void PanelModel::setSearch(const QString &text)
{
    if (text == m_visible.search())
        return;
    m_filtering = true;
    m_visible.setSearch(text);
    m_filtering = false;
    emit searchChanged();
    updateSections(true);
}

QList<Tool> PanelModel::visibleTools() const
{
    QList<Tool> shown;
    shown.reserve(m_visible.rowCount());
    for (int row = 0; row < m_visible.rowCount(); ++row)
        shown.append(m_visible.item(row).tool);
    return shown;
}

// Recomputes all store-based state on any of the connected signals. The counts must be set before
// updateSections runs at the end, because the empty state reads them.
void PanelModel::updateStore()
{
    const QList<Tool> all = m_store.tools();
    const auto &activity = m_store.activity();

    Counts counts{.updates = m_store.updateCount(), .all = int(all.size())};
    for (const Tool &tool : all)
        counts.favorites += m_store.favorites().contains(tool.id());
    if (assign(m_counts, counts))
        emit countsChanged();

    // The status line: the running update, else loading, else the last check.
    QString status;
    for (const Tool &tool : all) {
        // A tool without activity falls back to waiting, which is not updating, so it is passed
        // over. The first updating tool in the store's order names the line.
        if (activity.value(tool.id(), Store::Activity::waiting) == Store::Activity::updating) {
            // Counted over all activity: with one tool updating and three waiting, the line ends
            // in "3 to go".
            const auto waiting = std::count(activity.begin(), activity.end(), Store::Activity::waiting);
            // One arg() call: a name holding "%2" stays as it is.
            status = waiting == 0
                         ? localized("Updating %1").arg(tool.displayName())
                         : localized("Updating %1, %2 to go").arg(tool.displayName(), QString::number(waiting));
            break;
        }
    }
    if (status.isEmpty() && m_store.loading() >= 1)
        status = localized("Checking…");
    else if (status.isEmpty() && m_store.lastRefresh())
        status = localized("Checked at %1").arg(DateText::shortTime(*m_store.lastRefresh()));
    if (assign(m_status, status))
        emit statusChanged();
    if (assign(m_canCheckAgain, m_store.loading() == 0))
        emit canCheckAgainChanged();

    // The main action: stop the queue, or update the pending tools.
    QList<Tool> pending;
    // Tools already queued or running are left out, so the main action can't queue them twice.
    for (const Tool &tool : m_store.outdated()) {
        if (!activity.contains(tool.id()))
            pending.append(tool);
    }
    const bool waiting = std::find(activity.begin(), activity.end(), Store::Activity::waiting) != activity.end();
    // Any waiting tool makes it stop, however many are pending. Otherwise two pending tools give
    // updateAll, while a single one gives no main action.
    const MainAction action = waiting              ? MainAction::stop
                              : pending.size() >= 2 ? MainAction::updateAll
                                                    : MainAction::none;
    // The single | is needed: both assignments have to run. With || a changed action would skip
    // m_pending, and performMainAction would send an old list.
    const bool changed = assign(m_mainAction, action) | assign(m_pending, pending);
    if (changed)
        emit mainActionChanged();
    updateSections();
}

// Groups neighbouring rows of one source: rows from A, A, B give {A, 0, 2} and {B, 2, 1}. This
// relies on the store keeping a source's tools together, since a source that comes back later gets
// a second section.
void PanelModel::updateSections(bool rowsChanged)
{
    QList<Section> sections;
    for (int row = 0; row < m_visible.rowCount(); ++row) {
        const Source source = m_visible.item(row).tool.source;
        if (sections.isEmpty() || sections.last().source != source)
            sections.append(Section{source, row, 0});
        ++sections.last().count;
    }
    // Equal sections can still hold other tools, such as one tool replaced by another of its
    // source, so rowsChanged forces the signal. The assignment stands first so that it runs either
    // way.
    if (assign(m_sections, sections) || rowsChanged)
        emit sectionsChanged();

    // The first matching case wins. A search without a match is reported even while loading, and
    // an empty favorites tab counts as noFavorites only if the store has none at all.
    EmptyState empty = EmptyState::none;
    if (m_visible.rowCount() > 0)
        empty = EmptyState::none;
    else if (!search().isEmpty())
        empty = EmptyState::noMatch;
    else if (tab() == Tab::favorites && m_store.favorites().isEmpty())
        empty = EmptyState::noFavorites;
    else if (m_store.loading() >= 1)
        empty = EmptyState::loading;
    else if (m_counts.all > 0 && tab() != Tab::favorites)
        empty = EmptyState::upToDate;
    else
        empty = EmptyState::noTools;
    if (assign(m_empty, empty))
        emit emptyStateChanged();
    updateShare();
}

void PanelModel::updateProblems()
{
    QList<Problem> problems;
    // Going through the sources and not the map gives the lines a fixed order. The line carries
    // the source's title, the help only the problem itself.
    for (Source source : Source::allCases()) {
        const auto problem = m_store.problems().constFind(source);
        if (m_store.hiddenSources().contains(source) || problem == m_store.problems().constEnd())
            continue;
        problems.append(Problem{source, QStringLiteral("%1: %2").arg(source.title(), *problem), *problem});
    }
    if (assign(m_problems, problems))
        emit problemsChanged();
}

void PanelModel::updateShare()
{
    FavoritesLink &link = m_store.favoritesLink();
    const std::optional<QString> list = m_store.publicFavorites();
    // The outer optional is empty until the first look, the inner one when no favorite is public.
    // The first look therefore only records the list; a later difference drops the link's result,
    // which belonged to the old list.
    if (m_publicList && *m_publicList != list)
        link.clearResult();
    m_publicList = list;

    Share share;
    share.shown = search().isEmpty() && tab() == Tab::favorites && link.isEnabled() && m_visible.rowCount() > 0;
    // While hidden, the state keeps its defaults, so changes of the link's phase compare equal and
    // emit nothing.
    if (share.shown) {
        const auto phase = link.phase();
        share.working = phase == FavoritesLink::Phase::working;
        share.problem = link.problem();
        share.copied = phase == FavoritesLink::Phase::copied;
        share.enabled = list && link.isUsernameValid() && !share.working;
        share.help = list ? localized("Publishes the name and source of these CLIs on %1 and copies the address. "
                                      "The ones without a public page are left out.")
                                .arg(QUrl(BuildSettings::serviceBaseURL()).host())
                          : localized("None of your favorites has a public page.");
    }
    if (assign(m_share, share))
        emit shareChanged();
}

// The member's name hides the coroutine, hence the leading colons. The returned task is dropped;
// it runs on by itself.
void PanelModel::checkAgain() { ::checkAgain(m_store); }

// Acts on the last derived action. The pending list is copied into the coroutine, because
// updateStore replaces m_pending as soon as the updates show up as activity.
void PanelModel::performMainAction()
{
    if (m_mainAction == MainAction::stop)
        m_store.cancelWaiting();
    else if (m_mainAction == MainAction::updateAll)
        updateAll(m_store, m_pending);
}

void PanelModel::copyLink()
{
    // The list is read again at the click, and without a public favorite nothing is sent.
    if (const auto list = m_store.publicFavorites())
        ::copyLink(m_store.favoritesLink(), *list);
}

void PanelModel::opened()
{
    // Ends with the model's store, which outlives the panel.
    opening(m_store);
}

// Resets what should not survive a closing: an open delete confirmation and the welcome banner.
void PanelModel::closed()
{
    m_confirming.set(std::nullopt);
    m_launch.setShowsWelcome(false);
}
