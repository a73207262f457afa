/*
 * Checks the path from mise's JSON listing to Tool values: the parser, the lookup of a tool's
 * backend file, the mapping from backend to homepage, and the reader that joins them. One JSON
 * fixture and one expected list serve both the parser test and the reader test. The parser test
 * answers backend lookups from a table, while the reader test writes backend files to a temporary
 * home, so the table, the files and the expected list have to be changed together.
 */
#include "LanguageReaders.h"

#include "inventory/Reader.h"
#include "inventory/readers/Mise.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Starts with a slash so that it can follow either a home folder or "~", and ends with one so that
// a tool's folder can follow directly.
const QString installs = "/.local/share/mise/installs/";

// The installation label affects only the removal here: node with label 20 is removed as node@20,
// while the upgrade names plain node. Without a label both commands use the bare name. The path is
// given without its final slash, which is added for commands.
Tool miseTool(const QString &name, const QString &version, const QString &path,
              std::optional<QString> installation = std::nullopt, std::optional<QString> homepage = std::nullopt)
{
    return Tool{
        .source = Source::mise,
        .name = name,
        .version = version,
        .registry = Registry(Registry::mise),
        .update = QStringList{"mise", "upgrade", name},
        .removal = Removal::command({"mise", "unuse", "--global", installation ? name + "@" + *installation : name}),
        .commands = {path + "/"},
        .homepage = homepage ? std::optional(QUrl(*homepage)) : std::nullopt,
        .installation = installation,
    };
}

// Sorts a copy by id, so the comparisons do not depend on the order in which the parser returns
// tools. Expected lists must therefore be written in id order.
QList<Tool> byId(QList<Tool> tools)
{
    std::stable_sort(tools.begin(), tools.end(), [](const Tool &a, const Tool &b) { return a.id() < b.id(); });
    return tools;
}

QString fixture(const QString &home)
{
    // The fixture holds @HOME@ where a home folder belongs, so the same file fits a made-up home
    // and a temporary one. If no text can be read, the result is empty, which the parser rejects
    // as undecodable.
    return Inventory::readText(VANTIK_FIXTURES "/mise/ls.json").value_or(QString()).replace("@HOME@", home);
}

// The tools of the fixture when the backend files below are in place.
QList<Tool> fixtureTools(const QString &home)
{
    const QString root = home + installs;
    // node has two installations, so each carries its requested version as a label; a tool with a
    // single installation has none. The path of npm:prettier keeps its "~" in commands and is not
    // expanded.
    return {
        miseTool("hadolint", "2.12.0", root + "hadolint/2.12.0"),
        miseTool("node", "20.11.0", root + "node/20.11.0", "20", "https://mise.jdx.dev/lang/node.html"),
        miseTool("node", "22.1.0", root + "node/22.1.0", "22", "https://mise.jdx.dev/lang/node.html"),
        miseTool("npm:prettier", "3.2.5", "~" + installs + "npm-prettier/3.2.5", std::nullopt,
                 "https://www.npmjs.com/package/prettier"),
        // The missing 3.13.0 does not count: one installation, no label.
        miseTool("python", "3.12.1", root + "python/3.12.1", std::nullopt, "https://mise.jdx.dev/lang/python.html"),
        // Without a requested version the version tells installations apart.
        miseTool("ripgrep", "14.0.0", root + "ripgrep/14.0.0", "14.0.0", "https://github.com/BurntSushi/ripgrep"),
        miseTool("ripgrep", "14.1.0", root + "ripgrep/14.1.0", "14.1.0", "https://github.com/BurntSushi/ripgrep"),
        miseTool("terraform", "1.7.0", root + "terraform/1.7.0"),
    };
}

// The files differ on purpose: node's has other keys around the full line, python's has nothing
// else, and ripgrep's has a second full line that must be ignored. terraform ends up with no
// backend here but with asdf:terraform in the parser test's table; neither gives a homepage, so
// the same expected list holds for both.
void writeBackendFiles(const ::Test::TempHome &home)
{
    const QString root = home.path() + installs;
    ::Test::writeFile(root + "node/.mise.backend.toml", "backend = \"core:node\"\nshort = \"node\"\nfull = \"core:node\"\n");
    ::Test::writeFile(root + "python/.mise.backend.toml", "full = \"core:python\"\n");
    ::Test::writeFile(root + "npm-prettier/.mise.backend.toml", "full = \"npm:prettier\"\n");
    ::Test::writeFile(root + "ripgrep/.mise.backend.toml",
                      "short = \"ripgrep\"\nfull = \"aqua:BurntSushi/ripgrep\" # pinned\nfull = \"core:other\"\n");
    // Not at a line start, then garbage: no backend id.
    ::Test::writeFile(root + "terraform/.mise.backend.toml", "  full = \"asdf:terraform\"\n" + Lang::garbage());
    // hadolint has no backend file at all.
}

