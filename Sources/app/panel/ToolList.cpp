/*
 * Shows the model's sections as one scrolling column while making row widgets only when they are
 * needed. rebuild() flattens the sections into items, measure() turns their heights into tops, and
 * place() positions the widgets the view calls for, so new items or heights need measure() before
 * place(). Rows are cached by tool id and outlive scrolling and filtering. While accessibility is
 * active every row is wanted, and a timer makes the absent ones in batches. Keyboard focus is
 * moved by item index, because the next row may not have a widget yet.
 */
#include "app/panel/ToolList.h"

#include "app/Style.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

constexpr int sidePadding = 8;
constexpr int bottomPadding = 8;
// Rows made per pass of the event loop while every row is wanted.
constexpr int rowsPerPass = 40;

// A section's title; screen readers hear it as a heading.
class SectionTitle : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
};

// Qt passes the class name as the key, which is why SectionTitle needs Q_OBJECT. Returning null
// leaves other classes to the remaining factories.
QAccessibleInterface *headingFactory(const QString &key, QObject *object)
{
    if (key == QLatin1String("SectionTitle"))
        if (auto *widget = qobject_cast<QWidget *>(object))
            return new QAccessibleWidget(widget, QAccessible::Heading, widget->accessibleName());
    return nullptr;
}

} // namespace

void ToolList::exposeTitlesAsHeadings()
{
    // The factory list belongs to the whole process, so the static makes a second list skip the
    // installation.
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    (void)installed;
}

ToolList::ToolList(PanelModel &model, const RowEffects &effects, QWidget *parent)
    : QAbstractScrollArea(parent), m_model(model), m_store(model.store()), m_confirming(model.confirming()),
      m_effects(effects), m_canvas(new QWidget(viewport()))
{
    exposeTitlesAsHeadings();
    setFrameShape(QFrame::NoFrame);
    // The keyboard goes to the rows' controls, not to the list itself.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
    m_canvas->setObjectName(QStringLiteral("rows"));
    m_canvas->setAccessibleName(QStringLiteral("CLIs"));

    m_making.setInterval(0);
    connect(&m_making, &QTimer::timeout, this, &ToolList::makeSome);
    // The observer hears only later changes, so the present state is read here, before the first
    // rebuild() uses it.
    m_everyRow = QAccessible::isActive();
    QAccessible::installActivationObserver(this);

    connect(&m_model, &PanelModel::sectionsChanged, this, &ToolList::rebuild);
    connect(&m_model.visible(), &QAbstractItemModel::dataChanged, this, &ToolList::rowsChanged);
    connect(&m_confirming, &Confirming::changed, this, [this] { remeasure(); });
    connect(qApp, &QApplication::focusChanged, this, &ToolList::focusChanged);
    rebuild();
}

ToolList::~ToolList()
{
    QAccessible::removeActivationObserver(this);
    // The rows' going moves the focus; this list no longer follows it.
    disconnect(qApp, nullptr, this, nullptr);
    // Deleted here rather than by the base class, so the rows go while this list's members still
    // exist.
    delete m_canvas;
}

void ToolList::accessibilityActiveChanged(bool active)
{
    if (active == m_everyRow)
        return;
    m_everyRow = active;
    // Rows in view appear at once; the timer then makes the rest. When accessibility goes off, the
    // same call hides the rows outside the view.
    place();
    if (active)
        m_making.start();
}

QLabel *ToolList::title(Source source)
{
    if (QLabel *found = m_titles.value(source))
        return found;
    auto *label = new SectionTitle(source.title(), m_canvas);
    label->setObjectName(QStringLiteral("sectionTitle"));
    label->setAccessibleName(source.title());
    label->setFont(Style::weighted(Style::subheadline(), QFont::DemiBold));
    Style::setTextColor(label, Style::secondary(palette()));
    label->setContentsMargins(10, 12, 10, 2);
    label->hide();
    m_titles.insert(source, label);
    return label;
}

// Returns the cached row or makes one, hidden until place() gives it a position. The index must be
// that of a tool, not a title, and the model must still hold its id.
ToolRow *ToolList::ensureRow(size_t index)
{
    const Item &item = m_items[index];
    if (ToolRow *found = m_rows.value(item.id))
        return found;
    const int at = m_model.tools().row(item.id);
    auto *row = new ToolRow(m_store, m_model.tools().item(at), m_confirming, m_effects, m_canvas);
    row->hide();
    // A box that opens or closes changes the row's height once its layout
    // has taken it in.
    row->installEventFilter(this);
    connect(row, &ToolRow::heightChanged, this, &ToolList::remeasure);
    m_rows.insert(item.id, row);
    return row;
}

