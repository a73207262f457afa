#include "PanelView.h"

#include "DateText.h"
#include "FavoritesLink.h"
#include "Launch.h"
#include "PanelParts.h"
#include "Localized.h"
#include "SelfUpdate.h"
#include "SelfUpdateRow.h"
#include "Settings.h"
#include "StatusGlyph.h"
#include "Store.h"
#include "Style.h"
#include "ToolList.h"
#include "Usage.h"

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

using namespace PanelParts;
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
        fill.setAlphaF(fill.alphaF() * m_opacity);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }

private:
    qreal m_opacity;
};

// The opening work: fresh last uses, then a refresh when the last one is old.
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

QCoro::Task<> copyLink(FavoritesLink &link, QString list) { co_await link.copy(std::move(list)); }

} // namespace

PanelView::PanelView(Store &store, SelfUpdate &selfUpdate, Launch &launch, std::function<void()> showSettings,
                     QWidget *parent)
    : QWidget(parent), m_store(store), m_selfUpdate(selfUpdate), m_launch(launch),
      m_showSettings(std::move(showSettings)), m_quit([] { qApp->quit(); })
{
    // The window may hold it lower on a small work area; the list gives way.
    setFixedWidth(380);
    setMaximumHeight(540);
    resize(380, 540);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildWelcome());
    column->addWidget(buildHeader());
    column->addWidget(buildContent(), 1);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    setTextColor(divider, Style::quaternaryFill(palette()).darker(300));
    column->addWidget(divider);
    column->addWidget(buildFooter());

    m_closeWatch.setInterval(std::chrono::milliseconds(200));
    connect(&m_closeWatch, &QTimer::timeout, this, &PanelView::checkClosed);

    for (auto signal : {&Store::toolsChanged, &Store::activityChanged, &Store::failuresChanged,
                        &Store::lastRefreshChanged, &Store::hiddenSourcesChanged, &Store::favoritesChanged,
                        &Store::loadingChanged})
        connect(&m_store, signal, this, &PanelView::refresh);
    // The problem lines are remade only when what they show changed.
    connect(&m_store, &Store::problemsChanged, this, &PanelView::refreshProblems);
    connect(&m_store, &Store::hiddenSourcesChanged, this, &PanelView::refreshProblems);
    connect(&m_store, &Store::toolsChanged, this, [this] { m_list->setTools(m_store.tools()); });
    connect(&m_store.usage(), &Usage::statesChanged, this, [this] { m_list->setUsage(m_store.usage().states()); });
    FavoritesLink &link = m_store.favoritesLink();
    for (auto signal : {&FavoritesLink::isEnabledChanged, &FavoritesLink::phaseChanged,
                        &FavoritesLink::usernameChanged, &FavoritesLink::pageChanged})
        connect(&link, signal, this, &PanelView::refreshShare);
    connect(&m_launch, &Launch::showsWelcomeChanged, this,
            [this] { m_welcome->setVisible(m_launch.showsWelcome()); });
    refresh();
    refreshProblems();
}