TEST(MiseParse, InstalledVersions)
{
    const QString home = "/home/me";
    const QString root = home + installs;
    // Keys are the install paths exactly as the fixture gives them, "~" included. hadolint is left
    // out, so its lookup finds nothing and it gets no homepage.
    const QHash<QString, QString> backends = {
        {root + "node/20.11.0", "core:node"},
        {root + "node/22.1.0", "core:node"},
        {"~" + installs + "npm-prettier/3.2.5", "npm:prettier"},
        {root + "python/3.12.1", "core:python"},
        {root + "ripgrep/14.0.0", "aqua:BurntSushi/ripgrep"},
        {root + "ripgrep/14.1.0", "aqua:BurntSushi/ripgrep"},
        {root + "terraform/1.7.0", "asdf:terraform"},
    };
    QStringList asked;
    const auto backend = [&](const QString &path) -> std::optional<QString> {
        // Recorded before the answer, so that lookups without a result are seen too.
        asked.append(path);
        if (backends.contains(path))
            return backends.value(path);
        return std::nullopt;
    };
    const QList<Tool> tools = byId(Inventory::parseMise(fixture(home), backend));
    EXPECT_EQ(tools, fixtureTools(home));
    // These indexes rely on the sorting by id, which puts the two node installations right after
    // hadolint.
    EXPECT_EQ(tools[1].displayName(), "node (20)");
    EXPECT_EQ(tools[2].displayName(), "node (22)");
    // Entries that are not installed are not looked up.
    EXPECT_FALSE(asked.contains(root + "python/3.13.0"));
    EXPECT_FALSE(asked.contains(root + "zig/0.12.0"));

    // An empty object and a tool with an empty list are valid and give no tools, in contrast to
    // the wrong shapes tested below.
    EXPECT_TRUE(Inventory::parseMise("{}", backend).isEmpty());
    EXPECT_TRUE(Inventory::parseMise(R"({"node": []})", backend).isEmpty());
}

// The version, the install path and the installed flag are required, each with its exact type: the
// text "true" or a null is no flag. The requested version may be absent, as for ripgrep, but may
// not be a number. One bad entry fails the whole document, even after a valid one.
TEST(MiseParse, WrongShapesFail)
{
    const QString full = fixture("/home/me");
    const QString cases[] = {
        full.left(full.size() - 10),
        "",
        QString::fromUtf8(Lang::garbage()),
        "[]",
        R"({"node": {}})",
        R"({"node": [7]})",
        R"({"node": [{"requested_version": "20", "install_path": "/x", "installed": true}]})",
        R"({"node": [{"version": "20", "installed": true}]})",
        R"({"node": [{"version": "20", "install_path": "/x"}]})",
        R"({"node": [{"version": "20", "install_path": "/x", "installed": "true"}]})",
        R"({"node": [{"version": "20", "install_path": "/x", "installed": null}]})",
        R"({"node": [{"version": 20, "install_path": "/x", "installed": true}]})",
        R"({"node": [{"version": "20", "requested_version": 20, "install_path": "/x", "installed": true}]})",
        // An entry that is not installed is decoded all the same.
        R"({"node": [{"version": "20", "install_path": "/x", "installed": true}, {"version": "21", "installed": false}]})",
    };
    for (const QString &text : cases)
        EXPECT_THROW(Inventory::parseMise(text, Inventory::miseBackendFile), DecodingError)
            << text.left(80).toStdString();
}