QWidget *ToolList::widget(size_t index)
{
    const Item &item = m_items[index];
    return item.isTitle ? static_cast<QWidget *>(title(item.source)) : ensureRow(index);
}

int ToolList::rowWidth() const
{
    // The scroll bar's room is always kept, so the rows' controls stay put
    // when it comes or goes.
    const int bar = verticalScrollBar()->isVisible() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // With a viewport of 320 and a bar of 14, the hidden bar gives 320 - 14 - 16 = 290. Once it
    // shows, the viewport is 306 and the result is still 290. The floor of 100 keeps a very narrow
    // view from giving a useless or negative width.
    return std::max(viewport()->width() - bar - 2 * sidePadding, 100);
}

// Gives an item's height without making its row where it can. Zero in a cached height means not
// measured yet; the first title and the first plain row set the value for the others.
int ToolList::height(size_t index)
{
    const Item &item = m_items[index];
    if (item.isTitle) {
        if (!m_titleHeight)
            m_titleHeight = title(item.source)->sizeHint().height();
        return m_titleHeight;
    }
    // A row with an open confirmation or a failure has a height of its own;
    // every other row is as high as any plain row.
    const int at = m_model.tools().row(item.id);
    const bool special = m_confirming.isOpen(item.id) || (at >= 0 && m_model.tools().item(at).failure);
    if (special) {
        ToolRow *row = ensureRow(index);
        return row->hasHeightForWidth() ? row->heightForWidth(rowWidth()) : row->sizeHint().height();
    }
    if (!m_plainRowHeight) {
        // A throwaway row with no parent is measured, so a long list gets its full height without
        // making its rows.
        ToolRow probe(m_store,
                      ToolItem{.tool = Tool{.source = item.source, .name = QStringLiteral("probe"),
                                            .version = QStringLiteral("1")}},
                      m_confirming, m_effects);
        m_plainRowHeight = probe.sizeHint().height();
    }
    return m_plainRowHeight;
}

void ToolList::rebuild()
{
    const VisibleTools &visible = m_model.visible();
    std::vector<Item> items;
    items.reserve(size_t(visible.rowCount() + m_model.sections().size()));
    for (const PanelModel::Section &section : m_model.sections()) {
        items.push_back(Item{true, section.source, {}});
        for (int row = section.first; row < section.first + section.count; ++row)
            items.push_back(Item{false, section.source, visible.item(row).tool.id()});
    }
    // Compares only which items there are and their order. Changed contents reach the existing
    // rows through setItem() below and need no new layout.
    const bool same = items.size() == m_items.size()
                      && std::equal(items.begin(), items.end(), m_items.begin(), [](const Item &a, const Item &b) {
                             return a.isTitle == b.isTitle && a.source == b.source && a.id == b.id;
                         });
    // Rows of tools that are gone are dropped.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        // The lookup is in all the tools, not the visible ones, so a row hidden by a search or tab
        // stays cached for its return.
        const int at = m_model.tools().row(it.key());
        if (at >= 0) {
            (*it)->setItem(m_model.tools().item(at));
            ++it;
        } else {
            // place() later hides what m_placed holds, so the pointer must leave that list before
            // the row is deleted.
            m_placed.removeAll(*it);
            (*it)->hide();
            (*it)->deleteLater();
            it = m_rows.erase(it);
        }
    }
    if (same)
        return;
    m_items = std::move(items);
    m_indexes.clear();
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (!m_items[i].isTitle)
            m_indexes.insert(m_items[i].id, i);
    }
    measure();
    place();
    if (m_everyRow)
        m_making.start();
}

void ToolList::rowsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    const VisibleTools &visible = m_model.visible();
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const ToolItem &item = visible.item(row);
        // A row that exists takes the new item and reports its own height change. One not made yet
        // cannot, so a failure is measured from here.
        if (ToolRow *widget = m_rows.value(item.tool.id()))
            widget->setItem(item);
        else if (item.failure)
            remeasure(); // its height is its own now
    }
}