QWidget *PanelView::buildWelcome()
{
    m_welcome = new QWidget(this);
    m_welcome->setObjectName(QStringLiteral("welcome"));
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
    setTextColor(subtitle, Style::secondary(palette));
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    // One element for screen readers: both texts together.
    m_welcome->setAccessibleName(heading + QLatin1Char('\n') + hint);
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
    row->addWidget(symbolLabel(bar, QStringLiteral("magnifyingglass"), Style::secondary(palette()), 14));
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setFrame(false);
    m_search->setPlaceholderText(localized("Search CLIs"));
    QPalette clear = m_search->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    m_search->setPalette(clear);
    connect(m_search, &QLineEdit::textChanged, this, &PanelView::refreshContent);
    row->addWidget(m_search, 1);
    m_clear = new QToolButton(bar);
    m_clear->setObjectName(QStringLiteral("clearSearch"));
    m_clear->setAutoRaise(true);
    m_clear->setIcon(symbol(QStringLiteral("xmark.circle.fill"), Style::secondary(palette()), 14));
    m_clear->setAccessibleName(localized("Clear search"));
    m_clear->setCursor(Qt::PointingHandCursor);
    connect(m_clear, &QToolButton::clicked, m_search, &QLineEdit::clear);
    row->addWidget(m_clear);
    column->addWidget(bar);

    m_tabs = new QTabBar(header);
    m_tabs->setObjectName(QStringLiteral("tabs"));
    m_tabs->setAccessibleName(localized("Show"));
    m_tabs->setExpanding(true);
    m_tabs->setDrawBase(false);
    m_tabs->setDocumentMode(true);
    for (int i = 0; i < 3; ++i)
        m_tabs->addTab(QString());
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0)
            setTab(Tab(index));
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
    m_share->setFixedHeight(14);
    auto *row = new QHBoxLayout(m_share);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addStretch(1);
    m_shareProgress = busyIndicator(m_share, QSize(32, 6));
    m_shareProgress->setObjectName(QStringLiteral("shareProgress"));
    m_shareProgress->setAccessibleName(localized("Updating the link…"));
    row->addWidget(m_shareProgress);
    m_shareProblem = new QLabel(m_share);
    m_shareProblem->setTextFormat(Qt::PlainText);
    m_shareProblem->setObjectName(QStringLiteral("shareProblem"));
    setTextColor(m_shareProblem, Style::red(palette()));
    row->addWidget(m_shareProblem);
    m_shareButton = new QPushButton(m_share);
    m_shareButton->setObjectName(QStringLiteral("shareButton"));
    m_shareButton->setFlat(true);
    m_shareButton->setCursor(Qt::PointingHandCursor);
    m_shareButton->setIconSize(QSize(12, 12));
    m_shareButton->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; }"));
    setTextColor(m_shareButton, palette().color(QPalette::Link));
    connect(m_shareButton, &QPushButton::clicked, this, &PanelView::copyLink);
    row->addWidget(m_shareButton);
    return m_share;
}

QWidget *PanelView::buildContent()
{
    m_content = new QWidget(this);
    auto *stack = new QStackedLayout(m_content);
    m_list = new ToolList(m_store, m_confirming, m_environment, m_content);
    stack->addWidget(m_list);

    m_empty = new QWidget(m_content);
    m_empty->setObjectName(QStringLiteral("emptyState"));
    auto *column = new QVBoxLayout(m_empty);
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

    m_problems = new QWidget(footer);
    m_problemLines = new QVBoxLayout(m_problems);
    m_problemLines->setContentsMargins(0, 0, 0, 0);
    m_problemLines->setSpacing(6);
    column->addWidget(m_problems);

    auto *bar = new QWidget(footer);
    bar->setFixedHeight(24);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_gear = new QToolButton(bar);
    m_gear->setObjectName(QStringLiteral("gear"));
    m_gear->setAutoRaise(true);
    m_gear->setIcon(symbol(QStringLiteral("gearshape"), Style::secondary(palette()), 16));
    m_gear->setAccessibleName(localized("Settings"));
    m_gear->setPopupMode(QToolButton::InstantPopup);
    m_gear->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto *menu = new QMenu(m_gear);
    m_checkAgain = menu->addAction(localized("Check again"), this, [this] { checkAgain(m_store); });
    menu->addAction(localized("Settings…"), this, [this] {
        if (m_showSettings)
            m_showSettings();
    });
    menu->addSeparator();
    menu->addAction(localized("Quit Vantik"), this, [this] { m_quit(); });
    m_gear->setMenu(menu);
    row->addWidget(m_gear);

    m_status = new QLabel(bar);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setFont(Style::caption());
    setTextColor(m_status, Style::secondary(palette()));
    m_status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_status, 1);
    row->addSpacing(8);

    m_mainAction = new QPushButton(bar);
    m_mainAction->setObjectName(QStringLiteral("mainAction"));
    connect(m_mainAction, &QPushButton::clicked, this, [this] {
        if (m_mainStops)
            m_store.cancelWaiting();
        else
            updateAll(m_store, m_pending);
    });
    row->addWidget(m_mainAction);
    column->addWidget(bar);
    return footer;
}

QString PanelView::search() const { return m_search->text(); }

void PanelView::setSearch(const QString &text) { m_search->setText(text); }

void PanelView::setTab(Tab tab)
{
    if (tab == m_tab)
        return;
    m_tab = tab;
    m_tabs->setCurrentIndex(int(tab));
    refreshContent();
}