// The text before the colon picks the site and the rest fills in the address. For the kinds that
// lead to GitHub only the first two parts count, so owner/repo/extra gives owner/repo, and empty
// parts are dropped, so /owner//repo/ gives the same. npm and go names keep their slashes. Kinds
// are case-sensitive, and an unknown kind or a missing name gives no page.
TEST(MisePage, ByBackendKind)
{
    const std::pair<const char *, const char *> cases[] = {
        {"core:python", "https://mise.jdx.dev/lang/python.html"},
        {"npm:@biomejs/biome", "https://www.npmjs.com/package/@biomejs/biome"},
        {"pipx:black", "https://pypi.org/project/black/"},
        {"cargo:ripgrep", "https://crates.io/crates/ripgrep"},
        {"gem:rails", "https://rubygems.org/gems/rails"},
        {"go:github.com/jesseduffield/lazygit", "https://pkg.go.dev/github.com/jesseduffield/lazygit"},
        {"aqua:owner/repo/extra", "https://github.com/owner/repo"},
        {"ubi:owner/repo", "https://github.com/owner/repo"},
        {"github:/owner//repo/", "https://github.com/owner/repo"},
        {"::core:node", "https://mise.jdx.dev/lang/node.html"}, // leading empty pieces are skipped
        {"asdf:foo", nullptr},
        {"vfox:foo", nullptr},
        {"Core:node", nullptr},
        {"node", nullptr},
        {"core:", nullptr},
        {":", nullptr},
        {"", nullptr},
    };
    for (const auto &[backend, page] : cases) {
        // A null in the table means no page, which must stay distinct from an empty URL.
        const std::optional<QUrl> expected = page ? std::optional(QUrl(page)) : std::nullopt;
        EXPECT_EQ(Inventory::misePage(backend), expected) << backend;
    }
}

// The path passed in is that of one version, but the file lies one level up, in the tool's folder,
// and so is shared by its versions.
TEST(MiseBackendFile, NextToTheInstallations)
{
    ::Test::TempHome home;
    writeBackendFiles(home);
    const QString root = home.path() + installs;
    EXPECT_EQ(Inventory::miseBackendFile(root + "node/20.11.0"), "core:node");
    // A slash at the end must not make the version folder itself count as the parent.
    EXPECT_EQ(Inventory::miseBackendFile(root + "node/20.11.0/"), "core:node");
    // Here "~" has to be resolved to the home folder, because the file is really opened.
    EXPECT_EQ(Inventory::miseBackendFile("~" + installs + "npm-prettier/3.2.5"), "npm:prettier");
    // The first anchored full line, up to its first closing quote.
    EXPECT_EQ(Inventory::miseBackendFile(root + "ripgrep/14.1.0"), "aqua:BurntSushi/ripgrep");
    // The full line is indented, so it does not count, and the garbage after it must not cause a
    // failure.
    EXPECT_EQ(Inventory::miseBackendFile(root + "terraform/1.7.0"), std::nullopt);
    EXPECT_EQ(Inventory::miseBackendFile(root + "hadolint/2.12.0"), std::nullopt);
    // A folder where the file should be is no file.
    home.mkdir(".local/share/mise/installs/odd/.mise.backend.toml");
    EXPECT_EQ(Inventory::miseBackendFile(root + "odd/1.0"), std::nullopt);
}

TEST(MiseReader, RunsMise)
{
    ::Test::TempHome home;
    writeBackendFiles(home);
    // The script exits with 9 unless it gets exactly these arguments, so a changed command line
    // shows up as a failed run. sed uses | as its separator because the home path contains
    // slashes.
    home.manager("mise", QString("[ \"$*\" = 'ls --global --json' ] || exit 9\nsed \"s|@HOME@|$HOME|g\" '%1'")
                             .arg(VANTIK_FIXTURES "/mise/ls.json"));
    EXPECT_EQ(byId(::Test::run(Inventory::mise())), fixtureTools(home.path()));
}

// A failing command and an undecodable answer stay two kinds of error. The first passes on what
// mise wrote to stderr. The second script exits with success but its entry lacks the install path,
// so the error must come from decoding and carry some message.
TEST(MiseReader, Failures)
{
    ::Test::TempHome home;
    home.manager("mise", "echo 'mise ERROR failed to parse config.toml' >&2; exit 1");
    EXPECT_EQ(Lang::failure<ShellError>(Inventory::mise()), "mise ERROR failed to parse config.toml");

    home.manager("mise", "echo '{\"node\": [{\"version\": \"20\", \"installed\": true}]}'");
    EXPECT_FALSE(Lang::failure<DecodingError>(Inventory::mise()).isEmpty());
}

TEST(MiseReader, MissingMise)
{
    ::Test::TempHome home;
    // A temporary home does not hide a program on the fixed search path, so with a real mise there
    // the empty list could not be expected.
    if (Shell::find("mise"))
        GTEST_SKIP() << "a mise is on the fixed search path";
    EXPECT_TRUE(::Test::run(Inventory::mise()).isEmpty());
}

} // namespace
