/*
 * Shows a long list of tools under source titles while creating widgets mainly for what is in
 * view. setSections() flattens the sections into m_items, measure() turns item heights into
 * offsets in m_tops and the scroll range, and place() positions the visible widgets and hides
 * those that left. Rows are cached by tool id and titles by source, so scrolling back reuses them.
 * Offsets must be current before placing, so changes to the layout run measure() and then place(),
 * while scrolling needs place() alone.
 */
#include "ToolList.h"

#include "Style.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr int sidePadding = 8;
constexpr int bottomPadding = 8;

// A section's title; screen readers hear it as a heading.
class SectionTitle : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
};

// Qt passes a class name as the key. Returning null for other classes leaves them to their usual
// accessibility interfaces.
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
    // The static initialiser runs once, however many lists are created.
    static const bool installed = [] {
        QAccessible::installFactory(headingFactory);
        return true;
    }();
    (void)installed;
}

ToolList::ToolList(Store &store, Confirming &confirming, const RowEnvironment &environment, QWidget *parent)
    : QAbstractScrollArea(parent), m_store(store), m_confirming(confirming), m_environment(environment)
{
    exposeTitlesAsHeadings();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(20);
}

// Creates the label on first use and keeps it hidden until place() gives it a position. The
// viewport owns it.
QLabel *ToolList::title(Source source)
{
    if (QLabel *found = m_titles.value(source))
        return found;
    auto *label = new SectionTitle(source.title(), viewport());
    label->setObjectName(QStringLiteral("sectionTitle"));
    label->setAccessibleName(source.title());
    label->setFont(Style::weighted(Style::subheadline(), QFont::DemiBold));
    Style::setTextColor(label, Style::secondary(palette()));
    // These margins count towards the size hint that height() reads. The left 10 adds to
    // sidePadding, so the text starts 18 from the viewport's edge.
    label->setContentsMargins(10, 12, 10, 2);
    label->hide();
    m_titles.insert(source, label);
    return label;
}

// Takes tool items only, as it dereferences item.tool, which titles leave empty. A new row must
// fetch its usage state here, because setUsage() reaches only rows that already exist.
ToolRow *ToolList::ensureRow(const Item &item)
{
    if (ToolRow *found = m_rows.value(item.id))
        return found;
    const auto &states = m_store.usage().states();
    const auto state = states.constFind(item.id);
    auto *row = new ToolRow(m_store, *item.tool,
                            state == states.constEnd() ? std::nullopt : std::optional<Usage::State>(*state),
                            m_confirming, m_environment, viewport());
    row->hide();
    // A box that opens or closes changes the row's height once its layout
    // has taken it in.
    row->installEventFilter(this);
    connect(row, &ToolRow::heightChanged, this, &ToolList::remeasure);
    m_rows.insert(item.id, row);
    return row;
}

int ToolList::height(const Item &item)
{
    // The floor of 100 keeps text from being measured at a tiny or negative width while the
    // viewport is still narrow.
    const int width = std::max(viewport()->width() - 2 * sidePadding, 100);
    if (item.isTitle) {
        // Zero means not measured yet. The first title measured sets the height for all of them.
        if (!m_titleHeight)
            m_titleHeight = title(item.source)->sizeHint().height();
        return m_titleHeight;
    }
    // A row with an open confirmation or a failure has a height of its own;
    // every other row is as high as any plain row.
    ToolRow *row = m_rows.value(item.id);
    // Such a row needs its real widget for measuring, so it is created even when it lies outside
    // the view.
    const bool special = m_confirming.isOpen(item.id) || m_store.failures().contains(item.id);
    if (special && !row)
        row = ensureRow(item);
    if (row && special)
        return row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
    if (!m_plainRowHeight) {
        // A temporary row stands in for the plain ones, so a long list can be measured without a
        // widget for each tool.
        ToolRow probe(m_store, Tool{.source = item.source, .name = QStringLiteral("probe"), .version = QStringLiteral("1")},
                      std::nullopt, m_confirming, m_environment);
        m_plainRowHeight = probe.sizeHint().height();
    }
    return m_plainRowHeight;
}

void ToolList::setSections(const QList<Section> &sections)
{
    std::vector<Item> items;
    for (const Section &section : sections) {
        if (section.tools.isEmpty())
            continue;
        items.push_back(Item{true, section.source, {}, std::nullopt});
        for (const Tool &tool : section.tools)
            items.push_back(Item{false, tool.source, tool.id(), tool});
    }
    // Only kind, source and id decide whether the layout is kept. A tool whose version alone
    // changed still replaces its item, but the positions stay; setTools() brings the new data to
    // existing rows.
    const bool same = items.size() == m_items.size()
                      && std::equal(items.begin(), items.end(), m_items.begin(), [](const Item &a, const Item &b) {
                             return a.isTitle == b.isTitle && a.source == b.source && a.id == b.id;
                         });
    m_items = std::move(items);
    if (same)
        return;
    measure();
    place();
}