void ToolList::refreshRows()
{
    for (ToolRow *row : std::as_const(m_rows))
        row->refresh();
}

// Stores running sums with one extra entry, so item i spans m_tops[i] to m_tops[i + 1]. Heights
// 30, 50 and 50 give 0, 30, 80, 130 and a total of 138 with the bottom padding; a view 60 high
// then scrolls from 0 to 78.
void ToolList::measure()
{
    m_tops.resize(m_items.size() + 1);
    int top = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        m_tops[i] = top;
        top += height(i);
    }
    m_tops[m_items.size()] = top;
    const int total = top + (m_items.empty() ? 0 : bottomPadding);
    m_canvas->resize(viewport()->width(), std::max(total, viewport()->height()));
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // This can clamp the scroll position and so call place() at once, which is why the tops are
    // finished first.
    bar->setRange(0, std::max(0, total - viewport()->height()));
}

void ToolList::place()
{
    const int offset = verticalScrollBar()->value();
    const int width = rowWidth();
    m_canvas->move(0, -offset);
    size_t first = 0, end = m_items.size();
    if (!m_everyRow) {
        // The items between the top and the bottom of the view.
        first = size_t(std::upper_bound(m_tops.begin() + 1, m_tops.end(), offset) - (m_tops.begin() + 1));
        end = first;
        while (end < m_items.size() && m_tops[end] < offset + viewport()->height())
            ++end;
    }
    QList<QWidget *> placed;
    placed.reserve(qsizetype(end - first));
    for (size_t i = first; i < end; ++i) {
        const Item &item = m_items[i];
        // While every row is wanted, the ones not made yet come in batches.
        QWidget *shown = item.isTitle ? title(item.source) : static_cast<QWidget *>(m_rows.value(item.id));
        // A missing row is made here only if it is in view; otherwise it is skipped and left to
        // makeSome().
        if (!shown && (!m_everyRow || (m_tops[i + 1] > offset && m_tops[i] < offset + viewport()->height())))
            shown = widget(i);
        if (!shown)
            continue;
        shown->setGeometry(sidePadding, m_tops[i], width, m_tops[i + 1] - m_tops[i]);
        shown->show();
        placed.append(shown);
    }
    const QSet<QWidget *> now(placed.begin(), placed.end());
    // Only widgets from the last placement can be showing, so only those need hiding.
    for (QWidget *widget : std::as_const(m_placed)) {
        if (!now.contains(widget))
            widget->hide();
    }
    m_placed = placed;
}

// With 100 rows missing, the passes make 40, 40 and 20. The next finds none, stops the timer,
// places all the rows and puts them in reading order.
void ToolList::makeSome()
{
    int made = 0;
    for (size_t i = 0; i < m_items.size() && made < rowsPerPass; ++i) {
        if (!m_items[i].isTitle && !m_rows.contains(m_items[i].id)) {
            ensureRow(i);
            ++made;
        }
    }
    if (made == 0) {
        m_making.stop();
        place();
        order();
    }
}

void ToolList::order()
{
    // Screen readers list the canvas's children in their stacking order.
    for (size_t i = 0; i < m_items.size(); ++i) {
        // Rows are created in the order they were needed. Raising each in turn makes the last item
        // topmost, which leaves the children in list order.
        const Item &item = m_items[i];
        if (QWidget *shown = item.isTitle ? static_cast<QWidget *>(m_titles.value(item.source))
                                           : static_cast<QWidget *>(m_rows.value(item.id)))
            shown->raise();
    }
}

// Scrolls no further than needed. With tops 0, 30, 80, 130, a view 60 high and the bar at 0, item
// 2 gives min(80, 70) = 70. For an item taller than the view the minimum is its top, so it shows
// from its start.
void ToolList::reveal(size_t index)
{
    QScrollBar *bar = verticalScrollBar();
    const int top = m_tops[index], bottom = m_tops[index + 1];
    // A row's section title comes along when it is the section's first row.
    const int wanted = index > 0 && m_items[index - 1].isTitle ? m_tops[index - 1] : top;
    if (wanted < bar->value())
        bar->setValue(wanted);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(std::min(wanted, bottom - viewport()->height()));
    // Called even if the bar did not move, so the row is made and shown before a caller gives it
    // focus.
    place();
}

