// How the listing of a home grows with the number of packages it holds:
// runtime npm packages (one package.json each in an nvm runtime) and gems
// (one specification each in a Ruby's gem folder). The time per package
// stays flat and close to the time of only reading the same files, so the
// listing's own work (de-duplication, sorting) is not what costs.

#include "inventory/Folders.h"
#include "inventory/Inventory.h"
#include "inventory/Reader.h"
#include "support/Support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString nodePrefix = QStringLiteral(".nvm/versions/node/v20.11.0");
const QString rubyPrefix = QStringLiteral(".rbenv/versions/3.3.0");
const QString gemFolder = rubyPrefix + "/lib/ruby/gems/3.3.0/specifications";

// Made in main before anything asks for the home folder.
std::unique_ptr<Test::TempHome> home;

QByteArray packageJson(int i)
{
    return QStringLiteral(R"({
  "name": "package-%1",
  "version": "1.%2.%3",
  "description": "A command-line tool used to measure how the listing scales with the number of packages.",
  "keywords": ["cli", "tool", "benchmark"],
  "homepage": "https://example.org/package-%1#readme",
  "bugs": { "url": "https://example.org/package-%1/issues" },
  "repository": { "type": "git", "url": "git+https://example.org/package-%1.git" },
  "license": "MIT",
  "author": "Someone <someone@example.org>",
  "bin": { "package-%1": "bin/cli.js" },
  "main": "lib/index.js",
  "engines": { "node": ">=18" },
  "dependencies": { "commander": "^12.0.0", "chalk": "^5.3.0" }
}
)")
        .arg(i)
        .arg(i % 97)
        .arg(i % 13)
        .toUtf8();
}

QByteArray gemspec(int i)
{
    return QStringLiteral(R"(# -*- encoding: utf-8 -*-
# stub: gem-%1 2.%2.0 ruby lib

Gem::Specification.new do |s|
  s.name = "gem-%1".freeze
  s.version = "2.%2.0".freeze

  s.required_rubygems_version = Gem::Requirement.new(">= 0".freeze) if s.respond_to? :required_rubygems_version=
  s.metadata = { "homepage_uri" => "https://example.org/gem-%1" } if s.respond_to? :metadata=
  s.require_paths = ["lib".freeze]
  s.authors = ["Someone".freeze]
  s.bindir = "exe".freeze
  s.date = "2024-05-01"
  s.description = "A command-line gem used to measure how the listing scales.".freeze
  s.email = ["someone@example.org".freeze]
  s.executables = ["gem-%1".freeze]
  s.files = ["exe/gem-%1".freeze]
  s.homepage = "https://example.org/gem-%1".freeze
  s.licenses = ["MIT".freeze]
  s.required_ruby_version = Gem::Requirement.new(">= 3.0".freeze)
  s.rubygems_version = "3.5.9".freeze
  s.summary = "Gem number %1 of the benchmark".freeze

  s.installed_by_version = "3.5.9".freeze if s.respond_to? :installed_by_version

  s.specification_version = 4

  s.add_runtime_dependency(%q<thor>.freeze, ["~> 1.3".freeze])
end
)")
        .arg(i)
        .arg(i % 31)
        .toUtf8();
}

QString packageFile(int i) { return home->at(nodePrefix + QString("/lib/node_modules/package-%1/package.json").arg(i)); }
QString gemFile(int i) { return home->at(gemFolder + QString("/gem-%1-2.%2.0.gemspec").arg(i).arg(i % 31)); }

int packagesNow = 0;
int gemsNow = 0;

// Makes the home hold exactly this many packages and gems.
void holdPackages(int packages, int gems)
{
    for (int i = packagesNow; i < packages; ++i)
        Test::writeFile(packageFile(i), packageJson(i));
    for (int i = packages; i < packagesNow; ++i)
        QFile::remove(packageFile(i));
    for (int i = gemsNow; i < gems; ++i)
        Test::writeFile(gemFile(i), gemspec(i));
    for (int i = gems; i < gemsNow; ++i)
        QFile::remove(gemFile(i));
    packagesNow = packages;
    gemsNow = gems;
}

// The file work alone: finding and reading the same files.
qsizetype readOnly()
{
    qsizetype bytes = 0;
    for (const QString &path : Folders::matching(home->at(nodePrefix + "/lib/node_modules/*")))
        bytes += Inventory::readFile(path + "/package.json").value_or(QByteArray()).size();
    for (const QString &path : Folders::matching(home->at(gemFolder + "/*.gemspec")))
        bytes += Inventory::readFile(path).value_or(QByteArray()).size();
    return bytes;
}

qsizetype listing()
{
    const QList<Tool> npm = Test::run(Inventory::list(Source::npm));
    const QList<Tool> gems = Test::run(Inventory::list(Source::gem));
    return npm.size() + gems.size();
}

void setCounters(benchmark::State &state, int items)
{
    state.counters["packages"] = items;
    state.counters["per_package"] =
        benchmark::Counter(double(items), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arguments: runtime npm packages; a quarter as many gems.
void listHome(benchmark::State &state)
{
    const int packages = int(state.range(0));
    holdPackages(packages, packages / 4);
    for (auto _ : state) {
        if (listing() != packages + packages / 4)
            state.SkipWithError("wrong number of tools");
    }
    setCounters(state, packages + packages / 4);
}

void readFiles(benchmark::State &state)
{
    const int packages = int(state.range(0));
    holdPackages(packages, packages / 4);
    for (auto _ : state)
        benchmark::DoNotOptimize(readOnly());
    setCounters(state, packages + packages / 4);
}

BENCHMARK(listHome)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readFiles)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

double medianMs(const std::function<void()> &work, int runs = 15)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The scaling in plain figures: medians of whole listings and of reading
// only, and the time each package adds over an empty home (whose listing
// still starts the npm program and looks for runtimes and gem folders).
void summary()
{
    holdPackages(0, 0);
    const double empty = medianMs([] { listing(); });
    std::printf("\nempty home: listing %.1f ms\n", empty);
    std::printf("npm packages  gems  listing (ms)  per package (us)  added per package (us)  reading only (ms)"
                "  npm (ms)  gem (ms)\n");
    for (const int packages : {500, 1000, 2000}) {
        const int gems = packages / 4;
        holdPackages(packages, gems);
        const double whole = medianMs([] { listing(); });
        const double reading = medianMs([] { readOnly(); });
        const double npm = medianMs([] { Test::run(Inventory::list(Source::npm)); });
        const double gem = medianMs([] { Test::run(Inventory::list(Source::gem)); });
        const int items = packages + gems;
        std::printf("%12d  %4d  %12.1f  %16.1f  %22.1f  %17.1f  %8.1f  %8.1f\n", packages, gems, whole,
                    whole * 1000.0 / items, (whole - empty) * 1000.0 / items, reading, npm, gem);
    }
}

} // namespace

int main(int argc, char **argv)
{
    home = std::make_unique<Test::TempHome>();
    QCoreApplication app(argc, argv);
    // npm's global listing answers at once with nothing; the real one on the
    // machine would list the machine's packages.
    home->manager("npm", "echo '{}'");
    home->script(nodePrefix + "/bin/npm", "exit 0");
    home->script(rubyPrefix + "/bin/gem", "exit 0");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summary();
    home.reset();
    return 0;
}
