/*
 * Checks how programs that no package manager accounts for are found, given a version and
 * described with their update and removal. The first tests take single steps alone: picking a
 * version out of text, recognising a native file and asking a program for its version. The later
 * ones fill a temporary home with compiled programs, scripts and links, scan it and compare the
 * tools listed. Programs that must answer are compiled on the spot, because scripts are not run
 * for their version, so those tests are skipped without a C compiler.
 */
#include "inventory/Inventory.h"
#include "inventory/readers/Standalone.h"
#include "support/NativeProgram.h"
#include "support/Printing.h"
#include "support/Support.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

namespace {

// The tools whose program lies in the temporary home, by path: the machine's
// own /usr/local/bin is scanned too and holds real programs.
QMap<QString, Tool> inHome(const QList<Tool> &tools, const ::Test::TempHome &home)
{
    // Only tools with exactly one command are kept. The slash after the home's path stops a
    // neighbouring folder whose name begins the same way from matching. The map sorts by path, so
    // its keys can be compared with a fixed list although the scan's own order varies.
    QMap<QString, Tool> found;
    for (const Tool &tool : tools) {
        if (tool.commands.size() == 1 && tool.commands.first().startsWith(home.path() + "/"))
            found.insert(tool.commands.first(), tool);
    }
    return found;
}

// The listed tool of a path; a failure when there is none.
Tool get(const QMap<QString, Tool> &tools, const QString &path)
{
    const auto found = tools.find(path);
    if (found == tools.end()) {
        ADD_FAILURE() << "not listed: " << path.toStdString();
        // Gives the caller a nearly empty tool to compare with, so the test goes on and reports
        // its other checks as well.
        return Tool{.source = Source::standalone};
    }
    return *found;
}

QList<Tool> standalone() { return ::Test::run(Inventory::standalone()); }

// A macro and not a function, because the skip returns from the function it stands in, which has
// to be the test itself.
#define REQUIRE_COMPILER()                                                                                         \
    if (!::Test::haveCompiler())                                                                                   \
    GTEST_SKIP() << "no C compiler"

// The commas inside the braces of an answer split it into several macro arguments; the variadic
// part joins them again. The assertion ends the test if compiling fails.
#define COMPILE(path, ...) ASSERT_TRUE(::Test::nativeProgram(path, ::Test::Answer __VA_ARGS__))

TEST(Standalone, ExtractsTheFirstVersionLikeText)
{
    // A version needs at least two numbers joined by a dot, so "v3", "3." and "release 7-beta"
    // give none. A leading v is left out and a suffix such as "-beta.2" is kept, but "+linux" is
    // not, nor is a hyphen with nothing directly after it. The first match wins: in the "build 77,
    // 1.5-rc.1+linux" case the plain 77 is passed over.
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"tool version 2.4.1-beta.2 (build 77)", "2.4.1-beta.2"},
        {"v3", std::nullopt},
        {"", std::nullopt},
        {"release 7-beta", std::nullopt},
        {"3.", std::nullopt},
        {"1.2", "1.2"},
        {"v10.20.30.40", "10.20.30.40"},
        {"deno 2.1.4 (stable, release)\nv8 13.0.245.12-rusty", "2.1.4"},
        {"rustc 1.83.0 (90b35a623 2024-11-26)", "1.83.0"},
        {"build 77, 1.5-rc.1+linux", "1.5-rc.1"},
        {"2.0- final", "2.0"},
        {"\n\nGNU tool\n  12.2.0\n", "12.2.0"},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(Inventory::extractVersion(text), expected) << text.toStdString();
}

