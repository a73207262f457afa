#pragma once

#include "app/panel/Confirming.h"
#include "inventory/Tool.h"
#include "store/Store.h"
#include "store/Usage.h"

#include <QAbstractListModel>
#include <QList>
#include <QObject>
#include <QSortFilterProxyModel>

#include <optional>

class Launch;

// What one tool's row shows, besides the row's own hover and focus.
struct ToolItem {
    Tool tool;
    std::optional<Store::Activity> activity;
    std::optional<Store::Failure> failure;
    bool isFavorite = false;
    std::optional<Usage::State> usage;
    bool operator==(const ToolItem &) const = default;
};

// One item per tool the store lists, in its order. A change of one tool's
// activity, failure, star or last use is one dataChanged for that tool.
class ToolListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IdRole = Qt::UserRole + 1, SourceRole };

    explicit ToolListModel(Store &store, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    const ToolItem &item(int row) const { return m_items[row]; }
    // The row of a tool, or -1.
    int row(const QString &id) const { return m_rows.value(id, -1); }
    // The item of a listed tool, or one built from the store for any tool.
    ToolItem itemFor(const Tool &tool) const;

private:
    void syncTools();
    void syncStates();

    Store &m_store;
    QList<ToolItem> m_items;
    QHash<QString, int> m_rows;
};

// The tools the panel lists: every tool matching the search, else the tab's.
class VisibleTools : public QSortFilterProxyModel {
    Q_OBJECT

public:
    enum class Tab { updates, all, favorites };

    explicit VisibleTools(ToolListModel &tools, QObject *parent = nullptr);

    Tab tab() const { return m_tab; }
    void setTab(Tab tab);
    const QString &search() const { return m_search; }
    void setSearch(const QString &text);

    const ToolItem &item(int row) const;
    // Whether a tool is shown by the rules alone.
    bool accepts(const ToolItem &item) const;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    ToolListModel &m_tools;
    Tab m_tab = Tab::updates;
    QString m_search;
    QString m_needle;
};

// Everything the panel shows besides the rows: the tabs' counts, the
// sections, the empty state, the status line, the main action, the problem
// lines and the share button. Views present it and call its actions.
class PanelModel : public QObject {
    Q_OBJECT

public:
    using Tab = VisibleTools::Tab;

    struct Counts {
        int updates = 0;
        int all = 0;
        int favorites = 0;
        bool operator==(const Counts &) const = default;
    };
    // A run of visible rows of one source.
    struct Section {
        Source source;
        int first = 0;
        int count = 0;
        bool operator==(const Section &) const = default;
    };
    enum class EmptyState { none, noMatch, noFavorites, loading, upToDate, noTools };
    enum class MainAction { none, stop, updateAll };
    struct Problem {
        Source source;
        QString text;
        QString help;
        bool operator==(const Problem &) const = default;
    };
    struct Share {
        bool shown = false;
        bool working = false;
        std::optional<QString> problem;
        bool copied = false;
        bool enabled = false;
        QString help;
        bool operator==(const Share &) const = default;
    };

    PanelModel(Store &store, Launch &launch, QObject *parent = nullptr);

    Store &store() const { return m_store; }
    ToolListModel &tools() { return m_tools; }
    VisibleTools &visible() { return m_visible; }
    const VisibleTools &visible() const { return m_visible; }
    Confirming &confirming() { return m_confirming; }

    Tab tab() const { return m_visible.tab(); }
    void setTab(Tab tab);
    const QString &search() const { return m_visible.search(); }
    void setSearch(const QString &text);

    // The visible tools, in the store's order.
    QList<Tool> visibleTools() const;
    const Counts &counts() const { return m_counts; }
    const QList<Section> &sections() const { return m_sections; }
    EmptyState emptyState() const { return m_empty; }
    const QString &status() const { return m_status; }
    MainAction mainAction() const { return m_mainAction; }
    // The outdated tools without any action, as the main action would update them.
    const QList<Tool> &pending() const { return m_pending; }
    bool canCheckAgain() const { return m_canCheckAgain; }
    const QList<Problem> &problems() const { return m_problems; }
    const Share &share() const { return m_share; }

    // Actions.
    void checkAgain();
    void performMainAction();
    void copyLink();
    // The panel came on screen: fresh last uses, then a refresh when stale.
    void opened();
    // The panel's window was hidden.
    void closed();

signals:
    void tabChanged();
    void searchChanged();
    void countsChanged();
    // The visible rows changed (the sections may have stayed the same).
    void sectionsChanged();
    void emptyStateChanged();
    void statusChanged();
    void mainActionChanged();
    void canCheckAgainChanged();
    void problemsChanged();
    void shareChanged();

private:
    void updateStore();
    void updateSections(bool rowsChanged = false);
    void updateProblems();
    void updateShare();

    Store &m_store;
    Launch &m_launch;
    ToolListModel m_tools;
    VisibleTools m_visible;
    Confirming m_confirming;

    Counts m_counts;
    QList<Section> m_sections;
    EmptyState m_empty = EmptyState::none;
    QString m_status;
    MainAction m_mainAction = MainAction::none;
    QList<Tool> m_pending;
    bool m_canCheckAgain = true;
    QList<Problem> m_problems;
    Share m_share;
    // Whether the published list changed since the last look.
    std::optional<std::optional<QString>> m_publicList;
    // The filter is being changed: its row signals are taken in at the end.
    bool m_filtering = false;
};
