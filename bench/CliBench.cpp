// What `vantik outdated --json` costs on a fixture home beyond its slowest
// source, what starting it costs, and how it compares with
// `npm outdated -g --json` on the same npm prefix and the same registry.
//
// The fixture: a fake brew whose `outdated` sleeps a known time (the slowest
// command the run starts), real npm packages installed into a temporary
// prefix, and a local registry answering both Vantik and npm. Every other
// source stays visible except Standalone, which would scan this machine's
// /usr/local/bin. Each round runs every command once, side by side; the
// figures are medians.
//
// Then, at scale, against the Node registry of bench/registry.js answering
// every request after 50 ms: generated global npm prefixes of 20, 200,
// 1,000 and 5,000 packages, half of them outdated, where
// `vantik outdated --json` (npm source only) over HTTP/1.1 and over HTTP/2
// is compared with `npm outdated -g --json` and `npm ls -g --depth=0 --json`,
// checking that Vantik and npm name the same outdated packages with the
// same newest versions. Targets at 1,000 and 5,000 packages: Vantik over HTTP/1.1 at
// most 0.5 x npm outdated; over HTTP/2 at most npm ls + 1 s.
//
// Then `vantik list --json` of a home with 25,000 and 50,000 scripts in
// ~/.local/bin (Standalone source only). Targets: 50,000 at most 2.1 x
// 25,000 and at most 2.5 s.
//
// Last, `vantik list --json` of a home with 1,000, 2,000 and 4,000 copies of
// a native program in ~/.local/bin, each asked its version (Standalone
// source only), with the CPU time of Vantik and the programs it started.
// Targets: 4,000 at most 2.3 x 2,000 (both less the time of an empty home)
// and at most 3 s.
//
// Build with -DVANTIK_BENCH=ON (a Release build measures what users run),
// then run bench/cli_bench; it exits 1 when an output was not as expected.

#include "BenchRegistry.h"
#include "inventory/Tool.h"
#include "platform/BuildSettings.h"
#include "platform/Defaults.h"
#include "support/NativeProgram.h"
#include "support/Support.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <map>
#include <cstdio>
#include <vector>