ToolRow *ToolList::rowOf(QWidget *widget) const
{
    for (QWidget *at = widget; at && at != m_canvas; at = at->parentWidget()) {
        if (auto *row = qobject_cast<ToolRow *>(at))
            return row->parentWidget() == m_canvas ? row : nullptr;
    }
    return nullptr;
}

// Moves within the current row first, then to the nearest row in that direction with a control to
// focus. False means the list's end was reached and the focus was not moved. Without a current
// row, the walk starts just outside the list: before item 0 going forward, after the last going
// back.
bool ToolList::moveFocus(QWidget *from, bool next)
{
    ToolRow *current = from ? rowOf(from) : nullptr;
    long index = next ? -1 : long(m_items.size());
    if (current) {
        index = long(m_indexes.value(current->tool().id(), 0));
        const QList<QWidget *> controls = current->focusOrder();
        // If the row itself has the focus, going forward leads to control 0, while going back
        // gives -1 and so leaves for the previous row.
        const qsizetype at = from == current ? (next ? -1 : 0) : controls.indexOf(from);
        const qsizetype to = at + (next ? 1 : -1);
        if (at >= -1 && to >= 0 && to < controls.size()) {
            reveal(size_t(index));
            controls[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    for (long i = index + (next ? 1 : -1); i >= 0 && i < long(m_items.size()); i += next ? 1 : -1) {
        if (m_items[size_t(i)].isTitle)
            continue;
        ToolRow *row = ensureRow(size_t(i));
        reveal(size_t(i));
        // The row is told it holds the focus before it is asked for its controls. If it offers
        // none, that is undone and the walk goes on.
        row->setFocusWithin(true);
        const QList<QWidget *> controls = row->focusOrder();
        if (controls.isEmpty()) {
            row->setFocusWithin(false);
            continue;
        }
        (next ? controls.first() : controls.last())->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

void ToolList::focusChanged(QWidget *old, QWidget *now)
{
    ToolRow *from = rowOf(old);
    ToolRow *to = rowOf(now);
    // A move between two controls of one row leaves its state on. Either widget may be null or
    // outside the list, for which rowOf() gives null.
    if (from && from != to)
        from->setFocusWithin(false);
    if (!to)
        return;
    to->setFocusWithin(true);
    // The focused control is scrolled into view, however it got the focus.
    if (const auto found = m_indexes.constFind(to->tool().id()); found != m_indexes.constEnd())
        reveal(*found);
}

QStringList ToolList::ids() const
{
    QStringList list;
    for (const Item &item : m_items) {
        if (!item.isTitle)
            list.append(item.id);
    }
    return list;
}

QList<ToolRow *> ToolList::shownRows() const
{
    // Placed is not the same as in view: with accessibility active, rows far outside it are placed
    // too. Their geometry is in canvas coordinates, the same as the bar's value.
    const int top = verticalScrollBar()->value(), bottom = top + viewport()->height();
    QList<ToolRow *> rows;
    for (QWidget *widget : m_placed) {
        auto *row = qobject_cast<ToolRow *>(widget);
        if (row && row->geometry().bottom() >= top && row->geometry().top() < bottom)
            rows.append(row);
    }
    return rows;
}

QList<QLabel *> ToolList::shownTitles() const
{
    const int top = verticalScrollBar()->value(), bottom = top + viewport()->height();
    QList<QLabel *> titles;
    for (QWidget *widget : m_placed) {
        auto *label = qobject_cast<SectionTitle *>(widget);
        if (label && label->geometry().bottom() >= top && label->geometry().top() < bottom)
            titles.append(label);
    }
    return titles;
}

bool ToolList::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && qobject_cast<ToolRow *>(watched))
        remeasure();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ToolList::remeasure()
{
    // Rows that change together are measured together, once.
    if (m_remeasuring)
        return;
    // Cleared before measuring, so a change that comes up during the pass queues another. The
    // queued call is dropped if the list is destroyed first.
    m_remeasuring = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_remeasuring = false;
            measure();
            place();
        },
        Qt::QueuedConnection);
}

void ToolList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width can change the height of rows whose text wraps, so placing alone would not do.
    measure();
    place();
}

// The deltas are not needed, as place() reads the bar's absolute value.
void ToolList::scrollContentsBy(int, int) { place(); }

#include "ToolList.moc"