TEST(Standalone, RecognisesNativeProgramsByTheirFirstFourBytes)
{
    ::Test::TempHome home;
    // The lengths are given because some contents hold zero bytes, where a plain literal would
    // end. "\x7F" stands apart from "ELF" because the E would otherwise be read as another hex
    // digit. The three-byte file shows that a cut-off signature is not enough.
    const std::vector<std::pair<QByteArray, bool>> files = {
        {QByteArray("\xCF\xFA\xED\xFE\x07\x00\x00\x01", 8), true}, // 64-bit Mach-O
        {QByteArray("\xCA\xFE\xBA\xBE\x00\x00\x00\x02", 8), true}, // universal
        {QByteArray("\x7F" "ELF\x02\x01\x01", 7), true},
        {QByteArray("\xCE\xFA\xED\xFE\x07\x00", 6), false}, // 32-bit Mach-O
        {QByteArray("\xFE\xED\xFA\xCF\x07\x00", 6), false}, // the magic byte-swapped
        {QByteArray("\x7F" "EL", 3), false},
        {"#!/bin/sh\necho 1.0\n", false},
        {"", false},
    };
    for (size_t i = 0; i < files.size(); ++i) {
        const QString name = QString("file%1").arg(i);
        home.write(name, files[i].first);
        EXPECT_EQ(Inventory::isNativeProgram(home.at(name)), files[i].second) << i;
    }
    // The links rely on the table's order: file2 is the ELF entry and file6 the script. A link is
    // judged by the file it leads to.
    home.link("to-elf", home.at("file2"));
    home.link("to-script", home.at("file6"));
    home.link("dangling", home.at("missing"));
    home.mkdir("folder");
    EXPECT_TRUE(Inventory::isNativeProgram(home.at("to-elf")));
    EXPECT_FALSE(Inventory::isNativeProgram(home.at("to-script")));
    // A link to nothing, a folder and a missing path all answer false without an error.
    EXPECT_FALSE(Inventory::isNativeProgram(home.at("dangling")));
    EXPECT_FALSE(Inventory::isNativeProgram(home.at("folder")));
    EXPECT_FALSE(Inventory::isNativeProgram(home.at("missing")));
}

