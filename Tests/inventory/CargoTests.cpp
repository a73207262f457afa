/*
 * Checks how crates installed by cargo become tools, first on listing text alone, then with a real
 * cargo in a temporary home, and last with a cargo that fails or is absent. RealCargo captures the
 * user's cargo and rustup locations and lends them to the temporary home, so it must be
 * constructed before that home is. Both reader calls are driven to their result by Test::run:
 * cargo() gives full tools, and cargoInstalledBinaries() gives only program names. They differ on
 * failure, where the first raises an error and the second yields an empty set.
 */
#include "LanguageReaders.h"

#include "inventory/Folders.h"
#include "inventory/Reader.h"
#include "inventory/readers/Cargo.h"
#include "platform/Error.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// A crate from the registry can be looked up and updated by name, so it gets both fields. One from
// a path or git source gets neither, only the removal command.
Tool crate(const QString &name, const QString &version, const QStringList &commands, bool fromRegistry)
{
    Tool tool{
        .source = Source::cargo,
        .name = name,
        .version = version,
        .removal = Removal::command({"cargo", "uninstall", name}),
        .commands = commands,
    };
    if (fromRegistry) {
        tool.registry = Registry(Registry::crates, name);
        tool.update = QStringList{"cargo", "install", name};
    }
    return tool;
}

// A header is a name and a version, with an optional source in parentheses; indented lines below
// it are its programs. A source means the crate is not from the registry. "ripgrep v14.1.0:"
// becomes version 14.1.0 with a registry, while "multi v0.3.1 (...)" has none.
TEST(CargoParse, HeadersAndPrograms)
{
    ::Test::TempHome home;
    // The parser receives only the listing, so the program folder comes from the current home. The
    // temporary home must exist before the call.
    const QString bin = home.at(".cargo/bin/");
    const QString output = "    orphan\n"                                   // before any header: dropped
                           "ripgrep v14.1.0:\n"
                           "    rg\n"
                           "multi v0.3.1 (/home/me/src/my multi):\n"        // a path source, even with a space
                           "    alpha\n"
                           "    beta \t\n"
                           "   \t\n"                                         // blanks name no program
                           "single v1.0.0 (https://github.com/me/single#f4e51406):\n"
                           "\n"
                           "    single\n"
                           "lonely:\n"                                       // one word: ignored
                           "cargo-edit 0.12.2:\n"                            // no "v": kept as is
                           "    cargo-add\n";
    const QList<Tool> expected = {
        crate("ripgrep", "14.1.0", {bin + "rg"}, true),
        crate("multi", "0.3.1", {bin + "alpha", bin + "beta"}, false),
        crate("single", "1.0.0", {bin + "single"}, false),
        crate("cargo-edit", "0.12.2", {bin + "cargo-add"}, true),
    };
    EXPECT_EQ(Inventory::parseCargo(output), expected);
}

// The real cargo (a rustup proxy), linked into ~/.cargo/bin of the temporary
// home so that CARGO_HOME is that home's .cargo folder.
struct RealCargo {
    // Both members are filled at construction from the environment of that moment, and later
    // changes to PATH or HOME do not reach them.
    QString program = QStandardPaths::findExecutable("cargo");
    QString rustupHome = qEnvironmentVariableIsSet("RUSTUP_HOME") ? qEnvironmentVariable("RUSTUP_HOME")
                                                                  : QDir::homePath() + "/.rustup";

    bool present() const { return !program.isEmpty(); }

    void linkInto(const ::Test::TempHome &home) const
    {
        // The link must be called "cargo": a rustup proxy decides which tool to act as from the
        // name it was started under, and the resolved target may have another name.
        home.link(".cargo/bin/cargo", QFileInfo(program).canonicalFilePath());
        // With HOME replaced, rustup would look for its toolchains in the temporary home and find
        // none. CARGO_HOME is cleared so that cargo falls back to .cargo in that home.
        qputenv("RUSTUP_HOME", QFile::encodeName(rustupHome));
        qunsetenv("CARGO_HOME");
    }

