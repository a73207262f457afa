#pragma once

#include "app/panel/PanelModel.h"
#include "app/panel/ToolRow.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QHash>
#include <QList>
#include <QTimer>

#include <vector>

class QLabel;

// The panel's scrolling list of sections and rows, presenting the panel
// model's visible tools. Row widgets are made when first needed, kept by
// tool id and reused, so a change of one tool touches one row and a
// keystroke in the search field makes only the rows it brings on screen.
// While an assistive client is attached every row is made (the ones off
// screen shortly after the first paint), so the accessible tree holds every
// section and row in display order. The keyboard walks the rows' controls
// in display order and the focused control is scrolled into view.
class ToolList : public QAbstractScrollArea, private QAccessible::ActivationObserver {
    Q_OBJECT

public:
    ToolList(PanelModel &model, const RowEffects &effects, QWidget *parent = nullptr);
    ~ToolList() override;

    // Re-derives every kept row (after the panel reopens: the days moved on).
    void refreshRows();

    // The ids of the tools listed, on screen or not, in order.
    QStringList ids() const;
    // The kept row of a tool, if one was made.
    ToolRow *row(const QString &id) const { return m_rows.value(id); }
    int keptRows() const { return int(m_rows.size()); }
    // The rows placed in view now, top to bottom.
    QList<ToolRow *> shownRows() const;
    // The section titles placed in view now, top to bottom.
    QList<QLabel *> shownTitles() const;
    // The section titles' accessibility role.
    static void exposeTitlesAsHeadings();

    // Moves the focus from `from` (a widget in the list, or none to enter the
    // list) to the next or previous control in display order; false when
    // there is none in that direction.
    bool moveFocus(QWidget *from, bool next);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Item {
        bool isTitle;
        Source source;
        QString id; // rows only
    };
    void accessibilityActiveChanged(bool active) override;
    void rebuild();
    void rowsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    ToolRow *ensureRow(size_t index);
    QLabel *title(Source source);
    QWidget *widget(size_t index);
    int height(size_t index);
    int rowWidth() const;
    void measure();
    void place();
    void remeasure();
    void reveal(size_t index);
    void makeSome();
    void order();
    void focusChanged(QWidget *old, QWidget *now);
    ToolRow *rowOf(QWidget *widget) const;

    PanelModel &m_model;
    Store &m_store;
    Confirming &m_confirming;
    const RowEffects &m_effects;
    // Holds the titles and rows at their places; scrolling moves it.
    QWidget *m_canvas;
    std::vector<Item> m_items;
    QHash<QString, size_t> m_indexes; // tool id → item
    std::vector<int> m_tops; // item tops, plus the end
    QHash<QString, ToolRow *> m_rows;
    QHash<Source, QLabel *> m_titles;
    QList<QWidget *> m_placed;
    int m_plainRowHeight = 0;
    int m_titleHeight = 0;
    bool m_remeasuring = false;
    // Every row exists and is placed (an assistive client is attached).
    bool m_everyRow = false;
    QTimer m_making;
};
