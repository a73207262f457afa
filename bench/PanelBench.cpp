// The panel with 1,000 tools in the store: the time from making the panel to
// its first paint, the time one keystroke in the search field takes to bring
// the list up to date and repaint it, what one tool's change of activity
// redraws, and the resident memory, also once every row has been made.
//
// Targets: open ≤ 150 ms, keystroke ≤ 16 ms, one row redrawn per activity
// change, ≤ 80 MB resident. Prints the figures; exits 1 when one is missed.

#include "app/Launch.h"
#include "app/panel/PanelView.h"
#include "app/panel/ToolList.h"
#include "store/SelfUpdate.h"
#include "support/StoreRig.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int toolCount = 1000;

double residentMegabytes()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Counts paints of one widget, so a measurement can end at the paint.
struct PaintWatch : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    // Runs the event loop until a new paint arrived; the milliseconds spent.
    void waitForPaint(int before)
    {
        QElapsedTimer guard;
        guard.start();
        while (paints == before && guard.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 1);
    }
};

void fill(Test::StoreRig &rig)
{
    const std::pair<Source, int> sources[] = {{Source::homebrew, 300}, {Source::npm, 250}, {Source::cargo, 150},
                                              {Source::pipx, 150},     {Source::go, 100},  {Source::gem, 50}};
    int number = 0;
    for (auto [source, count] : sources) {
        for (int i = 0; i < count; ++i, ++number) {
            Tool tool = Test::tool(source, QStringLiteral("tool-%1-%2").arg(source.rawValue().toLower()).arg(i),
                                   QStringLiteral("A command-line tool number %1 for measuring the panel").arg(number),
                                   QStringLiteral("1.%1.0").arg(i % 17));
            tool.homepage = QUrl(QStringLiteral("https://example.org/tool-%1").arg(number));
            if (number % 10 == 0)
                rig.latest.insert(tool.id(), QStringLiteral("2.0.0"));
            rig.add(tool);
        }
    }
}

struct Figure {
    const char *name;
    double value;
    double limit;
    const char *unit;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    Test::StoreRig rig;
    fill(rig);
    Store &store = rig.make();
    rig.refresh();
    for (int i = 0; i < toolCount; i += 7)
        store.setFavorite(true, store.tools().at(i));
    Defaults launchDefaults(rig.home.at("launch.ini"));
    Launch launch(launchDefaults);
    SelfUpdate selfUpdate("1.0.0", "14.0.0", false, rig.defaults, [] { return false; });
    const double baseline = residentMegabytes();

    // Opening: made, shown, painted.
    QElapsedTimer timer;
    timer.start();
    PanelView panel(store, selfUpdate, launch, [] {});
    PaintWatch watch;
    panel.list().viewport()->installEventFilter(&watch);
    panel.show();
    watch.waitForPaint(0);
    const double openMs = timer.nsecsElapsed() / 1e6;
    const double openResident = residentMegabytes();

    // Switching to every tool.
    timer.restart();
    int paints = watch.paints;
    panel.setTab(PanelView::Tab::all);
    watch.waitForPaint(paints);
    const double allTabMs = timer.nsecsElapsed() / 1e6;

    // Keystrokes: each one filters, places the rows on screen and repaints.
    QLineEdit *search = panel.findChild<QLineEdit *>("search");
    std::vector<double> keys;
    const QList<Qt::Key> typed = {Qt::Key_T, Qt::Key_O, Qt::Key_O, Qt::Key_L, Qt::Key_Minus, Qt::Key_G,
                                  Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_Backspace,
                                  Qt::Key_Backspace, Qt::Key_Backspace, Qt::Key_9, Qt::Key_9, Qt::Key_Backspace,
                                  Qt::Key_Backspace};
    int listPaints = 0;
    for (Qt::Key key : typed) {
        paints = watch.paints;
        timer.restart();
        QTest::keyClick(search, key);
        // The re-measure and the repaint of what changed follow on the next
        // passes of the loop.
        for (int pass = 0; pass < 3; ++pass)
            QApplication::processEvents();
        keys.push_back(timer.nsecsElapsed() / 1e6);
        listPaints += watch.paints != paints;
    }
    search->clear();
    std::sort(keys.begin(), keys.end());
    const double keyMedian = keys[keys.size() / 2];
    const double keyMax = keys.back();