TEST(Standalone, TakesTheVersionFromStandardOutputOrStandardError)
{
    REQUIRE_COMPILER();
    ::Test::TempHome home;
    struct Case {
        const char *name;
        ::Test::Answer answer;
        std::optional<QString> version;
    };
    // Standard output goes first and standard error is used when it holds no version, as "later"
    // shows with "9.8". The exit code doesn't matter: "failing" ends with 3 and still yields
    // "5.6.7".
    const std::vector<Case> cases = {
        {"stdout", {"tool version 2.4.1-beta.2 (build 77)\n"}, "2.4.1-beta.2"},
        {"stderr", {"", "prog 3.1.4\n"}, "3.1.4"},
        {"both", {"out 1.0.0\n", "err 2.0.0\n"}, "1.0.0"},
        {"later", {"no number here\n", "9.8\n"}, "9.8"},
        {"failing", {"", "5.6.7 is broken\n", 0, 3}, "5.6.7"},
        {"short", {"v3\n"}, std::nullopt},
    };
    for (const Case &item : cases)
        ASSERT_TRUE(::Test::nativeProgram(home.at(QString("bin/") + item.name), item.answer));
    for (const Case &item : cases) {
        EXPECT_EQ(::Test::run(Inventory::binaryVersion(home.at(QString("bin/") + item.name))), item.version)
            << item.name;
    }

    // A Mach-O file cannot start here: no version, no failure.
    home.write("bin/macho", QByteArray("\xCF\xFA\xED\xFE\x07\x00\x00\x01", 8));
    // Makes the file executable, so that it is the start itself that fails and not a missing
    // permission.
    QFile::setPermissions(home.at("bin/macho"), QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(::Test::run(Inventory::binaryVersion(home.at("bin/macho"))), std::nullopt);
    // A script is never run.
    home.script("bin/script", "echo 1.2.3\ntouch '" + home.at("ran") + "'");
    EXPECT_EQ(::Test::run(Inventory::binaryVersion(home.at("bin/script"))), std::nullopt);
    // The script would have created this file, so its absence proves that the script did not run.
    EXPECT_FALSE(QFileInfo::exists(home.at("ran")));
}

TEST(Standalone, ListsTheProgramsOfTheUsersFolders)
{
    REQUIRE_COMPILER();
    ::Test::TempHome home;
    COMPILE(home.at(".local/bin/hello"), {"hello 1.2.3\n"});
    COMPILE(home.at(".cargo/bin/fd"), {"fd 10.2.0\n"});
    COMPILE(home.at(".deno/bin/mytool"), {"mytool 0.9\n"});
    COMPILE(home.at("elsewhere/python3.12"), {"Python 3.12.1\n"});
    // A script that leaves a mark when it runs.
    home.script(".local/bin/script", "echo 4.5.6\ntouch '" + home.at("ran") + "'");
    // A name beginning with a dot doesn't hide an executable: this one is expected in the list.
    home.script(".local/bin/.hidden", "exit 0");
    // Written as an ordinary file and not as a script. It must not be listed, although its text
    // contains a version.
    home.write(".local/bin/notes.txt", "not a program 1.0");
    // python3 is an alias of python3.12 in the same folder.
    COMPILE(home.at(".local/bin/python3.12"), {"Python 3.12.1\n"});
    // Link and target share a folder, so only the target is listed. The "py" link below leads out
    // of the folder and is kept.
    home.link(".local/bin/python3", home.at(".local/bin/python3.12"));
    // A link to a program in another folder is listed under its own name.
    home.link(".local/bin/py", home.at("elsewhere/python3.12"));
    // ~/.bun/bin is itself a link; its programs are no aliases.
    COMPILE(home.at("bun-folder/bunx-tool"), {"2.0.1\n"});
    // Programs are reported under ~/.bun/bin, the path that was scanned, and not under the folder
    // the link leads to.
    home.link(".bun/bin", home.at("bun-folder"));

    const QMap<QString, Tool> tools = inHome(standalone(), home);
    EXPECT_EQ(tools.keys(), QStringList({
                                home.at(".bun/bin/bunx-tool"),
                                home.at(".cargo/bin/fd"),
                                home.at(".deno/bin/mytool"),
                                home.at(".local/bin/.hidden"),
                                home.at(".local/bin/hello"),
                                home.at(".local/bin/py"),
                                home.at(".local/bin/python3.12"),
                                home.at(".local/bin/script"),
                            }));

    // The version comes from the program behind the link, but name, command and removal all refer
    // to the link. Removing the tool therefore trashes the link and leaves the program in the
    // other folder alone.
    EXPECT_EQ(get(tools, home.at(".local/bin/py")),
              (Tool{
                  .source = Source::standalone,
                  .name = "py",
                  .summary = "~/.local/bin/py",
                  .version = "3.12.1",
                  .removal = Removal::trash(QUrl::fromLocalFile(home.at(".local/bin/py"))),
                  .commands = {home.at(".local/bin/py")},
              }));
    EXPECT_EQ(get(tools, home.at(".bun/bin/bunx-tool")).version, "2.0.1");
    EXPECT_EQ(get(tools, home.at(".cargo/bin/fd")).summary, "~/.cargo/bin/fd");
    const Tool script = get(tools, home.at(".local/bin/script"));
    // The script is listed, yet has no version, although it would print 4.5.6 if it were run.
    EXPECT_EQ(script.version, std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(home.at("ran")));
}

TEST(Standalone, SkipsWhatLiesInAManagersOrAnApplicationsFolders)
{
    ::Test::TempHome home;
    const QStringList markers = {
        "/opt/homebrew/", "/Cellar/",       "/Caskroom/", "/node_modules/", "/pipx/",      "/uv/tools/",
        "/Applications/", "/Vantik.app/",   "/mise/installs/", "/.asdf/",   "/.volta/",    "/.krew/",
        "/vendor/bin/",   "/gh/extensions/",
    };
    // Each marker gets a folder of its own, for example "m1/Cellar/program", so each link tests
    // one marker. It also shows that a marker counts in the middle of a path, not just at its
    // start.
    for (qsizetype i = 0; i < markers.size(); ++i) {
        const QString target = home.at(QString("m%1").arg(i) + markers[i] + "program");
        ::Test::writeScript(target, "exit 0");
        home.link(QString(".local/bin/marked%1").arg(i), target);
    }
    // The command link into this application's bundle.
    ::Test::writeScript(home.at("Vantik.app/Contents/MacOS/Vantik"), "exit 0");
    home.link(".local/bin/vantik", home.at("Vantik.app/Contents/MacOS/Vantik"));
    // The same kind of target without a marker, and a marker only in the
    // link's own name, which is not what counts.
    ::Test::writeScript(home.at("m-plain/opt/home-brew/program"), "exit 0");
    // "/opt/home-brew/" only resembles a marker, so this link must stay in the list.
    home.link(".local/bin/plain", home.at("m-plain/opt/home-brew/program"));
    home.link(".local/bin/Cellar", home.at("m-plain/opt/home-brew/program"));

    const QMap<QString, Tool> tools = inHome(standalone(), home);
    // Both links lead to the same program, and each is still listed under its own name.
    EXPECT_EQ(tools.keys(), QStringList({home.at(".local/bin/Cellar"), home.at(".local/bin/plain")}));
}

TEST(Standalone, LeavesCargosProgramsToCargoInItsFolderOnly)
{
    REQUIRE_COMPILER();
    ::Test::TempHome home;
    // Answers only "install --list" and fails for anything else. The indented lines name the
    // installed programs: the package is "ripgrep" but the file is "rg", and it is the file's name
    // that has to match.
    home.manager("cargo", "[ \"$1 $2\" = 'install --list' ] || exit 1\n"
                          "printf 'ripgrep v14.1.0:\\n    rg\\nbat v0.24.0:\\n    bat\\n'");
    COMPILE(home.at(".cargo/bin/rg"), {"ripgrep 14.1.0\n"});
    COMPILE(home.at(".cargo/bin/bat"), {"bat 0.24.0\n"});
    COMPILE(home.at(".bun/bin/rg"), {"ripgrep 13.0.0\n"});
    COMPILE(home.at(".cargo/bin/rustup"), {"rustup 1.27.1 (54dd3d00f 2024-04-24)\n"});

    const QMap<QString, Tool> tools = inHome(standalone(), home);
    EXPECT_FALSE(tools.contains(home.at(".cargo/bin/rg")));
    EXPECT_FALSE(tools.contains(home.at(".cargo/bin/bat")));
    // The program has the same name as one of Cargo's but lies in another folder, so it is listed
    // with its own version.
    EXPECT_EQ(get(tools, home.at(".bun/bin/rg")).version, "13.0.0");

    const QString rustup = home.at(".cargo/bin/rustup");
    // Cargo's list doesn't name rustup, so it stays although it lies in Cargo's folder. Update and
    // removal call it by its full path, and removal is a command and not the trash, with a note on
    // what else disappears.
    EXPECT_EQ(get(tools, rustup),
              (Tool{
                  .source = Source::standalone,
                  .name = "rustup",
                  .summary = "~/.cargo/bin/rustup",
                  .version = "1.27.1",
                  .registry = Registry(Registry::rustup),
                  .update = QStringList{rustup, "self", "update"},
                  .removal = Removal::command({rustup, "self", "uninstall", "-y"}),
                  .removalNote = "Removes all of Rust: rustc, cargo, toolchains and the CLIs installed with Cargo.",
                  .commands = {rustup},
              }));
}

TEST(Standalone, LeavesDenosShimsToDenoAndListsDenoItself)
{
    REQUIRE_COMPILER();
    ::Test::TempHome home;
    const QString shim = "# generated by deno install\nexec deno run --allow-net 'npm:cowsay@1.6.0' \"$@\"";
    // Three lines with a version each; the first one, 2.1.4, must be taken and not those of v8 or
    // typescript.
    COMPILE(home.at(".deno/bin/deno"), {"deno 2.1.4 (stable, release, x86_64-unknown-linux-gnu)\n"
                                        "v8 13.0.245.12-rusty\ntypescript 5.6.2\n"});
    home.script(".deno/bin/cowsay", shim);
    // Lies in Deno's folder without being a shim, so the folder alone doesn't exclude a program.
    home.script(".deno/bin/handmade", "echo not a shim");
    // The same shim elsewhere is not a path Deno lists.
    home.script(".local/bin/cowsay", shim);

    const QMap<QString, Tool> tools = inHome(standalone(), home);
    const QString deno = home.at(".deno/bin/deno");
    // Of the two identical shims only the one in Deno's own folder is left out.
    EXPECT_EQ(tools.keys(), QStringList({deno, home.at(".deno/bin/handmade"), home.at(".local/bin/cowsay")}));
    EXPECT_EQ(get(tools, deno),
              (Tool{
                  .source = Source::standalone,
                  .name = "deno",
                  .summary = "~/.deno/bin/deno",
                  .version = "2.1.4",
                  .registry = Registry(Registry::npm, "deno"),
                  .update = QStringList{deno, "upgrade"},
                  .removal = Removal::trash(QUrl::fromLocalFile(deno)),
                  .commands = {deno},
              }));
}

TEST(Standalone, KnowsTheToolsThatUpdateThemselves)
{
    ::Test::TempHome home;
    struct Case {
        QString name;
        std::optional<Registry> registry;
        QStringList arguments;
    };
    // The program's name decides, and empty scripts are enough to show it. "claude-code" is close
    // to a known name but not equal, so it gets neither registry nor update.
    const std::vector<Case> cases = {
        {"claude", Registry(Registry::npm, "@anthropic-ai/claude-code"), {"update"}},
        {"bun", Registry(Registry::npm, "bun"), {"upgrade"}},
        {"sentry", Registry(Registry::npm, "sentry"), {"cli", "upgrade"}},
        {"claude-code", std::nullopt, {}},
    };
    for (const Case &item : cases)
        home.script(".local/bin/" + item.name, "exit 0");

    const QMap<QString, Tool> tools = inHome(standalone(), home);
    for (const Case &item : cases) {
        const QString path = home.at(".local/bin/" + item.name);
        const Tool tool = get(tools, path);
        EXPECT_EQ(tool.name, item.name);
        EXPECT_EQ(tool.registry, item.registry) << item.name.toStdString();
        // The update command is the program's own path followed by the listed words, for "sentry"
        // the path, "cli" and "upgrade". A tool without a registry here must have no update
        // either.
        EXPECT_EQ(tool.update, item.registry ? std::optional(QStringList{path} + item.arguments) : std::nullopt)
            << item.name.toStdString();
        EXPECT_EQ(tool.removal, Removal::trash(QUrl::fromLocalFile(path)));
        EXPECT_EQ(tool.removalNote, std::nullopt);
    }
}

TEST(Standalone, AHungProgramGetsNoVersionAndHoldsUpNoOther)
{
    REQUIRE_COMPILER();
    ::Test::TempHome home;
    // Waits 60 seconds before it answers, far beyond the time-out, so its "1.0.0" must not appear
    // as a version.
    COMPILE(home.at(".local/bin/hangs"), {"1.0.0\n", "", 60});
    for (int i = 0; i < 5; ++i)
        COMPILE(home.at(QString(".local/bin/quick%1").arg(i)), {QString("quick %1.0.0\n").arg(i + 1).toUtf8()});

    QElapsedTimer timer;
    timer.start();
    const QList<Tool> listed = standalone();
    // Taken directly after the scan, so the checks below don't count towards it.
    const qint64 elapsed = timer.elapsed();

    // The tools come in the order their lookups end: the hung one last.
    QList<Tool> tools;
    // Filters by hand because the order matters here, and inHome would sort the tools by path.
    for (const Tool &tool : listed) {
        if (tool.commands.first().startsWith(home.path()))
            tools.append(tool);
    }
    ASSERT_EQ(tools.size(), 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_TRUE(tools[i].name.startsWith("quick")) << i;
        // The digit after "quick" leads to the version: "quick3" was compiled to print 4.0.0. The
        // order among the five is left open.
        EXPECT_EQ(tools[i].version, QString("%1.0.0").arg(tools[i].name.mid(5).toInt() + 1));
    }
    EXPECT_EQ(tools.last().name, "hangs");
    EXPECT_EQ(tools.last().version, std::nullopt);
    // Stopped at the ten-second time-out, with all lookups at once.
    EXPECT_GE(elapsed, 9500);
    // The upper limit leaves room for a slow machine but lies far below the 60 seconds the hung
    // program would take.
    EXPECT_LT(elapsed, 16000);
}

TEST(Standalone, TheSameNameTwiceKeepsTheToolWhoseLookupEndedFirst)
{
    REQUIRE_COMPILER();
    ::Test::TempHome home;
    // Answers a second later than its twin in ~/.bun/bin, so that one's lookup ends first and it
    // is the one kept.
    COMPILE(home.at(".local/bin/twin"), {"twin 1.0.0\n", "", 1});
    COMPILE(home.at(".bun/bin/twin"), {"twin 2.0.0\n"});

    // Goes through the general listing, where a name may appear only once per source.
    const QList<Tool> tools = ::Test::run(Inventory::list(Source::standalone));
    const auto twins = std::count_if(tools.begin(), tools.end(), [](const Tool &tool) { return tool.name == "twin"; });
    EXPECT_EQ(twins, 1);
    const auto twin = std::find_if(tools.begin(), tools.end(), [](const Tool &tool) { return tool.name == "twin"; });
    // Stops the test before an end iterator would be dereferenced.
    ASSERT_NE(twin, tools.end());
    EXPECT_EQ(twin->commands, QStringList{home.at(".bun/bin/twin")});
    EXPECT_EQ(twin->version, "2.0.0");
}

} // namespace
