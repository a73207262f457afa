/*
 * Builds the panel as a column of banner, header, list or empty state, and footer, and keeps it in
 * step with PanelModel. The build functions create the lasting widgets once; the show functions
 * copy model state into them, first at the end of the constructor and later from the model's
 * signals. Input takes the opposite way, through the model's setters and actions, and returns as a
 * signal. A show event starts the model's opening work, while an event filter on the window and a
 * timer find out when the panel was hidden.
 */
#include "app/panel/PanelView.h"

#include "app/DateText.h"
#include "app/Launch.h"
#include "app/PanelWindow.h"
#include "app/SelfUpdateRow.h"
#include "app/StatusGlyph.h"
#include "app/Style.h"
#include "app/panel/ElidedLabel.h"
#include "app/panel/LongText.h"
#include "app/panel/ToolList.h"
#include "platform/BuildSettings.h"
#include "platform/Localized.h"
#include "store/FavoritesLink.h"
#include "store/SelfUpdate.h"
#include "store/Store.h"
#include "store/Usage.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTask>

#include <chrono>

using namespace LongText;
using Style::busyIndicator;
using Style::setTextColor;
using Style::symbol;

namespace {

// A surface drawn as a rounded rectangle in one colour.
class Rounded : public QWidget {
public:
    Rounded(qreal opacity, QWidget *parent) : QWidget(parent), m_opacity(opacity) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Style::quaternaryFill(palette());
        // Scales the alpha the fill already has: 0.1 with an opacity of 0.6 becomes 0.06.
        fill.setAlphaF(fill.alphaF() * m_opacity);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }

private:
    qreal m_opacity;
};

} // namespace

// The model is created with the members, before the body, because the build functions connect to
// it and read its state.
PanelView::PanelView(Store &store, SelfUpdate &selfUpdate, Launch &launch, std::function<void()> showSettings,
                     QWidget *parent)
    : QWidget(parent), m_selfUpdate(selfUpdate), m_launch(launch), m_model(store, launch),
      m_showSettings(std::move(showSettings)), m_quit([] { qApp->quit(); })
{
    // The window may hold it lower on a small work area; the list gives way.
    setFixedWidth(PanelWindow::panelSize.width());
    setMaximumHeight(PanelWindow::panelSize.height());
    resize(PanelWindow::panelSize);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildWelcome());
    column->addWidget(buildHeader());
    // The only part with a stretch factor, so the list takes the spare height and gives it up
    // first.
    column->addWidget(buildContent(), 1);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    setTextColor(divider, Style::quaternaryFill(palette()).darker(300));
    column->addWidget(divider);
    column->addWidget(buildFooter());

    // The timer isn't started here: eventFilter does so when the window loses activation but stays
    // on screen.
    m_closeWatch.setInterval(std::chrono::milliseconds(200));
    connect(&m_closeWatch, &QTimer::timeout, this, &PanelView::checkClosed);

    connect(&m_model, &PanelModel::searchChanged, this, &PanelView::showSearch);
    // The tab bar's own change comes back through this signal. The loop ends there, since an
    // unchanged index or tab is ignored on both sides.
    connect(&m_model, &PanelModel::tabChanged, this, [this] { m_tabs->setCurrentIndex(int(m_model.tab())); });
    connect(&m_model, &PanelModel::countsChanged, this, &PanelView::showCounts);
    connect(&m_model, &PanelModel::emptyStateChanged, this, &PanelView::showContent);
    connect(&m_model, &PanelModel::sectionsChanged, this, &PanelView::showContent);
    connect(&m_model, &PanelModel::shareChanged, this, &PanelView::showShare);
    connect(&m_model, &PanelModel::problemsChanged, this, &PanelView::showProblems);
    connect(&m_model, &PanelModel::statusChanged, this, &PanelView::showStatus);
    connect(&m_model, &PanelModel::canCheckAgainChanged, this,
            [this] { m_checkAgain->setEnabled(m_model.canCheckAgain()); });
    connect(&m_model, &PanelModel::mainActionChanged, this, &PanelView::showMainAction);
    connect(&m_launch, &Launch::showsWelcomeChanged, this,
            [this] { m_welcome->setVisible(m_launch.showsWelcome()); });
    // The model computed its state before these connections existed, so its first signals were
    // missed. Each part is therefore shown once by hand, which needs the widgets made by the build
    // functions above.
    showSearch();
    showCounts();
    showContent();
    showShare();
    showProblems();
    showStatus();
    showMainAction();
    m_checkAgain->setEnabled(m_model.canCheckAgain());
}

