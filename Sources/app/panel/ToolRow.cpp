/*
 * Draws one tool as a row and turns clicks into calls on the store, the shared confirmation state
 * and the injected effects. A new item, a change of hover or focus, or a confirmation opening or
 * closing ends in refresh, which derives a Look, compares it with the one shown and applies it if
 * it differs. The click handlers do not restyle the row themselves: they change state elsewhere,
 * and the row follows when a new item or a signal comes back. The confirmation and failure parts
 * stay null until a Look first needs them, then are kept and hidden.
 */
#include "app/panel/ToolRow.h"

#include "app/panel/ElidedLabel.h"

#include "app/DateText.h"
#include "app/Style.h"
#include "app/panel/LongText.h"
#include "app/panel/PillButtonStyle.h"
#include "platform/Localized.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

using namespace LongText;

// ---------------------------------------------------------------------------
// Helpers of the row's own drawing.

// Monospaced failure text: wraps anywhere, shows at most six lines, stays
// selectable, and never asks for more width than the row has.
class FailureText : public QPlainTextEdit {
public:
    // Bounds both the text given to the document and the height asked for, so the two agree.
    static constexpr int maxLines = 6;

    explicit FailureText(QWidget *parent = nullptr) : QPlainTextEdit(parent)
    {
        setReadOnly(true);
        // Comes after setReadOnly, which picks interaction flags of its own and would undo this
        // choice.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setViewportMargins(0, 0, 0, 0);
        // heightForWidth counts bare lines; a margin around the document would push the last one
        // partly out of view.
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        // Leaves right clicks to the parent widgets, so the row's own menu opens over the failure
        // text too.
        setContextMenuPolicy(Qt::NoContextMenu);
        // Always from the first line: what does not fit is cut, not scrolled to.
        connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { verticalScrollBar()->setValue(0); });
        // Ignored keeps the 200 wide size hint from counting: the row decides the width, and the
        // height follows from it.
        QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Keeps the whole message while the document holds just the part that fits, so a wider row can
    // later bring back what was cut.
    void setMessage(const QString &message)
    {
        if (message == m_message)
            return;
        m_message = message;
        setScreenfulToolTip(this, message);
        showVisiblePart();
        // The height depends on the message, and the layout does not ask for it again unless told
        // to.
        updateGeometry();
    }
    const QString &message() const { return m_message; }

    // Only what six lines show is laid out, however long the message.
    QString visiblePart(int width) const { return visibleStart(m_message, maxLines, width, font()); }

    // The number of lines the message wraps to at `width`, at most six.
    int lines(int width) const
    {
        int count = 0;
        for (const QString &paragraph : visiblePart(width).split(QLatin1Char('\n'))) {
            QTextLayout layout(paragraph, font());
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            layout.beginLayout();
            int here = 0;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // A line takes its text only once it has a width; the next createLine then starts
                // where this one ended.
                line.setLineWidth(width);
                ++here;
                // Stops early, since lines past the limit cannot change the result. With
                // paragraphs of 2, 0 and 5 lines, the count goes to 2, then to 3 because a blank
                // paragraph still takes a line, and the third stops at its third line as 3 + 3
                // reaches 6.
                if (count + here >= maxLines)
                    break;
            }
            layout.endLayout();
            count += std::max(here, 1);
            if (count >= maxLines)
                return maxLines;
        }
        return std::max(count, 1);
    }
    bool hasHeightForWidth() const override { return true; }
    // Measures at the width less 6, but at no less than 20: a width of 200 wraps at 194, and one
    // of 10 wraps at 20 instead of 4, so a row that has hardly any width yet still gets a usable
    // answer. Three lines of height 14 then give 42.
    int heightForWidth(int width) const override
    {
        // The editor keeps a little of its width for the cursor. Nothing
        // more than the lines: a seventh would peek in under them.
        return lines(std::max(width - 6, 20)) * lineHeight(font());
    }
    QSize sizeHint() const override { return QSize(200, heightForWidth(200)); }
    // One line high and no width, in place of the scroll area's larger minimum, which would keep a
    // narrow row from shrinking.
    QSize minimumSizeHint() const override { return QSize(0, lineHeight(font())); }