QList<Tool> PanelView::visible() const
{
    const QList<Tool> all = m_store.tools();
    QList<Tool> shown;
    const QString text = m_search->text();
    if (!text.isEmpty()) {
        // Case-insensitive by the user's locale; no trimming, so spaces count.
        const QLocale locale;
        const QString needle = locale.toLower(text);
        for (const Tool &tool : all) {
            if (locale.toLower(tool.name).contains(needle, Qt::CaseInsensitive)
                || locale.toLower(tool.summary).contains(needle, Qt::CaseInsensitive))
                shown.append(tool);
        }
        return shown;
    }
    for (const Tool &tool : all) {
        const QString id = tool.id();
        bool keep = false;
        switch (m_tab) {
        case Tab::all:
            keep = true;
            break;
        case Tab::favorites:
            keep = m_store.favorites().contains(id);
            break;
        case Tab::updates:
            keep = tool.latest || m_store.activity().contains(id) || m_store.failures().contains(id);
            break;
        }
        if (keep)
            shown.append(tool);
    }
    return shown;
}

void PanelView::refresh()
{
    refreshCounts();
    refreshContent();
    refreshFooter();
}

void PanelView::refreshContent()
{
    const QList<Tool> shown = visible();
    const bool searching = !m_search->text().isEmpty();
    m_clear->setVisible(searching);
    m_tabs->setVisible(!searching);

    QList<ToolList::Section> sections;
    for (Source source : Source::allCases()) {
        ToolList::Section section{source, {}};
        for (const Tool &tool : shown) {
            if (tool.source == source)
                section.tools.append(tool);
        }
        if (!section.tools.isEmpty())
            sections.append(std::move(section));
    }
    m_list->setSections(sections);
    auto *stack = static_cast<QStackedLayout *>(m_content->layout());
    stack->setCurrentWidget(shown.isEmpty() ? m_empty : static_cast<QWidget *>(m_list));
    if (shown.isEmpty())
        refreshEmptyState();
    refreshShare();
}

void PanelView::refreshEmptyState()
{
    const QString text = m_search->text();
    const QColor secondary = Style::secondary(palette());
    QString symbol, title, message;
    QColor color = secondary;
    bool loading = false;
    if (!text.isEmpty()) {
        message = localized("Nothing matches “%1”.").arg(text);
    } else if (m_tab == Tab::favorites && m_store.favorites().isEmpty()) {
        symbol = QStringLiteral("star");
        title = localized("No favorites yet");
        message = localized("Click the star next to a CLI to see it here.");
    } else if (m_store.loading() >= 1) {
        loading = true;
        message = localized("Looking for CLIs…");
    } else if (!m_store.tools().isEmpty() && m_tab != Tab::favorites) {
        symbol = QStringLiteral("checkmark.circle");
        color = Style::green(palette());
        title = localized("Everything is up to date");
    } else {
        message = localized("No CLIs found.");
    }
    m_emptySymbol->setVisible(!symbol.isEmpty());
    if (!symbol.isEmpty())
        m_emptySymbol->setPixmap(Style::symbol(symbol, color, 36).pixmap(36, 36));
    m_emptySymbol->setAccessibleName(symbol);
    m_emptyProgress->setVisible(loading);
    m_emptyTitle->setVisible(!title.isEmpty());
    m_emptyTitle->setText(title);
    m_emptyMessage->setVisible(!message.isEmpty());
    m_emptyMessage->setText(message);
}

void PanelView::refreshCounts()
{
    const QList<Tool> all = m_store.tools();
    int favorites = 0;
    for (const Tool &tool : all)
        favorites += m_store.favorites().contains(tool.id());
    m_tabs->setTabText(0, localized("Updates (%1)").arg(m_store.updateCount()));
    m_tabs->setTabText(1, localized("All (%1)").arg(all.size()));
    m_tabs->setTabText(2, localized("Favorites (%1)").arg(favorites));
}

void PanelView::refreshShare()
{
    FavoritesLink &link = m_store.favoritesLink();
    const std::optional<QString> list = m_store.publicFavorites();
    if (m_publicList && *m_publicList != list)
        link.clearResult();
    m_publicList = list;

    const bool shown = m_search->text().isEmpty() && m_tab == Tab::favorites && link.isEnabled()
                       && m_content->layout() && static_cast<QStackedLayout *>(m_content->layout())->currentWidget() == m_list;
    m_share->setVisible(shown);
    if (!shown)
        return;
    const auto phase = link.phase();
    m_shareProgress->setVisible(phase == FavoritesLink::Phase::working);
    const auto problem = link.problem();
    m_shareProblem->setVisible(problem.has_value());
    m_shareProblem->setText(problem.value_or(QString()));
    const bool copied = phase == FavoritesLink::Phase::copied;
    m_shareButton->setText(copied ? localized("Link copied") : localized("Copy public link"));
    m_shareButton->setIcon(symbol(copied ? QStringLiteral("checkmark") : QStringLiteral("link"),
                                         palette().color(QPalette::Link), 12));
    m_shareButton->setEnabled(list && link.isUsernameValid() && phase != FavoritesLink::Phase::working);
    m_shareButton->setToolTip(
        list ? localized("Publishes the name and source of these CLIs on %1 and copies the address. The ones "
                         "without a public page are left out.")
                   .arg(QUrl(Settings::serviceBaseURL()).host())
             : localized("None of your favorites has a public page."));
}

