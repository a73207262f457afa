#pragma once

#include "ToolRow.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <QPointer>

#include <vector>

class QLabel;

// The panel's scrolling list of sections and rows. Only the rows on screen
// have their place computed and shown; row widgets are made when first
// needed, kept by tool id and reused, so a change of one tool touches one
// row and a keystroke in the search field makes only the rows it brings on
// screen.
class ToolList : public QAbstractScrollArea {
    Q_OBJECT

public:
    struct Section {
        Source source;
        QList<Tool> tools;
    };

    ToolList(Store &store, Confirming &confirming, const RowEnvironment &environment, QWidget *parent = nullptr);

    // The sections to show, in order; empty ones are left out.
    void setSections(const QList<Section> &sections);
    // Brings every kept row up to date with the store's listing and drops
    // the rows of tools that are gone.
    void setTools(const QList<Tool> &tools);
    void setUsage(const Usage::States &states);
    // Re-derives every kept row (after the panel reopens: the days moved on).
    void refreshRows();

    // The ids of the tools listed, on screen or not, in order.
    QStringList ids() const;
    // The kept row of a tool, if one was made.
    ToolRow *row(const QString &id) const { return m_rows.value(id); }
    int keptRows() const { return int(m_rows.size()); }
    // The rows placed on screen now, top to bottom.
    QList<ToolRow *> shownRows() const;
    // The section titles placed on screen now, top to bottom.
    QList<QLabel *> shownTitles() const;
    // The section titles' accessibility role.
    static void exposeTitlesAsHeadings();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Item {
        bool isTitle;
        Source source;
        QString id; // rows only
        std::optional<Tool> tool; // rows only
    };
    ToolRow *ensureRow(const Item &item);
    QLabel *title(Source source);
    int height(const Item &item);
    void measure();
    void place();
    void remeasure();

    Store &m_store;
    Confirming &m_confirming;
    const RowEnvironment &m_environment;
    std::vector<Item> m_items;
    std::vector<int> m_tops; // item tops, plus the end
    QHash<QString, ToolRow *> m_rows;
    QHash<Source, QLabel *> m_titles;
    QList<QWidget *> m_placed;
    int m_plainRowHeight = 0;
    int m_titleHeight = 0;
    bool m_remeasuring = false;
};