namespace {

// Runs vantik and npm as child processes inside throwaway homes and compares their wall times,
// memory and output. A Fixture builds one such home with its settings, fake brew and in-process
// registry, and its run method starts every measured command. main runs either one named section
// or the small fixture followed by the sections for scale, scripts and native programs. Each
// section returns whether the outputs were as expected, and that decides the exit code; a missed
// time target is only printed.
constexpr int slowestMs = 1000;
constexpr int packages = 20;
constexpr int rounds = 5;

struct Timed {
    double ms = 0;
    // Stays -1 when the program could not be started or was ended by a signal.
    int code = -1;
    QByteArray out;
    QByteArray err;
    qint64 ownPeakKb = 0; // the process's VmHWM, sampled while it runs
    double cpuMs = 0;     // user and system time of the process and the children it waited for
};

// User and system time of the finished children this process waited for.
double childrenCpuMs()
{
    // RUSAGE_CHILDREN is a running total over all children reaped so far, so one reading says
    // nothing about a single run; run takes the difference of two. Grandchildren count only if
    // their own parent waited for them.
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    // 1 s and 250,000 µs give 1250 ms.
    const auto ms = [](const timeval &time) { return double(time.tv_sec) * 1000 + double(time.tv_usec) / 1000; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// One temporary home and everything its commands need. It must outlive the commands it runs, since
// their environment points at its paths and its registry. Each new Fixture starts with the same
// hidden source and the same fake brew; the caller then narrows the sources and adds packages,
// scripts or programs.
class Fixture {
public:
    Fixture()
    {
        // Resolved first, so that paths written here agree with those a program resolves itself
        // when the temporary folder lies behind a symbolic link. The home is appended afterwards
        // because canonicalPath gives an empty string for a folder that does not exist yet.
        m_home = QDir(m_dir.path()).canonicalPath() + "/home";
        QDir().mkpath(m_home + "/tmp");
        QDir().mkpath(prefix());
        // Most measured runs of Vantik go through this link; main also times a start by the
        // executable's real path.
        QFile::link(QStringLiteral(VANTIK_EXECUTABLE), link());
        m_registry.fallback([](const Test::HttpServer::Request &request) { return answer(request); });
        showAllBut({Source::standalone});
        fakeBrew();
    }

    QString home() const { return m_home; }

    void showAllBut(const QList<Source> &hidden) const
    {
        // Each call replaces the whole list, so the next run follows the last call only. It works
        // on the settings file itself, because the reader is another process that starts later.
        QStringList names;
        for (Source source : hidden)
            names.append(source.rawValue());
        // Sorted so that the stored list does not depend on the order in which the caller named
        // the sources.
        names.sort();
        Defaults defaults(m_home + "/.config/" + BuildSettings::bundleIdentifier() + ".conf");
        defaults.setStringArray("hiddenSources", names);
        defaults.sync();
    }

    void showOnly(Source shown) const
    {
        // Hides the complement, so a source added to Source::allCases is hidden here without a
        // change to this method.
        QList<Source> hidden = Source::allCases();
        hidden.removeAll(shown);
        showAllBut(hidden);
    }
    QString prefix() const { return m_home + "/npm-global"; }
    QString link() const { return m_home + "/vantik"; }

    QProcessEnvironment environment() const
    {
        // Built afresh for each run, so useRegistries takes effect from the next run on. The
        // caller's variables are the starting point, which keeps PATH and with it the way to npm
        // and node.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // npm reads npm_config_ variables in either case, so one inherited from the shell could
        // change the prefix or the registry. The keys are a separate list, which makes removing
        // entries inside the loop possible.
        for (const QString &name : env.keys()) {
            if (name.startsWith("VANTIK_") || name.startsWith("npm_config_", Qt::CaseInsensitive))
                env.remove(name);
        }
        // Without these, programs fall back to folders below HOME, such as ~/.config, where
        // showAllBut writes its settings.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
            env.remove(name);
        env.insert("HOME", m_home);
        env.insert("TMPDIR", m_home + "/tmp");
        env.insert("NPM_CONFIG_PREFIX", prefix());
        // The slash is added here, so useRegistries expects addresses without one at the end.
        env.insert("NPM_CONFIG_REGISTRY", (m_npmRegistry.isEmpty() ? m_registry.base() : m_npmRegistry) + "/");
        // The update check, the funding note and the audit would add requests or output that have
        // nothing to do with the comparison.
        env.insert("NPM_CONFIG_UPDATE_NOTIFIER", "false");
        env.insert("NPM_CONFIG_FUND", "false");
        env.insert("NPM_CONFIG_AUDIT", "false");
        env.insert("GOFLAGS", "-mod=mod");
        // Keeps the go command from fetching modules over the network.
        env.insert("GOPROXY", "off");
        // Lookups for the other sources also go to the fixture's own server, which answers 404 to
        // names that do not start with bench-tool-. The figures therefore do not depend on public
        // registries.
        for (const char *name : {"NPM_REGISTRY", "PYPI_REGISTRY", "CRATES_REGISTRY", "RUBYGEMS_REGISTRY",
                                 "PACKAGIST_REGISTRY", "NUGET_REGISTRY", "KREW_INDEX", "RUSTUP_RELEASES"})
            env.insert(QStringLiteral("VANTIK_") + name, m_registry.base());
        // Has to follow the loop above, which has already set VANTIK_NPM_REGISTRY to the
        // in-process server; this insert replaces that value.
        if (!m_vantikRegistry.isEmpty())
            env.insert("VANTIK_NPM_REGISTRY", m_vantikRegistry);
        if (!m_certificate.isEmpty())
            env.insert("VANTIK_BENCH_CA_FILE", m_certificate);
        return env;
    }

    // Points npm and Vantik's npm lookups at other registries.
    void useRegistries(const QString &npm, const QString &vantik, const QString &certificate)
    {
        // An empty address brings back the in-process server, and an empty certificate leaves
        // VANTIK_BENCH_CA_FILE unset. The settings last until the next call, so a caller that
        // switches back and forth must pass all three each time.
        m_npmRegistry = npm;
        m_vantikRegistry = vantik;
        m_certificate = certificate;
    }

    // bench-tool-<i> at 1.0.0 with one command, in its folder under parent.
    static QString writePackage(const QString &parent, int i)
    {
        // The same name pattern appears in answer and in the expected results of compareAtScale;
        // the three have to change together.
        const QString name = QStringLiteral("bench-tool-%1").arg(i);
        const QString folder = parent + "/" + name;
        Test::writeFile(folder + "/package.json",
                        QJsonDocument(QJsonObject{{"name", name},
                                                  {"version", "1.0.0"},
                                                  {"bin", QJsonObject{{name, "cli.js"}}}})
                            .toJson());
        Test::writeScript(folder + "/cli.js", "");
        return name;
    }

    // A global prefix as npm leaves it, written directly: bench-tool-<i> at
    // 1.0.0 with its command linked into bin.
    void generatePackages(int count) const
    {
        // Made before the loop, since QFile::link does not create missing folders.
        QDir().mkpath(prefix() + "/bin");
        for (int i = 0; i < count; ++i) {
            const QString name = writePackage(prefix() + "/lib/node_modules", i);
            // The target is relative to the folder of the link, not to the working directory: from
            // prefix/bin, ../lib leads to prefix/lib.
            QFile::link("../lib/node_modules/" + name + "/cli.js", prefix() + "/bin/" + name);
        }
    }

    // Real packages, packed and installed globally with npm.
    bool installPackages()
    {
        // Goes through tarballs because npm only links a package that is installed from a folder,
        // while a tarball is unpacked into the prefix like a package from a registry. Returns
        // false as soon as one of the two npm runs fails.
        QStringList folders;
        for (int i = 0; i < packages; ++i) {
            folders.append(m_home + "/packages/" + writePackage(m_home + "/packages", i));
        }
        const QString tarballs = m_home + "/tarballs";
        QDir().mkpath(tarballs);
        if (run("npm", QStringList{"pack", "--silent", "--pack-destination", tarballs} + folders).code != 0)
            return false;
        // Offline is enough, as the packages declare no dependencies that npm would have to fetch.
        QStringList install{"install", "-g", "--offline"};
        for (const QString &file : QDir(tarballs).entryList({"*.tgz"}))
            install.append(tarballs + "/" + file);
        return run("npm", install).code == 0;
    }

    // Runs a program to its end on the event loop, so the registry answers
    // meanwhile.
    Timed run(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(m_home);
        // A command that asks a question reads end of file at once instead of waiting for an
        // answer.
        process.setStandardInputFile(QProcess::nullDevice());
        Timed result;
        QEventLoop loop;
        // Connected before the start, so that the end of even a very short program reaches the
        // loop once it runs.
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout, [&] {
            // The largest reading is kept because peakOf gives 0 once the process is gone, and
            // because the kernel's counter starts over when the process executes another program.
            // A process that ends before the first sample is left with 0.
            result.ownPeakKb = std::max(result.ownPeakKb, peakOf(process.processId()));
        });
        const double cpuBefore = childrenCpuMs();
        QElapsedTimer clock;
        // Started before the process, so the time includes creating it and loading the program.
        clock.start();
        process.start(program, arguments);
        if (!process.waitForStarted(10'000)) {
            std::fprintf(stderr, "cannot start %s\n", qPrintable(program));
            return result;
        }
        sampler.start(2);
        // The program may already have ended during waitForStarted. Its quit would then have come
        // before the loop ran and had no effect, and exec would wait forever.
        if (process.state() != QProcess::NotRunning)
            loop.exec();
        result.ms = double(clock.nsecsElapsed()) / 1e6;
        // Valid only after the child has been reaped, which the end of the process implies.
        // Another child reaped in the meantime would be counted too, so runs on this process must
        // not overlap.
        result.cpuMs = childrenCpuMs() - cpuBefore;
        // The exit code means nothing after a crash, so that case becomes -1 and cannot pass for a
        // success.
        result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        // QProcess has buffered both streams while the loop ran, so a long report could not fill a
        // pipe and stall the program.
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

private:
    static qint64 peakOf(qint64 pid)
    {
        // A missing file or line gives 0, which the maximum in run ignores.
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        static const QRegularExpression line(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
        const auto match = line.match(QString::fromLatin1(status.readAll()));
        return match.hasMatch() ? match.captured(1).toLongLong() : 0;
    }

    // Vantik asks "/<name>/latest"; npm asks for the whole document "/<name>".
    static Test::HttpServer::Response answer(const Test::HttpServer::Request &request)
    {
        // Cuts off a query: /bench-tool-3/latest?x=1 gives the parts bench-tool-3 and latest.
        const QString path = QString::fromUtf8(request.path).section('?', 0, 0);
        const QStringList parts = path.mid(1).split('/');
        const QString name = parts.value(0);
        if (!name.startsWith("bench-tool-"))
            return {404, "{}"};
        // value gives an empty string when the path has only a name, so such a request goes on to
        // the whole document. Both replies call 1.1.0 the latest while 1.0.0 is installed, which
        // makes every package of the small fixture outdated.
        if (parts.value(1) == "latest")
            return {200, QJsonDocument(QJsonObject{{"name", name}, {"version", "1.1.0"}}).toJson()};
        QJsonObject versions;
        for (const char *version : {"1.0.0", "1.1.0"}) {
            // The tarball address only fills the field: npm outdated compares versions and
            // downloads no package.
            versions.insert(version, QJsonObject{{"name", name},
                                                 {"version", version},
                                                 {"dist", QJsonObject{{"tarball", "http://127.0.0.1:1/none.tgz"}}}});
        }
        return {200, QJsonDocument(QJsonObject{{"name", name},
                                               {"dist-tags", QJsonObject{{"latest", "1.1.0"}}},
                                               {"versions", versions}})
                         .toJson()};
    }


    void fakeBrew() const
    {
        QJsonArray formulae, outdated;
        // The number of formulae is repeated in main, where 10 + packages tools are expected, so
        // both places have to change together.
        for (int i = 0; i < 10; ++i) {
            const QString name = QStringLiteral("formula%1").arg(i);
            formulae.append(QJsonObject{
                {"name", name}, {"full_name", name}, {"desc", QJsonValue::Null}, {"homepage", QJsonValue::Null},
                {"linked_keg", "1.0"}, {"pinned", false},
                {"installed", QJsonArray{QJsonObject{{"version", "1.0"}, {"installed_on_request", true}}}}});
            outdated.append(QJsonObject{{"name", name},
                                        {"installed_versions", QJsonArray{"1.0"}},
                                        {"current_version", "2.0"},
                                        {"pinned", false},
                                        {"pinned_version", QJsonValue::Null}});
            // Gives the formula a file under the folder that brew --prefix prints, in the layout
            // opt/formula0/bin/formula0.
            Test::writeFile(m_home + "/brew/opt/" + name + "/bin/" + name, "");
        }
        Test::writeFile(m_home + "/brew/info.json",
                        QJsonDocument(QJsonObject{{"formulae", formulae}, {"casks", QJsonArray{}}}).toJson());
        Test::writeFile(m_home + "/brew/outdated.json",
                        QJsonDocument(QJsonObject{{"formulae", outdated}, {"casks", QJsonArray{}}}).toJson());
        // Only the first argument is looked at, so outdated --json=v2 and plain outdated behave
        // alike, and other subcommands print nothing. HOME is expanded when the script runs, which
        // is why run has to set it. A slowestMs of 1000 becomes sleep 1.
        Test::writeScript(m_home + "/.local/bin/brew",
                          QStringLiteral("case \"$1\" in\n"
                                         "  info) cat \"$HOME/brew/info.json\" ;;\n"
                                         "  --prefix) echo \"$HOME/brew\" ;;\n"
                                         "  outdated) sleep %1; cat \"$HOME/brew/outdated.json\" ;;\n"
                                         "esac")
                              .arg(slowestMs / 1000.0));
    }

    // Declared first and therefore destroyed last: the home is removed only after the registry is
    // gone.
    QTemporaryDir m_dir;
    QString m_home;
    Test::HttpServer m_registry;
    QString m_npmRegistry, m_vantikRegistry, m_certificate;
};

// Sorts its own copy, so the caller's order is kept. Five values give the one at index 2, the true
// middle; an even count gives the upper of the two middle values, and no values give 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Reads the report that GNU time writes to standard error with -v. A result of -1 marks a report
// without that line, for instance when time itself could not be started.
qint64 maxResidentKb(const QByteArray &timeReport)
{
    static const QRegularExpression line(QStringLiteral("Maximum resident set size \\(kbytes\\): (\\d+)"));
    const auto match = line.match(QString::fromUtf8(timeReport));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Output that is not JSON, or has no tools array, counts as 0 tools, so a failed run shows up as a
// wrong count.
int countTools(const QByteArray &vantikJson)
{
    return int(QJsonDocument::fromJson(vantikJson).object().value("tools").toArray().size());
}

using Outdated = std::map<QString, QString>; // name to newest version

// Keyed by name, so the order of the tools does not matter when reports are compared, and entries
// of the same name fall together.
Outdated vantikOutdated(const QByteArray &json)
{
    Outdated outdated;
    for (const QJsonValue &tool : QJsonDocument::fromJson(json).object().value("tools").toArray())
        outdated[tool["name"].toString()] = tool["latest"].toString();
    return outdated;
}

Outdated npmOutdated(const QByteArray &json)
{
    Outdated outdated;
    // npm reports an object whose keys are the package names, where Vantik gives an array of
    // tools; both end up in the same map type so that they compare directly.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    for (auto it = object.begin(); it != object.end(); ++it)
        outdated[it.key()] = it.value().toObject().value("latest").toString();
    return outdated;
}

const char *verdict(bool met) { return met ? "met" : "NOT MET"; }

// vantik outdated --json against npm outdated -g --json at several sizes.
bool compareAtScale()
{
    constexpr int delayMs = 50;
    constexpr int scaleRounds = 3;
    // One server process serves all sizes and rounds. No check follows, because the constructor
    // ends the benchmark itself when openssl or node fails.
    Bench::Registry registry(delayMs);
    bool correct = true;
    std::printf("\nat scale: generated global prefixes, half the packages outdated, a Node registry answering "
                "after %d ms (HTTP/1.1 and HTTP/2 over TLS); npm source only; medians of %d rounds\n",
                delayMs, scaleRounds);
    std::printf("%9s %12s %16s %16s %20s %18s %18s\n", "packages", "npm ls ms", "vantik h1.1 ms", "vantik h2 ms",
                "npm outdated ms", "h1.1 / npm outd.", "h2 - npm ls ms");
    // For each size four medians in a fixed order: npm ls, Vantik over HTTP/1.1, Vantik over
    // HTTP/2, npm outdated. The table and the targets below pick them by index.
    std::map<int, std::array<double, 4>> at;
    for (int count : {20, 200, 1000, 5000}) {
        // A new home for each size, so nothing that a program stored there for 200 packages is
        // left when 1,000 are measured. The rounds of one size share their home.
        Fixture fixture;
        fixture.generatePackages(count);
        fixture.showOnly(Source::npm);
        Outdated expected;
        // The even numbers are the outdated half: with 20 packages these are 0, 2 and so on up to
        // 18, ten entries. The comparison holds only while the registry reports newer versions for
        // the same ones.
        for (int i = 0; i < count; i += 2)
            expected[QStringLiteral("bench-tool-%1").arg(i)] = "1.1.0";

        std::vector<double> listing, http1, http2, npm;
        for (int round = 0; round < scaleRounds; ++round) {
            // Both tools use HTTP/1.1 for the next three commands. The empty certificate also
            // clears the one left by the HTTP/2 run of the round before.
            fixture.useRegistries(registry.http1(), registry.http1(), {});
            listing.push_back(fixture.run("npm", {"ls", "-g", "--depth=0", "--json"}).ms);
            const Timed plain = fixture.run(fixture.link(), {"outdated", "--json"});
            http1.push_back(plain.ms);
            const Timed theirs = fixture.run("npm", {"outdated", "-g", "--json"});
            npm.push_back(theirs.ms);
            // Only Vantik moves to HTTP/2; npm keeps its address and does not run again before the
            // next round sets everything anew.
            fixture.useRegistries(registry.http1(), registry.http2(), registry.certificate());
            const Timed secure = fixture.run(fixture.link(), {"outdated", "--json"});
            http2.push_back(secure.ms);

            // Compares names and versions in each round instead of exit codes. Output that cannot
            // be read becomes an empty map and so counts as a difference.
            const std::pair<const char *, Outdated> reports[] = {
                {"vantik over HTTP/1.1", vantikOutdated(plain.out)},
                {"vantik over HTTP/2", vantikOutdated(secure.out)},
                {"npm outdated", npmOutdated(theirs.out)},
            };
            for (const auto &[who, report] : reports) {
                if (report != expected) {
                    // When the two counts in this message are equal, the names or versions differ.
                    std::fprintf(stderr, "%d packages: %s names %zu outdated packages, expected %zu\n", count, who,
                                 report.size(), expected.size());
                    correct = false;
                }
            }
        }
        std::array<double, 4> &last = at[count];
        last = {median(listing), median(http1), median(http2), median(npm)};
        std::printf("%9d %12.1f %16.1f %16.1f %20.1f %18.3f %18.1f\n", count, last[0], last[1], last[2], last[3],
                    last[1] / last[3], last[2] - last[0]);
    }
    std::printf("outdated sets: Vantik (both protocols) and npm %s\n",
                correct ? "name the same packages with the same newest versions" : "DIFFER (see standard error)");
    for (const auto &[count, last] : at) {
        // The small sizes appear in the table only; no target applies to them.
        if (count < 1000)
            continue;
        std::printf("target: %d packages, vantik over HTTP/1.1 <= 0.5 x npm outdated -g --json: %.3f x, %s\n", count,
                    last[1] / last[3], verdict(last[1] <= 0.5 * last[3]));
        std::printf("target: %d packages, vantik over HTTP/2 <= npm ls -g --depth=0 --json + 1 s: %.1f ms vs "
                    "%.1f ms, %s\n",
                    count, last[2], last[0] + 1000, verdict(last[2] <= last[0] + 1000));
    }
    // Tells only whether the reports agreed. A target that is not met leaves it unchanged.
    return correct;
}

// The runs of vantik list --json on the fixture, after one more that fills
// the file system's caches.
std::vector<Timed> listings(const Fixture &fixture, int rounds)
{
    // Its result is dropped; a failure here shows only if the measured rounds fail as well.
    fixture.run(fixture.link(), {"list", "--json"});
    std::vector<Timed> runs;
    for (int round = 0; round < rounds; ++round)
        runs.push_back(fixture.run(fixture.link(), {"list", "--json"}));
    return runs;
}

// vantik list --json of a home with many scripts in ~/.local/bin.
bool listManyScripts()
{
    constexpr int listRounds = 5;
    std::printf("\nlisting: vantik list --json, Standalone source only, scripts in ~/.local/bin; medians of %d "
                "rounds after one more\n",
                listRounds);
    bool correct = true;
    double at[2] = {};
    int index = 0;
    for (int count : {25000, 50000}) {
        Fixture fixture;
        fixture.showOnly(Source::standalone);
        // The Fixture has put its fake brew into the very folder that is listed here, so it is
        // removed to leave only the generated scripts.
        QFile::remove(fixture.home() + "/.local/bin/brew");
        for (int i = 0; i < count; ++i)
            Test::writeScript(fixture.home() + QStringLiteral("/.local/bin/script-%1").arg(i), "");
        std::vector<double> times;
        for (const Timed &listed : listings(fixture, listRounds)) {
            times.push_back(listed.ms);
            // At least count, not exactly: the Standalone source also looks into /usr/local/bin,
            // where this machine may have tools of its own.
            if (listed.code != 0 || countTools(listed.out) < count) {
                std::fprintf(stderr, "vantik list --json with %d scripts: code %d, %d tools\n", count, listed.code,
                             countTools(listed.out));
                correct = false;
            }
        }
        // Index 0 holds 25,000 scripts and index 1 holds 50,000, so the order of the sizes matters
        // for the target below.
        at[index++] = median(times);
        std::printf("%6d scripts: %8.1f ms\n", count, at[index - 1]);
    }
    // Time that grows in step with the number of scripts gives 2.0 x. Medians of 900 and 1,850 ms
    // give 2.06 x and meet both limits.
    std::printf("target: 50,000 scripts <= 2.1 x 25,000 and <= 2.5 s: %.2f x, %.1f ms, %s\n", at[1] / at[0], at[1],
                verdict(at[1] <= 2.1 * at[0] && at[1] <= 2500));
    return correct;
}

// vantik list --json of a home with many native programs, each asked its
// version.
bool listManyPrograms()
{
    constexpr int listRounds = 5;
    std::printf("\nnative programs: vantik list --json, Standalone source only, copies of one native program in "
                "~/.local/bin; medians of %d rounds after one more; CPU of Vantik and the programs it started\n",
                listRounds);
    std::printf("%9s %10s %10s %18s\n", "programs", "wall ms", "CPU ms", "wall over empty");
    bool correct = true;
    std::map<int, double> wall;
    // The empty home must come first: each printed line subtracts wall[0], and a std::map would
    // silently supply 0 for a key that is not yet there.
    for (int count : {0, 1000, 2000, 4000}) {
        Fixture fixture;
        fixture.showOnly(Source::standalone);
        QFile::remove(fixture.home() + "/.local/bin/brew");
        // Kept outside ~/.local/bin, so the original is not listed along with its copies.
        const QString program = fixture.home() + "/program";
        if (!Test::nativeProgram(program, {.out = "program 1.2.3\n"})) {
            std::fprintf(stderr, "cannot compile the native program\n");
            return false;
        }
        // QFile::copy carries the permissions over, so the copies can be run. It creates no
        // folders; this one is still there from the removed brew script.
        for (int i = 0; i < count; ++i)
            QFile::copy(program, fixture.home() + QStringLiteral("/.local/bin/program-%1").arg(i));
        std::vector<double> times, cpu;
        for (const Timed &listed : listings(fixture, listRounds)) {
            times.push_back(listed.ms);
            cpu.push_back(listed.cpuMs);
            int versioned = 0;
            // Adds 1 for each copy whose version was read. Other tools on the machine are left out
            // by their names, so the check below can ask for exactly count, unlike the one for
            // scripts.
            for (const QJsonValue &tool : QJsonDocument::fromJson(listed.out).object().value("tools").toArray())
                versioned += tool["name"].toString().startsWith("program-") && tool["version"] == "1.2.3";
            if (listed.code != 0 || versioned != count) {
                std::fprintf(stderr, "vantik list --json with %d programs: code %d, %d versions\n", count,
                             listed.code, versioned);
                correct = false;
            }
        }
        wall[count] = median(times);
        std::printf("%9d %10.1f %10.1f %18.1f\n", count, wall[count], median(cpu), wall[count] - wall[0]);
    }
    // Taking off the empty run removes the fixed cost of starting Vantik, which would flatter the
    // ratio: 100, 1,100 and 2,100 ms give 2000 / 1000 = 2.0, where 2100 / 1100 would show 1.91.
    const double ratio = (wall[4000] - wall[0]) / (wall[2000] - wall[0]);
    std::printf("4,000 / 2,000 programs: %.2f x; over an empty home: %.2f x\n", wall[4000] / wall[2000], ratio);
    std::printf("target: 4,000 programs <= 2.3 x 2,000 (over an empty home) and <= 3 s: %.2f x, %.1f ms, %s\n",
                ratio, wall[4000], verdict(ratio <= 2.3 && wall[4000] <= 3000));
    return correct;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before the event loops, timers and processes used by the sections.
    QCoreApplication app(argc, argv);
    // "scale", "listing" or "native" runs only that section.
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (only == "scale")
        return compareAtScale() ? 0 : 1;
    if (only == "listing")
        return listManyScripts() ? 0 : 1;
    if (only == "native")
        return listManyPrograms() ? 0 : 1;
    // Reached only without a section name, so a single section is spared the npm installation.
    Fixture fixture;
    if (!fixture.installPackages()) {
        std::fprintf(stderr, "npm could not install the fixture packages\n");
        return 1;
    }
    const QString brew = fixture.home() + "/.local/bin/brew";
    const QString real = QStringLiteral(VANTIK_EXECUTABLE);

    std::vector<double> slowest, listing, vantik, vantikNpm, npm, startLink, startDirect;
    std::vector<double> ownPeak, versionPeak;
    bool correct = true;
    for (int round = 0; round < rounds; ++round) {
        // Repeated in each round, because the second half of the round leaves only the npm source
        // shown.
        fixture.showAllBut({Source::standalone});
        // Runs the fake brew by itself, as the baseline that Vantik's time is divided by.
        slowest.push_back(fixture.run(brew, {"outdated", "--json=v2"}).ms);
        listing.push_back(fixture.run("npm", {"ls", "-g", "--depth=0", "--json"}).ms);

        const Timed ours = fixture.run(fixture.link(), {"outdated", "--json"});
        vantik.push_back(ours.ms);
        ownPeak.push_back(double(ours.ownPeakKb));
        // Ten Homebrew formulae and every npm package are behind.
        if (ours.code != 0 || countTools(ours.out) != 10 + packages || !ours.err.isEmpty()) {
            std::fprintf(stderr, "vantik outdated --json: code %d, %d tools, stderr: %s\n", ours.code,
                         countTools(ours.out), ours.err.constData());
            correct = false;
        }

        // The same work as npm's: only the npm source.
        fixture.showOnly(Source::npm);
        const Timed npmOnly = fixture.run(fixture.link(), {"outdated", "--json"});
        vantikNpm.push_back(npmOnly.ms);
        if (npmOnly.code != 0 || countTools(npmOnly.out) != packages) {
            std::fprintf(stderr, "vantik outdated --json (npm only): code %d, %d tools\n", npmOnly.code,
                         countTools(npmOnly.out));
            correct = false;
        }

        const Timed theirs = fixture.run("npm", {"outdated", "-g", "--json"});
        npm.push_back(theirs.ms);
        // npm exits 1 when something is outdated.
        if (QJsonDocument::fromJson(theirs.out).object().size() != packages) {
            std::fprintf(stderr, "npm outdated -g --json: code %d: %s\n", theirs.code, theirs.out.constData());
            correct = false;
        }

        const Timed version = fixture.run(fixture.link(), {"--version"});
        startLink.push_back(version.ms);
        versionPeak.push_back(double(version.ownPeakKb));
        startDirect.push_back(fixture.run(real, {"list", "--version"}).ms);
    }

    // The last round ended with only the npm source shown, so the others are brought back before
    // memory is measured.
    fixture.showAllBut({Source::standalone});
    // These runs serve memory only, and their times are not used. The report of time arrives on
    // standard error, hence .err further down.
    const Timed timedVantik = fixture.run("/usr/bin/time", {"-v", fixture.link(), "outdated", "--json"});
    const Timed timedVersion = fixture.run("/usr/bin/time", {"-v", fixture.link(), "--version"});
    const Timed timedNpm = fixture.run("/usr/bin/time", {"-v", "npm", "outdated", "-g", "--json"});

    const double slow = median(slowest), ours = median(vantik), theirs = median(npm);
    std::printf("fixture: 10 Homebrew formulae (fake brew, `brew outdated` sleeps %d ms), %d real npm packages "
                "in a temporary prefix, local registry; %d rounds, medians\n",
                slowestMs, packages, rounds);
    std::printf("slowest manager command alone (brew outdated --json=v2): %8.1f ms\n", slow);
    std::printf("npm ls -g --depth=0 --json alone:                       %8.1f ms\n", median(listing));
    // With 1,200 ms for Vantik and 1,000 ms for brew this prints 1.200 x and 200.0 ms beyond it.
    std::printf("vantik outdated --json:                                 %8.1f ms  = %.3f x the slowest command "
                "(%.1f ms beyond it)\n",
                ours, ours / slow, ours - slow);
    std::printf("npm outdated -g --json:                                 %8.1f ms\n", theirs);
    std::printf("vantik outdated --json / npm outdated -g --json:        %8.3f\n", ours / theirs);
    std::printf("vantik outdated --json with only the npm source shown:  %8.1f ms  = %.3f x npm outdated -g --json\n",
                median(vantikNpm), median(vantikNpm) / theirs);
    std::printf("start-up, vantik --version through the link (re-exec):  %8.1f ms\n", median(startLink));
    std::printf("start-up, Vantik list --version by its real path:       %8.1f ms\n", median(startDirect));
    std::printf("peak memory, vantik outdated --json, own (VmHWM):       %8.0f kB\n", median(ownPeak));
    std::printf("peak memory, vantik --version, own (VmHWM):             %8.0f kB\n", median(versionPeak));
    std::printf("/usr/bin/time -v max RSS, vantik outdated --json:       %8lld kB (largest of it and the managers "
                "it waited for)\n",
                maxResidentKb(timedVantik.err));
    std::printf("/usr/bin/time -v max RSS, vantik --version:             %8lld kB\n", maxResidentKb(timedVersion.err));
    std::printf("/usr/bin/time -v max RSS, npm outdated -g --json:       %8lld kB\n", maxResidentKb(timedNpm.err));
    // The call stands on the left of && so that the section still runs after an earlier failure;
    // the other order would skip it.
    correct = compareAtScale() && correct;
    correct = listManyScripts() && correct;
    correct = listManyPrograms() && correct;
    if (!correct)
        std::printf("WARNING: some runs did not give the expected output (see standard error)\n");
    return correct ? 0 : 1;
}
