// How long the newest-version lookup of many npm tools takes against a
// registry that answers every request after a fixed delay. The lookups run
// concurrently, so the total stays far below tools × delay.

#include "Inventory.h"
#include "Support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int delayMs = 50;

QList<Tool> npmTools(int count)
{
    QList<Tool> tools;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("tool%1").arg(i);
        tools.append(Tool{.source = Source::npm,
                          .name = name,
                          .version = QStringLiteral("1.0.0"),
                          .registry = Registry(Registry::npm, name),
                          .removal = Removal::unavailable({})});
    }
    return tools;
}

void lookUp(benchmark::State &state)
{
    const int count = int(state.range(0));
    Test::HttpServer server;
    server.fallback([](const Test::HttpServer::Request &) {
        return Test::HttpServer::Response{200, R"({"version":"2.0.0","homepage":"https://example.org"})", delayMs};
    });
    qputenv("VANTIK_NPM_REGISTRY", server.base().toUtf8());
    const QList<Tool> tools = npmTools(count);

    for (auto _ : state) {
        const Inventory::Updates updates = Test::run(Inventory::updates(tools));
        if (updates.failures != 0 || updates.latest.size() != count)
            state.SkipWithError("lookups failed");
    }
    state.counters["tools"] = count;
    state.counters["delay_ms"] = delayMs;
}

BENCHMARK(lookUp)->Arg(1)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The headline figure, printed plainly: 500 lookups against one lookup.
void summary()
{
    Test::HttpServer server;
    server.fallback([](const Test::HttpServer::Request &) {
        return Test::HttpServer::Response{200, R"({"version":"2.0.0"})", delayMs};
    });
    qputenv("VANTIK_NPM_REGISTRY", server.base().toUtf8());

    auto timed = [](const QList<Tool> &tools) {
        QElapsedTimer timer;
        timer.start();
        const Inventory::Updates updates = Test::run(Inventory::updates(tools));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        if (updates.failures != 0)
            std::fprintf(stderr, "%d lookups failed\n", updates.failures);
        return ms;
    };
    const double one = timed(npmTools(1));
    const double many = timed(npmTools(500));
    std::printf("one lookup: %.1f ms; 500 lookups: %.1f ms (sequential bound 500 x %d ms = %d ms); "
                "500 lookups take %.1f x one lookup's latency, %.1f x faster than one after another\n",
                one, many, delayMs, 500 * delayMs, many / one, 500.0 * delayMs / many);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    return 0;
}