// Left to QWidget's destructor, the children would be deleted only after m_model and the other
// members are gone.
PanelView::~PanelView()
{
    // The rows present the model: they go before it.
    delete m_content;
}

QWidget *PanelView::buildWelcome()
{
    m_welcome = new QWidget(this);
    m_welcome->setObjectName(QStringLiteral("welcome"));
    // Without this a child widget doesn't paint its Window colour, and the tint below would not
    // appear.
    m_welcome->setAutoFillBackground(true);
    QPalette palette = m_welcome->palette();
    QColor yellow = Style::yellow(palette);
    yellow.setAlphaF(0.25);
    // Translucent: a tint over the panel's own background.
    palette.setColor(QPalette::Window, yellow);
    m_welcome->setPalette(palette);
    auto *row = new QHBoxLayout(m_welcome);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);

    auto *glyph = new QLabel(m_welcome);
    // The image is made in device pixels and then told its ratio, so that the label shows it at
    // its logical size: at a ratio of 2, 44 pixels fill 22.
    const qreal ratio = devicePixelRatioF();
    QImage image = StatusGlyph::tinted(StatusGlyph::image(std::nullopt, false, ratio),
                                       palette.color(QPalette::WindowText));
    image.setDevicePixelRatio(ratio);
    glyph->setPixmap(QPixmap::fromImage(image));
    glyph->setFixedSize(22, 18);
    row->addWidget(glyph, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString heading = localized("Vantik is open, here in your tray");
    const QString hint = localized("Click this icon whenever you want to see your CLIs.");
    auto *title = new QLabel(heading, m_welcome);
    title->setFont(Style::weighted(font(), QFont::DemiBold));
    title->setWordWrap(true);
    texts->addWidget(title);
    auto *subtitle = new QLabel(hint, m_welcome);
    subtitle->setFont(Style::callout());
    subtitle->setWordWrap(true);
    // Secondary on the banner's own tint.
    const QPalette &panel = this->palette();
    // The text colour is fitted to what the eye sees, the translucent yellow laid over the panel's
    // Window colour. The panel's own palette is needed for that, as the local one already has
    // yellow in that role.
    setTextColor(subtitle,
                 Style::readable(Style::secondary(panel), Style::over(yellow, panel.color(QPalette::Window))));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    // One element for screen readers: both texts together.
    m_welcome->setAccessibleName(heading + QLatin1Char('\n') + hint);
    // Only the starting state; later changes arrive through showsWelcomeChanged.
    m_welcome->setVisible(m_launch.showsWelcome());
    return m_welcome;
}

QWidget *PanelView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *column = new QVBoxLayout(header);
    column->setContentsMargins(12, 12, 12, 4);
    column->setSpacing(10);

    auto *bar = new Rounded(0.6, header);
    bar->setFixedHeight(28);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    row->addWidget(Style::symbolLabel(bar, QStringLiteral("magnifyingglass"), Style::secondary(palette()), 14));
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(localized("Search CLIs"));
    QPalette clear = m_search->palette();
    // The field would otherwise paint its own background over the rounded bar.
    clear.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(clear);
    // Each edit goes straight to the model, which ignores an unchanged text.
    connect(m_search, &QLineEdit::textChanged, &m_model, &PanelModel::setSearch);
    row->addWidget(m_search, 1);
    m_clear = new QToolButton(bar);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setAutoRaise(true);
    m_clear->setIcon(symbol(QStringLiteral("xmark.circle.fill"), Style::secondary(palette()), 14));
    m_clear->setAccessibleName(localized("Clear search"));
    m_clear->setCursor(Qt::PointingHandCursor);
    // Clearing emits textChanged, so the model learns of it through the connection above.
    connect(m_clear, &QToolButton::clicked, m_search, &QLineEdit::clear);
    row->addWidget(m_clear);
    column->addWidget(bar);

    m_tabs = new QTabBar(header);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setAccessibleName(localized("Show"));
    m_tabs->setExpanding(true);
    // A larger font shortens the titles rather than scrolling the tabs.
    m_tabs->setUsesScrollButtons(false);
    m_tabs->setElideMode(Qt::ElideRight);
    m_tabs->setDrawBase(false);
    m_tabs->setDocumentMode(true);
    // Three blank tabs in the order of the Tab enumerators, since indexes are cast to Tab and
    // back. showCounts gives them their titles.
    for (int i = 0; i < 3; ++i)
        m_tabs->addTab(QString());
    // Connected after the tabs are added: the first tab becomes current by being added, and that
    // matches the model's starting tab anyway.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        // The index is -1 when no tab is current, which is no valid Tab.
        if (index >= 0)
            m_model.setTab(Tab(index));
    });
    column->addWidget(m_tabs);
    column->addWidget(buildShareButton());
    return header;
}

