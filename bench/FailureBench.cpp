// An update that fails with 64 MiB of output, on one line and in many lines,
// run by the real runner while the panel is open: the longest time the main
// thread does not answer, from the press until the failure box is painted
// and its help text is shown; and the same for a source whose listing fails
// with that much output.
//
// Target: the main thread answers within 100 ms throughout. Prints the
// figures; exits 1 when one is missed.

#include "app/Launch.h"
#include "app/panel/PanelView.h"
#include "app/panel/ToolList.h"
#include "app/panel/ToolRow.h"
#include "inventory/Shell.h"
#include "platform/Defaults.h"
#include "store/SelfUpdate.h"
#include "store/Store.h"
#include "support/StoreRig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double targetMs = 100;

// The longest gap between the ticks of a fast timer on the main thread.
struct StallMeter {
    QTimer timer;
    QElapsedTimer clock;
    double longest = 0;
    StallMeter()
    {
        timer.setInterval(2);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = std::max(longest, clock.nsecsElapsed() / 1e6);
            clock.restart();
        });
    }
    void start()
    {
        longest = 0;
        clock.start();
        timer.start();
    }
    double stop()
    {
        timer.stop();
        return std::max(longest, clock.nsecsElapsed() / 1e6);
    }
};

void spinFor(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

template <typename Done>
bool spinUntil(Done done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

const char *const oneLine = "head -c 67108864 /dev/zero | tr '\\0' x >&2; exit 1";
const char *const manyLines =
    "yes 'npm ERR! code EACCES: permission denied, open /usr/local/lib/node_modules' | head -c 67108864 >&2; exit 1";

struct Setup {
    Test::TempHome home;
    Defaults defaults{home.at("defaults.ini")};
    Defaults launchDefaults{home.at("launch.ini")};
    Launch launch{launchDefaults};
    Tool tool = Test::tool(Source::npm, QStringLiteral("noisy"));
    std::optional<QString> listingFailure;
    std::unique_ptr<Store> store;

    Store &make()
    {
        Store::Effects effects;
        effects.list = [this](Source source) -> QCoro::Task<QList<Tool>> {
            if (source == Source::cargo && listingFailure)
                throw ShellError(*listingFailure);
            co_return source == tool.source ? QList<Tool>{tool} : QList<Tool>{};
        };
        effects.updates = [this](QList<Tool>) -> QCoro::Task<Inventory::Updates> {
            Inventory::Updates updates;
            updates.latest.insert(tool.id(), QStringLiteral("9.0.0"));
            co_return updates;
        };
        effects.run = [](QStringList arguments, double timeout) { return Shell::run(std::move(arguments), timeout); };
        effects.trash = [](const QString &) {};
        effects.now = [] { return QDateTime::currentDateTime(); };
        effects.lockPath = home.at(".cache/bench/working.lock");
        store = std::make_unique<Store>(defaults, effects);
        Test::run(store->refresh());
        return *store;
    }
};

// The update's failure: from the press to the painted box, then its help text.
std::pair<double, double> failedUpdate(const char *script)
{
    Setup setup;
    setup.tool.update = QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromLatin1(script)};
    Store &store = setup.make();
    SelfUpdate selfUpdate("1.0.0", "14.0.0", false, setup.defaults, [] { return false; });
    PanelView panel(store, selfUpdate, setup.launch, [] {});
    panel.show();
    spinFor(200);

    StallMeter meter;
    meter.start();
    auto done = store.perform(Store::Action::update, store.tools().first());
    ToolRow *row = nullptr;
    QPlainTextEdit *box = nullptr;
    spinUntil(
        [&] {
            row = panel.list().row(store.tools().first().id());
            box = row ? row->findChild<QPlainTextEdit *>(QStringLiteral("message")) : nullptr;
            return done->isDone() && box && box->isVisible();
        },
        60'000);
    spinFor(300);
    const double shown = meter.stop();
    if (!box) {
        std::fprintf(stderr, "the failure box never showed\n");
        return {1e9, 1e9};
    }

    meter.start();
    QToolTip::showText(box->mapToGlobal(QPoint(4, 4)), box->toolTip(), box);
    spinFor(300);
    const double tip = meter.stop();
    QToolTip::hideText();
    return {shown, tip};
}

// A source's listing failing with as much output: from the refresh to the
// panel showing the problem.
double failedListing(const char *script)
{
    Setup setup;
    Store &store = setup.make();
    SelfUpdate selfUpdate("1.0.0", "14.0.0", false, setup.defaults, [] { return false; });
    PanelView panel(store, selfUpdate, setup.launch, [] {});
    panel.show();
    spinFor(200);
    // The failure text the reader passes on from a real run.
    const ShellResult result =
        Test::run(Shell::run({QStringLiteral("/bin/sh"), QStringLiteral("-c"), QString::fromLatin1(script)}, 600));
    if (result.status != 0)
        setup.listingFailure = result.failureText();
    StallMeter meter;
    meter.start();
    Test::run(store.refresh());
    spinFor(300);
    if (store.problems().contains(Source::cargo) != setup.listingFailure.has_value())
        std::fprintf(stderr, "the listing's problem is not what was asked for\n");
    return meter.stop();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    bool met = true;
    const auto report = [&met](const char *what, double ms) {
        std::printf("  %-52s %8.1f ms\n", what, ms);
        met = met && ms <= targetMs;
    };
    std::printf("longest time the main thread does not answer (target %.0f ms)\n", targetMs);
    report("update fails at once, without output: until painted", failedUpdate("exit 1").first);
    const auto [lineShown, lineTip] = failedUpdate(oneLine);
    report("update fails, 64 MiB on one line: until painted", lineShown);
    report("  its help text shown", lineTip);
    const auto [linesShown, linesTip] = failedUpdate(manyLines);
    report("update fails, 64 MiB in many lines: until painted", linesShown);
    report("  its help text shown", linesTip);
    report("listing succeeds: until painted", failedListing("exit 0"));
    report("listing fails, 64 MiB on one line: until painted", failedListing(oneLine));
    report("listing fails, 64 MiB in many lines: until painted", failedListing(manyLines));
    return met ? 0 : 1;
}
