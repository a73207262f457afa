// How long the newest-version lookup of many npm tools takes against a
// local registry out of this process, over HTTP/1.1 and over HTTP/2 (TLS),
// with no delay and with 50 ms per request. Prints the figures and whether
// they meet the targets:
//   1,000 lookups at 50 ms: at most 4 s over HTTP/1.1;
//   1,000 lookups with no delay: HTTP/2 no slower than HTTP/1.1, and the
//   time per lookup within 1.3 x that at 200.
// Then HTTP/2 at scale, 1,000 and 5,000 lookups at 50 ms, with the CPU time
// of this process per lookup. Targets: 1,000 at most 0.2 s, 5,000 at most
// 0.5 s, and the CPU per lookup at 5,000 within 1.2 x that at 1,000.
// Each figure is the median of several rounds after one round that opens
// the connections.
//
//   lookup_bench                       the figures
//   lookup_bench <http1|http2> <count> <delay ms> <rounds>
//                                      one case only, for a profiler

#include "BenchRegistry.h"

#include "inventory/Inventory.h"
#include "support/Support.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int rounds = 15;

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

bool failed = false;

// Milliseconds of one lookup of the tools against the registry at base.
double lookUp(const QString &base, const QList<Tool> &tools)
{
    qputenv("VANTIK_NPM_REGISTRY", base.toUtf8());
    QElapsedTimer timer;
    timer.start();
    const Inventory::Updates updates = Test::run(Inventory::updates(tools));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (updates.failures != 0 || updates.latest.size() != tools.size()) {
        std::fprintf(stderr, "%s: %d of %lld lookups failed\n", qPrintable(base), updates.failures,
                     qlonglong(tools.size()));
        failed = true;
    }
    return ms;
}

// User and system time of this process, all its threads.
double cpuMs()
{
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &time) { return double(time.tv_sec) * 1000 + double(time.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double median(const QString &base, int count, int times)
{
    const QList<Tool> tools = npmTools(count);
    lookUp(base, tools);
    std::vector<double> values;
    for (int i = 0; i < times; ++i)
        values.push_back(lookUp(base, tools));
    return median(values);
}

const char *verdict(bool met) { return met ? "met" : "NOT MET"; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 5) {
        Bench::Registry registry(atoi(argv[3]));
        registry.trustHere();
        const QString base = QByteArray(argv[1]) == "http2" ? registry.http2() : registry.http1();
        const double ms = median(base, atoi(argv[2]), atoi(argv[4]));
        std::printf("%s, %s lookups, %s ms delay: %.1f ms\n", argv[1], argv[2], argv[3], ms);
        return failed ? 1 : 0;
    }

    struct Row {
        int delayMs, count;
        double http1 = 0, http2 = 0;
    };
    std::vector<Row> rows;
    for (int delayMs : {0, 50}) {
        Bench::Registry registry(delayMs);
        registry.trustHere();
        for (int count : {1, 200, 1000}) {
            // The protocols take turns, so a busy moment of the machine
            // weighs on both alike.
            const QList<Tool> tools = npmTools(count);
            lookUp(registry.http1(), tools);
            lookUp(registry.http2(), tools);
            std::vector<double> http1, http2;
            for (int i = 0; i < rounds; ++i) {
                http1.push_back(lookUp(registry.http1(), tools));
                http2.push_back(lookUp(registry.http2(), tools));
            }
            rows.push_back(Row{delayMs, count, median(http1), median(http2)});
        }
    }

    std::printf("npm lookups against a local registry (Node, out of process); medians of %d rounds\n", rounds);
    std::printf("%8s %7s %12s %12s %14s %14s\n", "delay", "lookups", "HTTP/1.1 ms", "HTTP/2 ms", "HTTP/1.1 ms/1",
                "HTTP/2 ms/1");
    for (const Row &row : rows)
        std::printf("%5d ms %7d %12.1f %12.1f %14.3f %14.3f\n", row.delayMs, row.count, row.http1, row.http2,
                    row.http1 / row.count, row.http2 / row.count);

    // HTTP/2 at scale, with the CPU time each lookup costs.
    struct Scale {
        int count;
        double ms = 0, cpuPerLookup = 0;
    };
    std::vector<Scale> scale;
    {
        Bench::Registry registry(50);
        registry.trustHere();
        for (int count : {1000, 5000}) {
            const QList<Tool> tools = npmTools(count);
            lookUp(registry.http2(), tools);
            std::vector<double> times, cpu;
            for (int i = 0; i < 5; ++i) {
                const double before = cpuMs();
                times.push_back(lookUp(registry.http2(), tools));
                cpu.push_back((cpuMs() - before) / count);
            }
            scale.push_back(Scale{count, median(times), median(cpu)});
        }
    }
    std::printf("\nHTTP/2 at 50 ms; medians of 5 rounds\n");
    std::printf("%7s %12s %16s\n", "lookups", "HTTP/2 ms", "CPU ms/lookup");
    for (const Scale &row : scale)
        std::printf("%7d %12.1f %16.4f\n", row.count, row.ms, row.cpuPerLookup);

    auto find = [&rows](int delayMs, int count) {
        return *std::find_if(rows.begin(), rows.end(),
                             [&](const Row &row) { return row.delayMs == delayMs && row.count == count; });
    };
    const Row slow = find(50, 1000), fast = find(0, 1000), fast200 = find(0, 200);
    std::printf("target: 1,000 at 50 ms over HTTP/1.1 <= 4000 ms: %.1f ms, %s\n", slow.http1,
                verdict(slow.http1 <= 4000));
    std::printf("target: 1,000 with no delay, HTTP/2 <= HTTP/1.1: %.1f ms vs %.1f ms, %s\n", fast.http2, fast.http1,
                verdict(fast.http2 <= fast.http1));
    for (auto [name, at200, at1000] : {std::tuple{"HTTP/1.1", fast200.http1, fast.http1},
                                       std::tuple{"HTTP/2", fast200.http2, fast.http2}}) {
        const double ratio = (at1000 / 1000) / (at200 / 200);
        std::printf("target: %s time per lookup at 1,000 <= 1.3 x at 200: %.2f x, %s\n", name, ratio,
                    verdict(ratio <= 1.3));
    }
    const double cpuRatio = scale[1].cpuPerLookup / scale[0].cpuPerLookup;
    std::printf("target: 1,000 at 50 ms over HTTP/2 <= 200 ms: %.1f ms, %s\n", scale[0].ms,
                verdict(scale[0].ms <= 200));
    std::printf("target: 5,000 at 50 ms over HTTP/2 <= 500 ms: %.1f ms, %s\n", scale[1].ms,
                verdict(scale[1].ms <= 500));
    std::printf("target: HTTP/2 CPU per lookup at 5,000 <= 1.2 x at 1,000: %.2f x, %s\n", cpuRatio,
                verdict(cpuRatio <= 1.2));
    return failed ? 1 : 0;
}