QWidget *PanelView::buildShareButton()
{
    m_share = new QWidget(this);
    m_share->setObjectName(QStringLiteral("share"));
    m_share->setFont(Style::caption());
    // A fixed height keeps the header from jumping as the progress bar or the problem text comes
    // and goes.
    m_share->setFixedHeight(14);
    auto *row = new QHBoxLayout(m_share);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Pushes whatever is visible to the trailing edge.
    row->addStretch(1);
    m_shareProgress = busyIndicator(m_share, QSize(32, 6));
    m_shareProgress->setObjectName(QStringLiteral("shareProgress"));
    m_shareProgress->setAccessibleName(localized("Updating the link…"));
    row->addWidget(m_shareProgress);
    m_shareProblem = new QLabel(m_share);
    // By default a QLabel guesses whether its text is markup; a problem text has to appear as it
    // was written.
    m_shareProblem->setTextFormat(Qt::PlainText);
    m_shareProblem->setObjectName(QStringLiteral("shareProblem"));
    setTextColor(m_shareProblem, Style::red(palette()));
    row->addWidget(m_shareProblem);
    m_shareButton = new QPushButton(m_share);
    m_shareButton->setObjectName(QStringLiteral("shareButton"));
    m_shareButton->setFlat(true);
    m_shareButton->setCursor(Qt::PointingHandCursor);
    m_shareButton->setIconSize(QSize(12, 12));
    // The style's usual frame and padding would not fit into the 14-pixel row.
    m_shareButton->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    setTextColor(m_shareButton, palette().color(QPalette::Link));
    connect(m_shareButton, &QPushButton::clicked, &m_model, &PanelModel::copyLink);
    row->addWidget(m_shareButton);
    return m_share;
}

// Puts the list and the empty state in one stack, where showContent picks the one that is seen.
// Both exist from the start, so switching loses nothing of the list.
QWidget *PanelView::buildContent()
{
    m_content = new QWidget(this);
    auto *stack = new QStackedLayout(m_content);
    m_list = new ToolList(m_model, m_rowEffects, m_content);
    stack->addWidget(m_list);

    m_empty = new QWidget(m_content);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(m_empty);
    // Together with the stretch at the end, this centres the visible pieces vertically, whichever
    // of them are hidden.
    column->addStretch(1);
    m_emptySymbol = new QLabel(m_empty);
    m_emptySymbol->setObjectName(QStringLiteral("emptySymbol"));
    m_emptySymbol->setAlignment(Qt::AlignCenter);
    column->addWidget(m_emptySymbol, 0, Qt::AlignHCenter);
    m_emptyProgress = busyIndicator(m_empty, QSize(64, 6));
    column->addWidget(m_emptyProgress, 0, Qt::AlignHCenter);
    m_emptyTitle = new QLabel(m_empty);
    m_emptyTitle->setTextFormat(Qt::PlainText);
    m_emptyTitle->setObjectName(QStringLiteral("emptyTitle"));
    m_emptyTitle->setFont(Style::headline());
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    column->addWidget(m_emptyTitle);
    m_emptyMessage = new QLabel(m_empty);
    // The message can quote the user's search, so a typed "<b>" must show as such.
    m_emptyMessage->setTextFormat(Qt::PlainText);
    m_emptyMessage->setObjectName(QStringLiteral("emptyMessage"));
    m_emptyMessage->setAlignment(Qt::AlignCenter);
    m_emptyMessage->setWordWrap(true);
    setTextColor(m_emptyMessage, Style::secondary(palette()));
    column->addWidget(m_emptyMessage);
    column->addStretch(1);
    stack->addWidget(m_empty);
    return m_content;
}