    // One tool's activity: only its own row brings its widgets up to date.
    QCoreApplication::processEvents();
    ToolList &list = panel.list();
    QHash<ToolRow *, int> revisions;
    const QStringList ids = list.ids();
    for (const QString &id : ids) {
        if (ToolRow *row = list.row(id))
            revisions.insert(row, row->revision());
    }
    rig.runGate = std::make_shared<Completion>();
    const Tool target = store.tools().at(3);
    timer.restart();
    auto done = store.perform(Store::Action::update, target);
    const double activityMs = timer.nsecsElapsed() / 1e6;
    int redrawn = 0, replaced = 0;
    for (auto it = revisions.begin(); it != revisions.end(); ++it) {
        redrawn += it.key()->revision() != it.value();
        replaced += list.row(it.key()->tool().id()) != it.key();
    }
    rig.runGate->finish();
    Test::run(done->wait());

    // Every row made: scroll the whole list of all tools through the view.
    QScrollBar *bar = list.verticalScrollBar();
    timer.restart();
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
        bar->setValue(value);
        QCoreApplication::processEvents();
    }
    const double scrollMs = timer.nsecsElapsed() / 1e6;
    const double fullResident = residentMegabytes();

    // The same change with every row kept: still one row's widgets.
    QHash<ToolRow *, int> allRevisions;
    for (const QString &id : ids) {
        if (ToolRow *row = list.row(id))
            allRevisions.insert(row, row->revision());
    }
    rig.runGate = std::make_shared<Completion>();
    timer.restart();
    done = store.perform(Store::Action::update, store.tools().at(500));
    const double allActivityMs = timer.nsecsElapsed() / 1e6;
    int allRedrawn = 0;
    for (auto it = allRevisions.begin(); it != allRevisions.end(); ++it)
        allRedrawn += it.key()->revision() != it.value();
    rig.runGate->finish();
    Test::run(done->wait());

    // A screen reader attaches: every row of a fresh panel is made, the ones
    // off screen after the first paint.
    double readerOpenMs = 0, readerTreeMs = 0, readerResident = 0;
    {
        timer.restart();
        PanelView reader(store, selfUpdate, launch, [] {});
        QAccessible::setActive(true);
        PaintWatch readerWatch;
        reader.list().viewport()->installEventFilter(&readerWatch);
        reader.setTab(PanelView::Tab::all);
        reader.show();
        readerWatch.waitForPaint(0);
        readerOpenMs = timer.nsecsElapsed() / 1e6;
        while (reader.list().keptRows() < reader.list().ids().size() && timer.elapsed() < 10000)
            QApplication::processEvents();
        readerTreeMs = timer.nsecsElapsed() / 1e6;
        readerResident = residentMegabytes();
        QAccessible::setActive(false);
    }

    std::printf("panel with %d tools (%d kept rows after scrolling through all)\n", toolCount, list.keptRows());
    std::printf("  resident before the panel   %7.1f MB\n", baseline);
    std::printf("  all tab: switch and paint   %7.2f ms\n", allTabMs);
    std::printf("  keystroke median            %7.2f ms (%d of %zu keystrokes repainted the list)\n", keyMedian,
                listPaints, keys.size());
    std::printf("  scrolling through all rows  %7.1f ms\n", scrollMs);
    std::printf("  activity change handled in  %7.2f ms, rows redrawn %d of %lld, rows replaced %d\n", activityMs,
                redrawn, qsizetype(revisions.size()), replaced);
    std::printf("  with every row kept: change handled in %.2f ms, rows redrawn %d of %lld\n", allActivityMs,
                allRedrawn, qsizetype(allRevisions.size()));
    std::printf("  screen reader attached: open until painted %.1f ms, every row made after %.1f ms, resident "
                "%.1f MB (both panels)\n",
                readerOpenMs, readerTreeMs, readerResident);
    const Figure figures[] = {
        {"open until painted", openMs, 150, "ms"},
        {"keystroke until painted (max)", keyMax, 16, "ms"},
        {"rows redrawn by one activity change", double(std::max(redrawn, allRedrawn)), 1, "rows"},
        {"resident after opening", openResident, 80, "MB"},
        {"resident with every row made", fullResident, 80, "MB"},
    };
    bool ok = replaced == 0;
    for (const Figure &figure : figures) {
        const bool within = figure.value <= figure.limit;
        ok &= within;
        std::printf("%-4s %-38s %8.2f %s (limit %.0f)\n", within ? "ok" : "MISS", figure.name, figure.value, figure.unit,
                    figure.limit);
    }
    return ok ? 0 : 1;
}
