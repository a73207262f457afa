/*
 * Checks the pipx and uv readers in two steps: the parsers on fixture files and short texts, then
 * the readers with scripts that print the same fixtures. The parser and reader tests share one
 * list of expected tools per program. pipx answers in JSON, where a wrong shape is an error, while
 * uv answers in lines of text, where a line that does not fit is skipped.
 */
#include "LanguageReaders.h"

#include "inventory/Reader.h"
#include "inventory/readers/Python.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The package is used for the registry alone: "black-nightly" is looked up as "black" but upgraded
// and removed as "black-nightly".
Tool pipxTool(const QString &environment, const QString &version, const QString &package)
{
    return Tool{
        .source = Source::pipx,
        .name = environment,
        .version = version,
        .registry = Registry(Registry::pypi, package),
        .update = QStringList{"pipx", "upgrade", environment},
        .removal = Removal::command({"pipx", "uninstall", environment}),
    };
}

// uv has one name for everything here, so the registry and both commands share it.
Tool uvTool(const QString &name, const QString &version)
{
    return Tool{
        .source = Source::uv,
        .name = name,
        .version = version,
        .registry = Registry(Registry::pypi, name),
        .update = QStringList{"uv", "tool", "upgrade", name},
        .removal = Removal::command({"uv", "tool", "uninstall", name}),
    };
}

// Lets pipx lists be compared without relying on the order of the environments. It sorts a copy by
// name.
QList<Tool> byName(QList<Tool> tools)
{
    std::sort(tools.begin(), tools.end(), [](const Tool &a, const Tool &b) { return a.name < b.name; });
    return tools;
}

// Compared with sorted results, so new entries must be added in name order.
const QList<Tool> pipxFixtureTools = {
    pipxTool("black", "24.1.0", "black"),
    // Installed under a suffix: looked up as its package, acted on as its environment.
    pipxTool("black-nightly", "24.2.0.dev12", "black"),
    // No "package": the environment name; the version is kept as printed.
    pipxTool("legacy-tool", "v2.0", "legacy-tool"),
};

TEST(PipxParse, Environments)
{
    const auto text = Inventory::readText(VANTIK_FIXTURES "/pipx/list.json");
    // Ends the test before the empty optional would be read below.
    ASSERT_TRUE(text);
    EXPECT_EQ(byName(Inventory::parsePipx(*text)), pipxFixtureTools);
    EXPECT_TRUE(Inventory::parsePipx(R"({"pipx_spec_version": "0.1", "venvs": {}})").isEmpty());
    // A null "package" counts as absent.
    EXPECT_EQ(Inventory::parsePipx(
                  R"({"venvs": {"x": {"metadata": {"main_package": {"package": null, "package_version": "1"}}}}})"),
              QList<Tool>{pipxTool("x", "1", "x")});
}

TEST(PipxParse, WrongShapesFail)
{
    const QString full = *Inventory::readText(VANTIK_FIXTURES "/pipx/list.json");
    // "venvs" must be present, although it may be empty: {} fails, while an empty "venvs" object
    // gives an empty list. "package_version" must be a text; "package" may be absent or null, but
    // not a number.
    const QString cases[] = {
        full.left(full.size() / 2),
        "",
        "No apps associated with package",
        QString::fromUtf8(Lang::garbage()),
        "[]",
        R"({})",
        R"({"venvs": []})",
        R"({"venvs": {"a": []}})",
        R"({"venvs": {"a": {}}})",
        R"({"venvs": {"a": {"metadata": {}}}})",
        R"({"venvs": {"a": {"metadata": {"main_package": {"package": "a"}}}}})",
        R"({"venvs": {"a": {"metadata": {"main_package": {"package_version": 1}}}}})",
        R"({"venvs": {"a": {"metadata": {"main_package": {"package_version": null}}}}})",
        R"({"venvs": {"a": {"metadata": {"main_package": {"package": 3, "package_version": "1"}}}}})",
        // One bad environment spoils the whole answer.
        R"({"venvs": {"a": {"metadata": {"main_package": {"package_version": "1"}}}, "b": {"metadata": {}}}})",
    };
    for (const QString &text : cases)
        EXPECT_THROW(Inventory::parsePipx(text), DecodingError) << text.left(80).toStdString();
}