QWidget *PanelView::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *column = new QVBoxLayout(footer);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);
    column->addWidget(new SelfUpdateRow(m_selfUpdate, footer));

    // Stays an empty container until showProblems fills it, and is hidden while there are no lines
    // so that it takes no space.
    m_problems = new QWidget(footer);
    m_problemLines = new QVBoxLayout(m_problems);
    m_problemLines->setContentsMargins(0, 0, 0, 0);
    m_problemLines->setSpacing(6);
    column->addWidget(m_problems);

    auto *bar = new QWidget(footer);
    // At least 24 high: a larger font keeps its button's margins.
    bar->setMinimumHeight(24);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_gear = new QToolButton(bar);
    m_gear->setObjectName(QStringLiteral("gear"));
    m_gear->setAutoRaise(true);
    m_gear->setIcon(symbol(QStringLiteral("gearshape"), Style::secondary(palette()), 16));
    m_gear->setAccessibleName(localized("Settings"));
    // One click opens the menu at once; the style sheet below removes the arrow that would
    // announce it.
    m_gear->setPopupMode(QToolButton::InstantPopup);
    m_gear->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(m_gear);
    // The action is kept, because the model enables and disables it as loading ends and starts.
    m_checkAgain = menu->addAction(localized("Check again"), &m_model, &PanelModel::checkAgain);
    menu->addAction(localized("Settings…"), this, [this] {
        // Calling an empty std::function throws, so a panel made without this callback ignores the
        // entry.
        if (m_showSettings)
            m_showSettings();
    });
    menu->addSeparator();
    // The lambda reads m_quit when the entry is chosen, not when the menu is built.
    menu->addAction(localized("Quit Vantik"), this, [this] { m_quit(); });
    m_gear->setMenu(menu);
    row->addWidget(m_gear);

    m_status = new ElidingLabel(bar);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setFont(Style::caption());
    setTextColor(m_status, Style::secondary(palette()));
    // The label's own width request is ignored, so a long status can't push the buttons aside;
    // ElidingLabel cuts it to the room it gets.
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_status, 1);
    row->addSpacing(8);

    m_mainAction = new QPushButton(bar);
    m_mainAction->setObjectName(QStringLiteral("mainAction"));
    connect(m_mainAction, &QPushButton::clicked, &m_model, &PanelModel::performMainAction);
    row->addWidget(m_mainAction);
    column->addWidget(bar);
    return footer;
}

QList<Tool> PanelView::visible() const { return m_model.visibleTools(); }

void PanelView::showSearch()
{
    // Typing comes back here through searchChanged. Setting the same text again would throw the
    // cursor to the end, so only a difference is written.
    if (m_search->text() != m_model.search())
        m_search->setText(m_model.search());
    const bool searching = !m_model.search().isEmpty();
    m_clear->setVisible(searching);
    // The tab has no influence on a search, so the tabs are hidden until the field is empty again.
    m_tabs->setVisible(!searching);
}

// Runs on sectionsChanged as well as on emptyStateChanged. When a search goes from "ab" to "abc"
// without a match, the state stays noMatch, yet the message has to quote the new text; setSearch
// emits sectionsChanged in any case.
void PanelView::showContent()
{
    const bool empty = m_model.emptyState() != PanelModel::EmptyState::none;
    auto *stack = static_cast<QStackedLayout *>(m_content->layout());
    stack->setCurrentWidget(empty ? m_empty : static_cast<QWidget *>(m_list));
    if (empty)
        showEmptyState();
}

// The switch only collects the pieces; the lines after it apply them all. A piece a state doesn't
// set is therefore hidden and can't linger from the previous state.
void PanelView::showEmptyState()
{
    QString symbol, title, message;
    QColor color = Style::secondary(palette());
    bool loading = false;
    switch (m_model.emptyState()) {
    case PanelModel::EmptyState::none:
        return;
    case PanelModel::EmptyState::noMatch:
        message = localized("Nothing matches “%1”.").arg(m_model.search());
        break;
    case PanelModel::EmptyState::noFavorites:
        symbol = QStringLiteral("star");
        title = localized("No favorites yet");
        message = localized("Click the star next to a CLI to see it here.");
        break;
    case PanelModel::EmptyState::loading:
        loading = true;
        message = localized("Looking for CLIs…");
        break;
    case PanelModel::EmptyState::upToDate:
        symbol = QStringLiteral("checkmark.circle");
        color = Style::green(palette());
        title = localized("Everything is up to date");
        break;
    case PanelModel::EmptyState::noTools:
        message = localized("No CLIs found.");
        break;
    }
    m_emptySymbol->setVisible(!symbol.isEmpty());
    // The local string hides the imported function of the same name, hence the full Style::symbol.
    // Without a symbol the old picture stays in the hidden label.
    if (!symbol.isEmpty())
        m_emptySymbol->setPixmap(Style::symbol(symbol, color, 36).pixmap(36, 36));
    m_emptySymbol->setAccessibleName(symbol);
    m_emptyProgress->setVisible(loading);
    m_emptyTitle->setVisible(!title.isEmpty());
    m_emptyTitle->setText(title);
    m_emptyMessage->setVisible(!message.isEmpty());
    m_emptyMessage->setText(message);
}