void PanelView::copyLink()
{
    if (const auto list = m_store.publicFavorites())
        ::copyLink(m_store.favoritesLink(), *list);
}

void PanelView::refreshProblems()
{
    while (QLayoutItem *item = m_problemLines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (Source source : Source::allCases()) {
        const auto problem = m_store.problems().constFind(source);
        if (m_store.hiddenSources().contains(source) || problem == m_store.problems().constEnd())
            continue;
        auto *line = new QWidget(m_problems);
        line->setObjectName(QStringLiteral("problem"));
        setScreenfulToolTip(line, *problem);
        auto *row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        row->addWidget(symbolLabel(line, QStringLiteral("exclamationmark.triangle"), Style::secondary(palette()), 12),
                       0, Qt::AlignTop);
        // At most two lines show: only their start of a long problem is laid out.
        auto *text = new QLabel(line);
        text->setTextFormat(Qt::PlainText);
        text->setFont(Style::caption());
        text->setText(visibleStart(QStringLiteral("%1: %2").arg(source.title(), *problem), 2, width(), text->font()));
        text->setWordWrap(true);
        QSizePolicy wrapping(QSizePolicy::Ignored, QSizePolicy::Preferred);
        wrapping.setHeightForWidth(true);
        text->setSizePolicy(wrapping);
        // At most two lines.
        text->setMaximumHeight(2 * QFontMetrics(text->font()).lineSpacing());
        setTextColor(text, Style::secondary(palette()));
        row->addWidget(text, 1);
        m_problemLines->addWidget(line);
    }
    m_problems->setVisible(m_problemLines->count() > 0);
}

void PanelView::refreshFooter()
{
    // Status line.
    const auto &activity = m_store.activity();
    const QList<Tool> all = m_store.tools();
    QString status;
    for (const Tool &tool : all) {
        if (activity.value(tool.id(), Store::Activity::waiting) == Store::Activity::updating) {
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
    m_status->setText(status);
    m_checkAgain->setEnabled(m_store.loading() == 0);

    // Main action.
    m_pending.clear();
    for (const Tool &tool : m_store.outdated()) {
        if (!activity.contains(tool.id()))
            m_pending.append(tool);
    }
    const bool waiting = std::find(activity.begin(), activity.end(), Store::Activity::waiting) != activity.end();
    m_mainStops = waiting;
    if (waiting) {
        m_mainAction->setText(localized("Stop"));
        m_mainAction->setToolTip(localized("The one in progress finishes; the others leave the queue."));
        m_mainAction->setDefault(false);
    } else if (m_pending.size() >= 2) {
        m_mainAction->setText(localized("Update all"));
        m_mainAction->setToolTip(QString());
        m_mainAction->setDefault(true);
    }
    m_mainAction->setVisible(waiting || m_pending.size() >= 2);
}

bool PanelView::event(QEvent *event)
{
    if (event->type() == QEvent::Show && !event->spontaneous()) {
        watchWindow();
        m_list->refreshRows();
        // Runs once the code that showed the panel is done, as a view's task
        // would: a refresh started right after the showing (the launch's)
        // counts its load first, so the stale check does not list again.
        // The task uses only the store, which outlives the view.
        QTimer::singleShot(0, this, [this] { opening(m_store); });
    }
    return QWidget::event(event);
}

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
    if (watched == m_window && event->type() == QEvent::ActivationChange && !m_window->isActiveWindow()
        && !m_closeWatch.isActive()) {
        checkClosed();
        if (m_window && m_window->isVisible() && !m_window->isActiveWindow())
            m_closeWatch.start();
    }
    return QWidget::eventFilter(watched, event);
}

void PanelView::checkClosed()
{
    if (!m_window) {
        m_closeWatch.stop();
        return;
    }
    if (!m_window->isVisible()) {
        m_closeWatch.stop();
        m_confirming.set(std::nullopt);
        m_launch.setShowsWelcome(false);
    } else if (m_window->isActiveWindow()) {
        m_closeWatch.stop();
    }
}