void ToolList::setTools(const QList<Tool> &tools)
{
    // The pointers refer into the caller's list and are used only during this call. If an id
    // occurs twice, the last tool wins.
    QHash<QString, const Tool *> byId;
    byId.reserve(tools.size());
    for (const Tool &tool : tools)
        byId.insert(tool.id(), &tool);
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (const Tool *tool = byId.value(it.key())) {
            (*it)->setTool(*tool);
            ++it;
        } else {
            // The row must leave m_placed before it is deleted, or the next place() would call
            // hide() on a dangling pointer. deleteLater() also lets a row finish handling an event
            // that led here.
            m_placed.removeAll(*it);
            (*it)->deleteLater();
            (*it)->hide();
            it = m_rows.erase(it);
        }
    }
}

// A tool missing from the states is told so with nullopt, which replaces the state its row had
// before.
void ToolList::setUsage(const Usage::States &states)
{
    for (auto it = m_rows.begin(); it != m_rows.end(); ++it) {
        const auto state = states.constFind(it.key());
        (*it)->setUsage(state == states.constEnd() ? std::nullopt : std::optional<Usage::State>(*state));
    }
}

void ToolList::refreshRows()
{
    for (ToolRow *row : std::as_const(m_rows))
        row->refresh();
}

void ToolList::measure()
{
    // The extra last entry holds the end of the list, so item i always spans m_tops[i] to m_tops[i
    // + 1]. Heights 30, 40 and 40 give 0, 30, 70 and 110; with the bottom padding the total is
    // 118, and a view 100 high can scroll from 0 to 18.
    m_tops.resize(m_items.size() + 1);
    int top = 0;
    for (size_t i = 0; i < m_items.size(); ++i) {
        m_tops[i] = top;
        top += height(m_items[i]);
    }
    m_tops[m_items.size()] = top;
    const int total = top + (m_items.empty() ? 0 : bottomPadding);
    QScrollBar *bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // Shrinking the range can move the scroll value and so call place() at once, which is why
    // m_tops is completed first.
    bar->setRange(0, std::max(0, total - viewport()->height()));
}

// Needs a finished measure(), since the search below starts at the second entry of m_tops.
void ToolList::place()
{
    const int offset = verticalScrollBar()->value();
    const int visibleHeight = viewport()->height();
    const int width = viewport()->width() - 2 * sidePadding;
    // The first item whose bottom lies below the top of the view.
    const auto first = std::upper_bound(m_tops.begin() + 1, m_tops.end(), offset) - (m_tops.begin() + 1);
    QList<QWidget *> placed;
    for (size_t i = size_t(first); i < m_items.size() && m_tops[i] < offset + visibleHeight; ++i) {
        const Item &item = m_items[i];
        QWidget *widget = item.isTitle ? static_cast<QWidget *>(title(item.source)) : ensureRow(item);
        // A cached row may have been out of view when its item was replaced, so it gets the
        // current tool before it is shown.
        if (!item.isTitle)
            static_cast<ToolRow *>(widget)->setTool(*item.tool);
        widget->setGeometry(sidePadding, m_tops[i] - offset, width, m_tops[i + 1] - m_tops[i]);
        widget->show();
        placed.append(widget);
    }
    // Hiding comes after placing, so widgets that stay in view are not hidden and shown again.
    for (QWidget *widget : std::as_const(m_placed)) {
        if (!placed.contains(widget))
            widget->hide();
    }
    m_placed = placed;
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

// Covers only the rows placed in view, from top to bottom, whereas ids() covers the whole list.
QList<ToolRow *> ToolList::shownRows() const
{
    QList<ToolRow *> rows;
    for (QWidget *widget : m_placed) {
        if (auto *row = qobject_cast<ToolRow *>(widget))
            rows.append(row);
    }
    return rows;
}

QList<QLabel *> ToolList::shownTitles() const
{
    QList<QLabel *> titles;
    for (QWidget *widget : m_placed) {
        if (auto *label = qobject_cast<SectionTitle *>(widget))
            titles.append(label);
    }
    return titles;
}

bool ToolList::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed and still reaches the row, whose layout handles it before the
    // queued measuring runs.
    if (event->type() == QEvent::LayoutRequest && qobject_cast<ToolRow *>(watched))
        remeasure();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ToolList::remeasure()
{
    // Rows that change together are measured together, once.
    if (m_remeasuring)
        return;
    m_remeasuring = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before measuring, so a change that the measuring itself causes can queue
            // another pass.
            m_remeasuring = false;
            measure();
            place();
        },
        Qt::QueuedConnection);
}

void ToolList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new width can change the height of rows with wrapped text, and a new height changes the
    // page step and range.
    measure();
    place();
}

// The deltas are ignored because place() works out positions from the scroll bar's absolute value.
void ToolList::scrollContentsBy(int, int) { place(); }

#include "ToolList.moc"