TEST(PipxReader, RunsPipx)
{
    ::Test::TempHome home;
    // The script exits with 9 and prints nothing unless its arguments are exactly "list --json",
    // so a matching list also proves the command line.
    home.manager("pipx", QString("[ \"$*\" = 'list --json' ] || exit 9\ncat '%1'").arg(VANTIK_FIXTURES "/pipx/list.json"));
    EXPECT_EQ(byName(::Test::run(Inventory::pipx())), pipxFixtureTools);

    // Exits with 0, so the failure comes from parsing the output.
    home.manager("pipx", "echo '{\"venvs\": {\"a\": {\"metadata\": {}}}}'");
    EXPECT_FALSE(Lang::failure<DecodingError>(Inventory::pipx()).isEmpty());

    // The JSON is a valid empty answer, but the exit status 1 must win and carry the error output
    // as its message.
    home.manager("pipx", "echo '{\"venvs\": {}}'; echo 'pipx: venvs folder is unreadable' >&2; exit 1");
    EXPECT_EQ(Lang::failure<ShellError>(Inventory::pipx()), "pipx: venvs folder is unreadable");
}

TEST(PipxReader, MissingPipx)
{
    ::Test::TempHome home;
    // A pipx on the fixed path is found in spite of the temporary home, so a missing one cannot be
    // tested there.
    if (Shell::find("pipx"))
        GTEST_SKIP() << "a pipx is on the fixed search path";
    EXPECT_TRUE(::Test::run(Inventory::pipx()).isEmpty());
}

// In the order of uv's own output, not by name; these results are compared unsorted.
const QList<Tool> uvFixtureTools = {
    uvTool("black", "24.1.0"),
    uvTool("ruff", "0.5.0"),
    uvTool("httpie", "3.2.2"),
};

TEST(UvParse, ToolLines)
{
    const auto text = Inventory::readText(VANTIK_FIXTURES "/uv/list.txt");
    ASSERT_TRUE(text);
    EXPECT_EQ(Inventory::parseUv(*text), uvFixtureTools);

    // Only the last line is a tool: a name, then a version starting with "v". The spaces around
    // both are ignored and the "v" is dropped, so "v1.2" becomes "1.2"; pipx versions keep theirs.
    const QString noise = "No tools installed\n"
                          "warning: `uv tool list` is experimental and may change without warning\n"
                          "- v1.0\n"
                          "lonely\n"
                          "   spaced    v1.2   \n";
    EXPECT_EQ(Inventory::parseUv(noise), QList<Tool>{uvTool("spaced", "1.2")});
    // Unreadable text gives no tools here, where the pipx parser throws.
    EXPECT_TRUE(Inventory::parseUv(QString::fromUtf8(Lang::garbage())).isEmpty());
}

TEST(UvReader, RunsUv)
{
    ::Test::TempHome home;
    home.manager("uv", QString("[ \"$*\" = 'tool list' ] || exit 9\ncat '%1'").arg(VANTIK_FIXTURES "/uv/list.txt"));
    EXPECT_EQ(::Test::run(Inventory::uv()), uvFixtureTools);

    // Since the parser accepts any text, the exit status is what tells a failed run from an empty
    // list.
    home.manager("uv", "echo 'error: failed to read tool receipt' >&2; exit 2");
    EXPECT_EQ(Lang::failure<ShellError>(Inventory::uv()), "error: failed to read tool receipt");
}

TEST(UvReader, MissingUv)
{
    ::Test::TempHome home;
    if (Shell::find("uv"))
        GTEST_SKIP() << "a uv is on the fixed search path";
    EXPECT_TRUE(::Test::run(Inventory::uv()).isEmpty());
}

} // namespace