void PanelView::showCounts()
{
    const PanelModel::Counts &counts = m_model.counts();
    // Positions follow the Tab enumerators: counts of 2, 14 and 3 read "Updates (2)", "All (14)"
    // and "Favorites (3)".
    m_tabs->setTabText(0, localized("Updates (%1)").arg(counts.updates));
    m_tabs->setTabText(1, localized("All (%1)").arg(counts.all));
    m_tabs->setTabText(2, localized("Favorites (%1)").arg(counts.favorites));
}

void PanelView::showShare()
{
    const PanelModel::Share &share = m_model.share();
    m_share->setVisible(share.shown);
    // A hidden share carries only defaults, so the children keep their old content. Becoming
    // visible changes the state and runs this again with real values.
    if (!share.shown)
        return;
    m_shareProgress->setVisible(share.working);
    m_shareProblem->setVisible(share.problem.has_value());
    m_shareProblem->setText(share.problem.value_or(QString()));
    m_shareButton->setText(share.copied ? localized("Link copied") : localized("Copy public link"));
    m_shareButton->setIcon(symbol(share.copied ? QStringLiteral("checkmark") : QStringLiteral("link"),
                                  palette().color(QPalette::Link), 12));
    // The button can be visible but disabled, for instance while the link is being worked on; the
    // tool tip then still tells what it does or why no favorite qualifies.
    m_shareButton->setEnabled(share.enabled);
    m_shareButton->setToolTip(share.help);
}

// Throws all lines away and builds them anew from the model; the model signals only real changes,
// so this stays rare.
void PanelView::showProblems()
{
    // Taking an item out of a layout hands over its ownership but leaves its widget alive, so both
    // are deleted. The rest move up, which is why index 0 works until the layout is empty.
    while (QLayoutItem *item = m_problemLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const PanelModel::Problem &problem : m_model.problems()) {
        auto *line = new QWidget(m_problems);
        line->setObjectName(QStringLiteral("problem"));
        // The line shows two rows at most, so the tool tip carries more of the problem, limited to
        // what the screen holds.
        setScreenfulToolTip(line, problem.help);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(Style::symbolLabel(line, QStringLiteral("exclamationmark.triangle"), Style::secondary(palette()), 12),
                       0, Qt::AlignTop);
        // At most two lines show: only their start of a long problem is laid out.
        auto *text = new QLabel(line);
        text->setTextFormat(Qt::PlainText);
        // The font has to be set before the text is cut and the height is computed, as both
        // measure with it.
        text->setFont(Style::caption());
        // The panel's whole width is more than the label gets beside its symbol and the margins,
        // so the estimate leans towards too much text, not too little.
        text->setText(visibleStart(problem.text, 2, width(), text->font()));
        text->setWordWrap(true);
        // Ignoring the width hint keeps a long line from widening the panel. The new policy
        // replaces the label's current one, so height-for-width must be set on it, or the layout
        // would not ask for the wrapped height.
        QSizePolicy wrapping(QSizePolicy::Ignored, QSizePolicy::Preferred);
        wrapping.setHeightForWidth(true);
        text->setSizePolicy(wrapping);
        // At most two lines, from the top: centred, a longer text would lose
        // half a line at each end.
        text->setMaximumHeight(2 * lineHeight(text->font()));
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        setTextColor(text, Style::secondary(palette()));
        row->addWidget(text, 1);
        m_problemLines->addWidget(line);
    }
    m_problems->setVisible(m_problemLines->count() > 0);
}

void PanelView::showStatus() { m_status->setText(m_model.status()); }

void PanelView::showMainAction()
{
    switch (m_model.mainAction()) {
    case PanelModel::MainAction::stop:
        m_mainAction->setText(localized("Stop"));
        m_mainAction->setToolTip(localized("The one in progress finishes; the others leave the queue."));
        m_mainAction->setDefault(false);
        break;
    case PanelModel::MainAction::updateAll:
        m_mainAction->setText(localized("Update all"));
        m_mainAction->setToolTip(QString());
        m_mainAction->setDefault(true);
        break;
    // The old text stays in the button, which is hidden below.
    case PanelModel::MainAction::none:
        break;
    }
    m_mainAction->setVisible(m_model.mainAction() != PanelModel::MainAction::none);
}