    // The environment for the programs that the test starts itself, whereas linkInto() changes the
    // test process, from which the reader works. The target folder is set to keep build output out
    // of the copied sources.
    QProcessEnvironment environment(const ::Test::TempHome &home) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("RUSTUP_HOME", rustupHome);
        env.insert("CARGO_HOME", home.at(".cargo"));
        env.insert("CARGO_TARGET_DIR", home.at("work/target"));
        return env;
    }
};

TEST(CargoReader, ListsRealInstalls)
{
    const RealCargo cargo; // found before the temporary home hides the user's
    if (!cargo.present())
        GTEST_SKIP() << "cargo is not installed";
    ::Test::TempHome home;
    cargo.linkInto(home);
    const QProcessEnvironment env = cargo.environment(home);
    const QString cargoPath = home.at(".cargo/bin/cargo");

    // A local path install with two programs.
    Lang::copyTree(VANTIK_FIXTURES "/cargo/multi", home.at("work/multi"));
    // Offline mode stops cargo from reaching for the network.
    Lang::runProgram(cargoPath, {"install", "--offline", "--path", "."}, home.at("work/multi"), env);

    // A git install from a local repository.
    Lang::copyTree(VANTIK_FIXTURES "/cargo/single", home.at("work/single"));
    const QString repo = home.at("work/single");
    Lang::runProgram("git", {"init", "-q"}, repo, env);
    Lang::runProgram("git", {"add", "."}, repo, env);
    // The temporary home has no git identity, and a commit fails without one, so it is given on
    // the command line. The commit is needed because cargo installs from the repository's history,
    // not from its working files.
    Lang::runProgram("git", {"-c", "user.name=Test", "-c", "user.email=test@example.com", "commit", "-qm", "init"},
                     repo, env);
    Lang::runProgram(cargoPath, {"install", "--git", "file://" + repo}, home.path(), env);

    // A crate-registry install cannot be made offline; its record is what
    // cargo keeps for one.
    QFile record(home.at(".cargo/.crates.toml"));
    // The installs above have already created this file. Its entries sit in one table, so a line
    // added at the end belongs to that table.
    ASSERT_TRUE(record.open(QIODevice::Append));
    record.write("\"ripgrep 14.1.0 (registry+https://github.com/rust-lang/crates.io-index)\" = [\"rg\"]\n");
    // Closing writes out the buffered line before cargo reads the file.
    record.close();

    const QString bin = home.at(".cargo/bin/");
    const QList<Tool> tools = ::Test::run(Inventory::cargo());
    // Ordered by name, not by the order of installation. rg is expected although no such program
    // exists in the folder, so the list follows cargo's record.
    const QList<Tool> expected = {
        crate("multi", "0.3.1", {bin + "alpha", bin + "beta"}, false),
        crate("ripgrep", "14.1.0", {bin + "rg"}, true),
        crate("single", "1.0.0", {bin + "single"}, false),
    };
    EXPECT_EQ(tools, expected);
    EXPECT_TRUE(isExecutableFile(bin + "alpha"));

    const QSet<QString> binaries = ::Test::run(Inventory::cargoInstalledBinaries());
    EXPECT_EQ(binaries, (QSet<QString>{"alpha", "beta", "rg", "single"}));
}

TEST(CargoReader, FailingCargo)
{
    ::Test::TempHome home;
    // Prints to both streams before failing: the text from standard error becomes the message, and
    // the listing on standard output is dropped.
    home.manager("cargo", "echo 'listing' ; echo 'error: could not read .crates.toml' >&2; exit 101");
    EXPECT_EQ(Lang::failure<ShellError>(Inventory::cargo()), "error: could not read .crates.toml");
    EXPECT_TRUE(::Test::run(Inventory::cargoInstalledBinaries()).isEmpty());
}

// A missing cargo is no error: both calls give an empty result, unlike the failing cargo above,
// where cargo() raises one.
TEST(CargoReader, MissingCargo)
{
    ::Test::TempHome home;
    if (Shell::find("cargo"))
        GTEST_SKIP() << "a cargo is on the fixed search path";
    EXPECT_TRUE(::Test::run(Inventory::cargo()).isEmpty());
    EXPECT_TRUE(::Test::run(Inventory::cargoInstalledBinaries()).isEmpty());
}

} // namespace
