// What the menu-bar application costs: the time from starting the process
// until its icon sits in the tray, and what it uses while idle (CPU time,
// wake-ups, resident memory) with an empty home. Runs on a private desktop
// (Xvfb, openbox, trayer, a session bus of its own).
//
// Build with -DVANTIK_BENCH=ON (a Release build measures what users run),
// then run bench/app_bench; it exits 1 when a target is missed.

#include "support/Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int rounds = 9;
constexpr double iconTargetMs = 300;
constexpr qint64 residentTargetKb = 60 * 1024;
constexpr int idleSeconds = 60;

const QString executable = QStringLiteral(VANTIK_EXECUTABLE);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// User and system CPU time of the process, in clock ticks.
qint64 cpuTicks(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString stat = QString::fromLatin1(file.readAll());
    // Fields after the command name in parentheses; utime and stime are the
    // 14th and 15th of the whole line.
    const QStringList fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

qint64 statusValue(const QString &path, const char *key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const auto match = QRegularExpression(QStringLiteral("^%1:\\s+(\\d+)").arg(key), QRegularExpression::MultilineOption)
                           .match(QString::fromLatin1(file.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// Context switches of the main thread, which runs the event loop and every
// timer: how often it woke up.
qint64 wakeUps(qint64 pid)
{
    const QString status = QStringLiteral("/proc/%1/task/%1/status").arg(pid);
    return statusValue(status, "voluntary_ctxt_switches") + statusValue(status, "nonvoluntary_ctxt_switches");
}

void sleepMs(int ms)
{
    Test::eventually([] { return false; }, ms);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QStringList missing = Test::Desktop::missingPrograms(); !missing.isEmpty()) {
        std::fprintf(stderr, "missing: %s (scripts/setup installs them)\n", qPrintable(missing.join(", ")));
        return 1;
    }
    Test::Desktop desktop;
    if (!desktop.start()) {
        std::fprintf(stderr, "the private desktop did not start\n");
        return 1;
    }
    const QString tray = desktop.tray();
    bool met = true;

    // Start until the tray holds the icon. Each round on a fresh empty home,
    // started as at login so the panel stays closed.
    std::vector<double> shown;
    for (int round = 0; round < rounds; ++round) {
        QTemporaryDir home;
        QElapsedTimer timer;
        timer.start();
        QProcess &application = desktop.launch(executable, {"--launched-at-login"}, home.path());
        bool found = false;
        while (timer.elapsed() < 10'000) {
            if (desktop.tool("xwininfo", {"-tree", "-id", tray}).contains("\"Vantik\"")) {
                found = true;
                break;
            }
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        application.terminate();
        application.waitForFinished(5000);
        if (!found) {
            std::fprintf(stderr, "round %d: no icon in the tray after 10 s\n", round);
            return 1;
        }
        shown.push_back(ms);
        // Let the tray settle before the next start.
        sleepMs(300);
    }
    const double iconMs = median(shown);
    const double iconMax = *std::max_element(shown.begin(), shown.end());

    // Idle: once the start-up refresh is over, a minute of nothing.
    QTemporaryDir home;
    QProcess &application = desktop.launch(executable, {"--launched-at-login"}, home.path());
    application.waitForStarted();
    const qint64 pid = application.processId();
    QElapsedTimer settling;
    settling.start();
    qint64 last = cpuTicks(pid);
    int quietSeconds = 0;
    while (quietSeconds < 3 && settling.elapsed() < 120'000) {
        sleepMs(1000);
        const qint64 now = cpuTicks(pid);
        quietSeconds = now == last ? quietSeconds + 1 : 0;
        last = now;
    }
    const double settledS = settling.elapsed() / 1000.0;
    const qint64 ticksBefore = cpuTicks(pid);
    const qint64 wakeUpsBefore = wakeUps(pid);
    sleepMs(idleSeconds * 1000);
    const qint64 ticks = cpuTicks(pid) - ticksBefore;
    const qint64 wokeUp = wakeUps(pid) - wakeUpsBefore;
    const QString status = QStringLiteral("/proc/%1/status").arg(pid);
    const qint64 residentKb = statusValue(status, "VmRSS");
    const qint64 threads = statusValue(status, "Threads");
    const double cpuMs = ticks * 1000.0 / double(sysconf(_SC_CLK_TCK));

    std::printf("start until the icon is in the tray (%d rounds, empty home): median %.1f ms, slowest %.1f ms "
                "(target %.0f ms)\n",
                rounds, iconMs, iconMax, iconTargetMs);
    std::printf("start-up refresh over after %.1f s; then %d s idle with the panel closed:\n", settledS, idleSeconds);
    std::printf("  CPU time %.0f ms; the main thread woke %lld times (%lld threads in all)\n", cpuMs,
                (long long)wokeUp, (long long)threads);
    std::printf("  resident memory %lld kB (target %lld kB)\n", (long long)residentKb, (long long)residentTargetKb);
    if (iconMs > iconTargetMs) {
        std::printf("MISSED: the icon took longer than %.0f ms\n", iconTargetMs);
        met = false;
    }
    if (residentKb > residentTargetKb) {
        std::printf("MISSED: more than %lld kB resident\n", (long long)residentTargetKb);
        met = false;
    }
    return met ? 0 : 1;
}