bool PanelView::event(QEvent *event)
{
    // Spontaneous show events come from the window system, such as a window being restored, and
    // don't count as an opening. The window is looked up here and not in the constructor, because
    // the panel may be placed in its window only later.
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        watchWindow();
        m_list->refreshRows();
        // Runs once the code that showed the panel is done, as a view's task
        // would: a refresh started right after the showing (the launch's)
        // counts its load first, so the stale check does not list again.
        QTimer::singleShot(0, this, [this] { m_model.opened(); });
    }
    return QWidget::event(event);
}

// Moves the event filter to the window that now holds the panel. A repeated showing in the same
// window returns early, and leaving the old window first keeps its events from arriving here.
void PanelView::watchWindow()
{
    QWidget *window = this->window();
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    m_window->installEventFilter(this);
}

bool PanelView::eventFilter(QObject *watched, QEvent *event)
{
    // Only the loss of activation matters. A running timer already watches the window, so further
    // changes are left to it.
    if (watched == m_window && event->type() == QEvent::ActivationChange && !m_window->isActiveWindow()
        && !m_closeWatch.isActive()) {
        // The window may be hidden already, which is settled at once. If it is still visible but
        // inactive, say behind a dialog, no further activation change need come when it hides, so
        // the timer keeps looking.
        checkClosed();
        if (m_window && m_window->isVisible() && !m_window->isActiveWindow())
            m_closeWatch.start();
    }
    // The event is only observed; the window still gets it.
    return QWidget::eventFilter(watched, event);
}

// Settles the watch in three cases: the window is gone, it is hidden, or it is active again.
// Visible but inactive changes nothing, so a running timer ticks on.
void PanelView::checkClosed()
{
    if (!m_window) {
        m_closeWatch.stop();
        return;
    }
    if (!m_window->isVisible()) {
        // Stopped before the model is told, so that one hiding is reported once and not again at
        // the next tick.
        m_closeWatch.stop();
        m_model.closed();
    } else if (m_window->isActiveWindow()) {
        m_closeWatch.stop();
    }
}

// Moves the focus by Tab or Shift+Tab and returns whether it found a place. Inside the list, the
// list moves it; at its edge, or from a control outside, the search goes round the remaining
// widgets, with the whole list standing as one stop.
bool PanelView::focusNextPrevChild(bool next)
{
    // The rows' controls come in display order wherever the list stands in
    // the chain; rows made late would otherwise come last, in making order.
    QWidget *focused = QApplication::focusWidget();
    if (!focused || !isAncestorOf(focused))
        return QWidget::focusNextPrevChild(next);
    const bool inList = m_list->isAncestorOf(focused);
    if (inList && m_list->moveFocus(focused, next))
        return true;
    // The focusable widgets around the list, in chain order; none marks the list.
    QList<QWidget *> order;
    // The focus chain is a ring, so the walk ends when it comes back to the panel. Widgets of
    // other parts of the window are passed over.
    for (QWidget *at = nextInFocusChain(); at != this; at = at->nextInFocusChain()) {
        if (at == m_list)
            order.append(nullptr);
        else if (isAncestorOf(at) && !m_list->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus)
                 && at->isEnabled() && at->isVisibleTo(this) && !at->focusProxy())
            order.append(at);
    }
    // The focused widget may have been filtered out above, for example for taking no Tab focus.
    // There is no starting point then, and Qt's own order decides.
    const qsizetype start = inList ? order.indexOf(nullptr) : order.indexOf(focused);
    if (start < 0)
        return QWidget::focusNextPrevChild(next);
    const bool listShown = m_list->isVisibleTo(this);
    for (qsizetype step = 1; step <= order.size(); ++step) {
        // With four entries and a start of 1, forward visits 2, 3, 0, 1 and backward 0, 3, 2, 1.
        // Adding size minus step keeps the sum from going negative before the remainder is taken.
        QWidget *candidate = order[(start + (next ? step : order.size() - step)) % order.size()];
        if (!candidate) {
            // The null pointer says that the focus comes from outside the list. If the list is
            // hidden or takes no focus, the search passes on to the next widget.
            if (listShown && m_list->moveFocus(nullptr, next))
                return true;
            continue;
        }
        candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    // Reached when no widget outside the list qualifies and the list took no focus either.
    return false;
}