protected:
    // How much fits depends on the width, so the part is cut anew from the whole message.
    void resizeEvent(QResizeEvent *event) override
    {
        QPlainTextEdit::resizeEvent(event);
        showVisiblePart();
    }

private:
    void showVisiblePart()
    {
        const QString part = visiblePart(viewport()->width());
        // Setting the text drops the selection and lays everything out again, so an unchanged part
        // is left alone, for example on a resize that fits the same text.
        if (part == toPlainText())
            return;
        setPlainText(part);
        verticalScrollBar()->setValue(0);
    }

    QString m_message;
};

using Style::busyIndicator;
using Style::setPlainToolTip;
using Style::setTextColor;
using Style::symbol;

namespace {

// The name part of a tool with a website: the whole heading is the button.
class PlainButton : public QAbstractButton {
public:
    explicit PlainButton(QWidget *parent = nullptr) : QAbstractButton(parent)
    {
        setCursor(Qt::PointingHandCursor);
        // A click opens the website without taking the focus, while the Tab key can still reach
        // the button and focusOrder, which tests this flag, lists it.
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // Paints just the focus frame. The visible text is the heading, a child widget that paints
    // itself.
    void paintEvent(QPaintEvent *) override
    {
        if (!hasFocus())
            return;
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        // A one pixel pen draws the right and bottom edges one pixel beyond the rectangle's size.
        // For a button of 100 by 20 the rectangle becomes 99 by 19, so those edges fall on the
        // last column and row instead of being clipped.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};

QLabel *captionLabel(QWidget *parent, const QString &name, bool eliding = false)
{
    auto *label = eliding ? new ElidingLabel(parent) : new QLabel(parent);
    label->setObjectName(name);
    // Versions, notes and reasons come from the managers: never markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(Style::caption());
    setTextColor(label, Style::secondary(parent->palette()));
    return label;
}

// Leaves the icon to the caller, which draws it at the same size of 14. The trash icon is set once
// in buildMainLine, the star in apply, because it changes with the favorite state.
QToolButton *symbolButton(QWidget *parent, const QString &name)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIconSize(QSize(14, 14));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// ---------------------------------------------------------------------------

ToolRow::ToolRow(Store &store, ToolItem item, Confirming &confirming, const RowEffects &effects,
                 QWidget *parent)
    : QWidget(parent), m_store(store), m_item(std::move(item)), m_confirming(confirming), m_effects(effects)
{
    setAttribute(Qt::WA_Hover);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 5, 10, 5);
    column->setSpacing(8);
    // The confirmation and the failure box are made when first shown: most
    // rows never need them.
    buildMainLine();

    // Only the rows whose confirmation opened or closed look again.
    connect(&m_confirming, &Confirming::changed, this,
            [this](const std::optional<QString> &closed, const std::optional<QString> &opened) {
                // Read when the signal comes, since setItem may have replaced the item since the
                // connection was made. An empty optional equals no id, so a signal that names just
                // an opened tool leaves the rows of other tools alone.
                const QString id = m_item.tool.id();
                if (closed == id || opened == id)
                    refresh();
            });
    // With nothing shown yet, this applies the whole look. heightChanged is emitted here too,
    // before the row's creator can connect to it, so the first height has to be asked for.
    refresh();
}

// Makes all the main line's widgets at once; apply later shows, hides and relabels them. The
// heading starts beside the empty link and is moved into it when a look has a website.
void ToolRow::buildMainLine()
{
    m_mainLine = new QHBoxLayout;
    m_mainLine->setSpacing(10);
    // Relies on the constructor having installed the vertical layout before this call.
    static_cast<QVBoxLayout *>(layout())->addLayout(m_mainLine);

    auto *link = new PlainButton(this);
    link->setObjectName(QStringLiteral("link"));
    link->setAccessibleDescription(localized("Opens the website"));
    // The ignored width, together with the stretch of 1 given below, lets the name part take what
    // the controls leave, so a long name is squeezed and does not widen the row.
    link->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *linkLayout = new QVBoxLayout(link);
    linkLayout->setContentsMargins(0, 0, 0, 0);
    connect(link, &QAbstractButton::clicked, this, &ToolRow::openWebsite);
    m_link = link;

    m_heading = new QWidget(this);
    m_heading->setObjectName(QStringLiteral("heading"));
    m_heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *heading = new QVBoxLayout(m_heading);
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(2);

    auto *title = new QHBoxLayout;
    title->setSpacing(4);
    m_name = new ElidedLabel(m_heading);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setFont(Style::weighted(font(), QFont::Medium));
    title->addWidget(m_name, 1);
    heading->addLayout(title);

    auto *details = new QHBoxLayout;
    details->setSpacing(4);
    m_version = captionLabel(m_heading, QStringLiteral("version"), true);
    details->addWidget(m_version);
    m_arrow = Style::symbolLabel(m_heading, QStringLiteral("arrow.right"), Style::secondary(palette()), 10);
    m_arrow->setObjectName(QStringLiteral("arrow"));
    m_arrow->setAccessibleName(localized("updates to"));
    details->addWidget(m_arrow);
    m_latest = captionLabel(m_heading, QStringLiteral("latest"), true);
    // Overrides the secondary color from captionLabel, so the newer version stands out from the
    // installed one.
    setTextColor(m_latest, palette().color(QPalette::WindowText));
    details->addWidget(m_latest);
    m_usageLabel = captionLabel(m_heading, QStringLiteral("usage"), true);
    details->addWidget(m_usageLabel);
    details->addStretch(1);
    heading->addLayout(details);
    // Clicks anywhere on the heading reach the button around it.
    for (QWidget *child : m_heading->findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The usage text has a tool tip of its own and needs mouse events for it, so this must follow
    // the loop above. A click on it still reaches the button, because a plain label ignores
    // presses and Qt passes them to the parent.
    m_usageLabel->setAttribute(Qt::WA_TransparentForMouseEvents, false);

    // The link takes index 0 and the heading index 1. apply puts the heading back at index 1, so a
    // widget added before them would break that order.
    m_mainLine->addWidget(m_link, 1);
    m_mainLine->addWidget(m_heading, 1);

    m_queued = captionLabel(this, QStringLiteral("queued"));
    m_queued->setText(localized("Queued"));
    m_mainLine->addWidget(m_queued);
    m_progress = busyIndicator(this, QSize(40, 6));
    m_progress->setObjectName(QStringLiteral("progress"));
    m_mainLine->addWidget(m_progress);
    m_delete = symbolButton(this, QStringLiteral("delete"));
    m_delete->setIcon(symbol(QStringLiteral("trash"), Style::secondary(palette()), 14));
    connect(m_delete, &QToolButton::clicked, this, &ToolRow::toggleConfirmation);
    m_mainLine->addWidget(m_delete);
    m_star = symbolButton(this, QStringLiteral("favorite"));
    connect(m_star, &QToolButton::clicked, this, &ToolRow::toggleFavorite);
    m_mainLine->addWidget(m_star);
    m_update = new QPushButton(localized("Update"), this);
    m_update->setObjectName(QStringLiteral("update"));
    PillButtonStyle::apply(m_update);
    connect(m_update, &QPushButton::clicked, this, &ToolRow::requestUpdate);
    m_mainLine->addWidget(m_update);

    // At least 32 points high.
    m_mainLine->addStrut(32);
}

// Called from apply for the first look that is confirming. The note's text is left to apply, which
// sets it for each confirming look.
void ToolRow::buildConfirmation()
{
    m_confirmation = new QWidget(this);
    m_confirmation->setObjectName(QStringLiteral("confirmation"));
    auto *column = new QVBoxLayout(m_confirmation);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_note = captionLabel(m_confirmation, QStringLiteral("note"));
    m_note->setWordWrap(true);
    // The note wraps at the row's width and grows downward, so a long command makes the row
    // taller, not wider.
    QSizePolicy wrapping(QSizePolicy::Ignored, QSizePolicy::Preferred);
    wrapping.setHeightForWidth(true);
    m_note->setSizePolicy(wrapping);
    column->addWidget(m_note);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(localized("Cancel"), m_confirmation);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setFont(Style::callout());
    // Clears the shared state and hides nothing here; the changed signal then brings the row to
    // refresh.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_confirming.set(std::nullopt); });
    buttons->addWidget(m_cancel);
    m_confirmDelete = new QPushButton(localized("Delete"), m_confirmation);
    m_confirmDelete->setObjectName(QStringLiteral("confirmDelete"));
    m_confirmDelete->setFont(Style::callout());
    QPalette red = m_confirmDelete->palette();
    red.setColor(QPalette::Button, Style::red(palette()));
    red.setColor(QPalette::ButtonText, Style::textOn(Style::red(palette())));
    m_confirmDelete->setPalette(red);
    connect(m_confirmDelete, &QPushButton::clicked, this, [this] {
        // A copy, because closing the confirmation signals at once and m_item could be replaced
        // before perform reads it. What gets removed is the tool the question was about.
        const Tool tool = m_item.tool;
        m_confirming.set(std::nullopt);
        m_store.perform(Store::Action::remove, tool);
    });
    buttons->addWidget(m_confirmDelete);
    column->addLayout(buttons);
    // Under the main line, above a failure box.
    static_cast<QVBoxLayout *>(layout())->insertWidget(1, m_confirmation);
}

void ToolRow::buildFailure()
{
    m_failure = new QWidget(this);
    m_failure->setObjectName(QStringLiteral("failure"));
    auto *column = new QVBoxLayout(m_failure);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_message = new FailureText(m_failure);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setFont(Style::monospaced(Style::caption()));
    setTextColor(m_message, Style::red(palette()));
    // Base is the editor's background color; made transparent, it lets the row's rounded fill show
    // behind the text.
    QPalette clear = m_message->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_message->setPalette(clear);
    column->addWidget(m_message);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_copy = new QPushButton(localized("Copy command"), m_failure);
    m_copy->setObjectName(QStringLiteral("copyCommand"));
    m_copy->setFont(Style::callout());
    // Looks at the item when clicked, not when built, because this box is reused for later
    // failures of the same row.
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (m_item.failure && m_item.failure->command && m_effects.copy)
            m_effects.copy(*m_item.failure->command);
    });
    buttons->addWidget(m_copy);
    m_dismiss = new QPushButton(localized("Dismiss"), m_failure);
    m_dismiss->setObjectName(QStringLiteral("dismiss"));
    m_dismiss->setFont(Style::callout());
    connect(m_dismiss, &QPushButton::clicked, this, [this] { m_store.dismissFailure(m_item.tool); });
    buttons->addWidget(m_dismiss);
    column->addLayout(buttons);
    // Appended at the end, while the confirmation is inserted at index 1, so their order holds
    // whichever of the two is made first.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_failure);
}

// An equal item returns before any work, so passing unchanged tools again is cheap. The new one is
// stored before refresh, because derive reads m_item.
void ToolRow::setItem(const ToolItem &item)
{
    if (item == m_item)
        return;
    m_item = item;
    refresh();
}

void ToolRow::setFocusWithin(bool within)
{
    if (within == m_focusWithin)
        return;
    m_focusWithin = within;
    refresh();
}

void ToolRow::setHovering(bool hovering)
{
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    refresh();
}

// Prefers the tool's own homepage to its registry page. The link, the context menu and openWebsite
// all choose through here, so they agree on whether there is an address and which one it is.
std::optional<QUrl> ToolRow::website(const Tool &tool)
{
    if (tool.homepage)
        return tool.homepage;
    if (tool.registry)
        return tool.registry->page();
    return std::nullopt;
}

// Gathers what the row's appearance depends on, the clock and the screen reader state included,
// without touching a widget. refresh compares the results, so state that apply is to show has to
// be part of Look, or a change in it goes unnoticed.
ToolRow::Look ToolRow::derive() const
{
    const Tool &tool = m_item.tool;
    Look look{.tool = tool, .website = website(tool)};
    look.activity = m_item.activity;
    look.failure = m_item.failure;
    look.isFavorite = m_item.isFavorite;
    look.isConfirming = m_confirming.isOpen(tool.id());
    // Focus inside the row counts as hovering, so keyboard users also get the controls that are
    // otherwise hidden.
    look.isHovering = m_hovering || m_focusWithin;
    look.isVoiceOverOn = m_effects.isVoiceOverOn && m_effects.isVoiceOverOn();
    // Three cases: without usage data the text stays empty and apply hides the label; data without
    // a date says that no use was recorded; a date gives a relative day, with the full date in the
    // tool tip.
    if (m_item.usage) {
        if (const auto &date = m_item.usage->date()) {
            const QDateTime now = m_effects.now ? m_effects.now() : QDateTime::currentDateTime();
            // Relative to the current day, so the same item can give a different look tomorrow.
            // setItem would return early for that equal item; calling refresh picks the change up.
            look.usageText = localized("· used %1").arg(DateText::relativeDay(*date, now));
            look.usageHelp = DateText::longDateShortTime(*date);
        } else {
            look.usageText = localized("· no recorded use");
            look.usageHelp = localized("The system hasn’t recorded any use since it was installed or updated.");
        }
    }
    return look;
}

// Applies a look only when it differs from the last, then reports whether the height may have
// changed.
void ToolRow::refresh()
{
    Look look = derive();
    if (m_shown && *m_shown == look)
        return;
    // True for a change that may alter the height either way, a shrinking row included, and for
    // the first look. A pointer entering the row changes just isHovering, so the look is applied
    // but no heightChanged follows.
    const bool taller = !m_shown || m_shown->isConfirming != look.isConfirming
                        || m_shown->failure.has_value() != look.failure.has_value()
                        || (look.failure && m_shown->failure && m_shown->failure->message != look.failure->message)
                        || m_shown->tool.removalNote != look.tool.removalNote;
    apply(look);
    // Stored before heightChanged is emitted, so a slot that leads back to refresh compares with
    // the look already applied and stops there.
    m_shown = std::move(look);
    ++m_revision;
    if (taller)
        emit heightChanged();
}

void ToolRow::apply(const Look &look)
{
    const Tool &tool = look.tool;
    const QString name = tool.displayName();

    // Name part: a button only when there is a website.
    const bool linked = look.website.has_value();
    // One heading serves both cases and moves only when its parent is the wrong one. Reparenting
    // hides a widget, hence the explicit show calls.
    if (linked && m_heading->parentWidget() != m_link) {
        m_mainLine->removeWidget(m_heading);
        m_link->layout()->addWidget(m_heading);
        m_link->show();
        m_heading->show();
    } else if (!linked && m_heading->parentWidget() == m_link) {
        m_link->layout()->removeWidget(m_heading);
        m_heading->setParent(this);
        // Goes back after the link and needs its stretch given again, as that was lost with the
        // removed layout item.
        m_mainLine->insertWidget(1, m_heading, 1);
        m_heading->show();
    }
    m_link->setVisible(linked);
    QStringList help;
    if (!tool.summary.isEmpty())
        help.append(tool.summary);
    if (linked) {
        const QString address = look.website->toString();
        if (!address.isEmpty())
            help.append(address);
        m_link->setAccessibleName(name);
        setPlainToolTip(m_link, help.join(QLatin1Char('\n')));
        // An earlier look without a website may have left the summary here. The heading lies
        // inside the link, so its tip would come up in place of the link's, which also has the
        // address.
        m_heading->setToolTip(QString());
    } else {
        setPlainToolTip(m_heading, tool.summary);
    }
    m_name->setText(name);
    setAccessibleName(name);
    // The arrow is drawn, not a widget: screen readers skip it.
    m_name->setTrailing(look.isHovering && linked
                            ? std::optional(symbol(QStringLiteral("arrow.up.forward"), Style::secondary(palette()), 10)
                                                .pixmap(10, 10))
                            : std::nullopt);

    // Details line.
    m_version->setText(tool.version.value_or(localized("unknown version")));
    m_arrow->setVisible(tool.latest.has_value());
    m_latest->setVisible(tool.latest.has_value());
    m_latest->setText(tool.latest.value_or(QString()));
    m_usageLabel->setVisible(!look.usageText.isEmpty());
    m_usageLabel->setText(look.usageText);
    m_usageLabel->setToolTip(look.usageHelp);

    // Controls by activity.
    const bool idle = !look.activity;
    m_queued->setVisible(look.activity == Store::Activity::waiting);
    const bool running = look.activity == Store::Activity::updating || look.activity == Store::Activity::removing;
    m_progress->setVisible(running);
    if (running) {
        const QString label =
            look.activity == Store::Activity::updating ? localized("Updating…") : localized("Deleting…");
        m_progress->setToolTip(label);
        m_progress->setAccessibleName(label);
    }
    const auto *unavailable = tool.removal.asUnavailable();
    // Stays visible while the question is open, so it can be clicked again and can take the focus
    // back when the question closes. A tool that cannot be removed keeps the button, disabled,
    // with the reason as its tool tip.
    m_delete->setVisible(idle && (look.isHovering || look.isConfirming || look.isVoiceOverOn));
    m_delete->setEnabled(!unavailable);
    setPlainToolTip(m_delete, unavailable ? unavailable->reason : localized("Delete %1").arg(name));
    m_delete->setAccessibleName(localized("Delete %1").arg(name));
    // A favorite keeps its star in view while idle; the others show it on hover, on focus or with
    // a screen reader.
    m_star->setVisible(idle && (look.isFavorite || look.isHovering || look.isVoiceOverOn));
    const QColor yellow = Style::readable(Style::yellow(palette()), palette().color(QPalette::Window), 3);
    m_star->setIcon(look.isFavorite ? symbol(QStringLiteral("star.fill"), yellow, 14)
                                    : symbol(QStringLiteral("star"), Style::secondary(palette()), 14));
    const QString favoriteText = look.isFavorite ? localized("Remove from favorites") : localized("Add to favorites");
    m_star->setToolTip(favoriteText);
    m_star->setAccessibleName(favoriteText);
    // A newer version alone is not enough: a tool with no way to update shows the arrow and the
    // version but no button. contextMenu applies the same two tests.
    m_update->setVisible(idle && tool.latest && tool.update);
    m_update->setAccessibleName(localized("Update %1").arg(name));

    // Confirmation.
    if (look.isConfirming && !m_confirmation)
        buildConfirmation();
    if (m_confirmation)
        m_confirmation->setVisible(look.isConfirming);
    if (look.isConfirming) {
        // The tool's own note wins over the generated texts. A command with the arguments "mgr",
        // "uninstall" and "foo" reads "Will run: mgr uninstall foo". The last branch counts on a
        // removal that is neither command nor trash being unavailable, so that the pointer is set.
        QString note;
        if (tool.removalNote)
            note = *tool.removalNote;
        else if (const auto *command = tool.removal.asCommand())
            note = localized("Will run: %1").arg(command->arguments.join(QLatin1Char(' ')));
        else if (tool.removal.asTrash())
            note = localized("The executable goes to the Trash. Its settings and data stay on disk.");
        else
            note = unavailable->reason;
        m_note->setText(note);
    }

    // Failure box.
    if (look.failure && !m_failure)
        buildFailure();
    if (m_failure)
        m_failure->setVisible(look.failure.has_value());
    if (look.failure) {
        m_message->setMessage(look.failure->message);
        m_copy->setVisible(look.failure->command.has_value());
        setPlainToolTip(m_copy, look.failure->command.value_or(QString()));
    }
    // The rounded fill is painted by the row itself, so changes to its child widgets are not
    // enough to redraw it.
    update();
}

// The entries reflect the item at this moment and do not follow later changes, but the slots they
// call read the current item. While the tool has an activity, only the favorite entry is offered.
// Delete opens or closes the confirmation and removes nothing by itself.
QMenu *ToolRow::contextMenu(QWidget *parent)
{
    auto *menu = new QMenu(parent);
    const Tool &tool = m_item.tool;
    menu->addAction(m_item.isFavorite ? localized("Remove from favorites") : localized("Add to favorites"), this,
                    &ToolRow::toggleFavorite);
    if (m_item.activity)
        return menu;
    menu->addSeparator();
    if (tool.latest && tool.update)
        menu->addAction(localized("Update"), this, &ToolRow::requestUpdate);
    if (website(tool))
        menu->addAction(localized("Open website"), this, &ToolRow::openWebsite);
    QAction *remove = menu->addAction(localized("Delete…"), this, &ToolRow::toggleConfirmation);
    remove->setEnabled(!tool.removal.asUnavailable());
    return menu;
}

// Asks for the opposite of the state last received. The star changes once a new item arrives, not
// here.
void ToolRow::toggleFavorite() { m_store.setFavorite(!m_item.isFavorite, m_item.tool); }

void ToolRow::requestUpdate()
{
    // The store queues the work; its completion is not waited for here.
    m_store.perform(Store::Action::update, m_item.tool);
}

void ToolRow::toggleConfirmation() { m_confirming.toggle(m_item.tool.id()); }

void ToolRow::openWebsite()
{
    if (const auto address = website(m_item.tool); address && m_effects.openURL)
        m_effects.openURL(*address);
}

// Lists the controls in display order, leaving out those not built yet, hidden, disabled or not
// reachable by Tab. Visibility is tested relative to the row, so the answer holds even while the
// row itself is hidden.
QList<QWidget *> ToolRow::focusOrder()
{
    QList<QWidget *> order;
    for (QWidget *control : {static_cast<QWidget *>(m_link), static_cast<QWidget *>(m_delete),
                             static_cast<QWidget *>(m_star), static_cast<QWidget *>(m_update),
                             static_cast<QWidget *>(m_cancel), static_cast<QWidget *>(m_confirmDelete),
                             static_cast<QWidget *>(m_message), static_cast<QWidget *>(m_copy),
                             static_cast<QWidget *>(m_dismiss)}) {
        if (control && control->isVisibleTo(this) && control->isEnabled() && (control->focusPolicy() & Qt::TabFocus))
            order.append(control);
    }
    return order;
}

// Qt also calls this when the focused widget is hidden, and child widgets pass the call up to
// their parent. The focused control is then no longer visible to the row, which tells this case
// from an ordinary Tab press.
bool ToolRow::focusNextPrevChild(bool next)
{
    // A focused control that goes away (the pill of a queued update, a
    // closed confirmation) leaves the focus in its row, not somewhere else.
    QWidget *focused = QApplication::focusWidget();
    if (focused && focused != this && isAncestorOf(focused) && !focused->isVisibleTo(this)) {
        // A closed question hands the focus back to the delete button that belongs to it. apply
        // sets that button's visibility before it hides the confirmation, so this test already
        // sees the new state.
        if (m_confirmation && m_confirmation->isAncestorOf(focused) && m_delete->isVisibleTo(this))
            m_delete->setFocus(Qt::OtherFocusReason);
        else
            setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void ToolRow::paintEvent(QPaintEvent *)
{
    // Reads the live state, not the last look; an idle row leaves its background unpainted.
    if (!m_hovering && !m_focusWithin && !m_confirming.isOpen(m_item.tool.id()))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Style::quaternaryFill(palette());
    // Scales the color's own opacity: an alpha of 0.1 becomes 0.06.
    fill.setAlphaF(fill.alphaF() * 0.6);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(path, fill);
}

void ToolRow::enterEvent(QEnterEvent *) { setHovering(true); }
void ToolRow::leaveEvent(QEvent *) { setHovering(false); }
// Clears the hover without counting on a leave event, so a row hidden under the pointer does not
// come back with its hover controls showing.
void ToolRow::hideEvent(QHideEvent *) { setHovering(false); }

void ToolRow::contextMenuEvent(QContextMenuEvent *event)
{
    // Not modal: a refresh may drop the row while the menu is open, and the
    // menu, its child, then goes with it.
    QMenu *menu = contextMenu(this);
    // Each right click builds a new menu; without this, closed ones would pile up as children for
    // as long as the row lives.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
