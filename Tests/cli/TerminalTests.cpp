/*
 * Checks the command-line front end in three stages: how arguments become a Request, how a list of
 * tools is printed as a table or as JSON, and the fixed help and empty-list texts. The calls take
 * plain values and return strings or a Request, so no temporary home or installed program is
 * involved. The tool() helper builds the inputs for both output formats. The JSON test parses its
 * result again and also searches the raw text, because parsing hides escaping and line ends.
 */
#include "cli/Terminal.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using Terminal::Request;

// The file name in the first argument picks the mode. Under "vantik", bare or with a path,
// everything is a terminal request; under the capitalised name only "list" or "outdated" makes it
// one, so an application started with "--help" or "-psn_0_12345" still gives nullopt. Arguments
// are judged from left to right and the first decisive one wins: "--help --bogus" is help,
// "--bogus --help" is unknown("--bogus"). A second subcommand is reported as unknown, while
// "--json" may repeat and may stand on either side of the subcommand.
TEST(Terminal, RequestGrammar)
{
    const QString app = "/Applications/Vantik.app/Contents/MacOS/Vantik";
    struct Case {
        QStringList arguments;
        // nullopt means that this is no terminal request at all, which differs from
        // Request::unknown, a terminal request with a word that is not understood.
        std::optional<Request> expected;
    };
    const Case cases[] = {
        {{}, std::nullopt},
        {{"vantik"}, Request::list(false, false)},
        {{"/usr/local/bin/vantik", "list", "--json"}, Request::list(false, true)},
        {{"vantik", "--json", "list"}, Request::list(false, true)},
        {{"vantik", "--json", "--json", "outdated"}, Request::list(true, true)},
        {{"vantik", "list", "outdated"}, Request::unknown("outdated")},
        {{"vantik", "outdated", "outdated"}, Request::unknown("outdated")},
        {{"vantik", "--help", "--bogus"}, Request::help()},
        {{"vantik", "--bogus", "--help"}, Request::unknown("--bogus")},
        {{"vantik", "--version", "--help"}, Request::version()},
        {{"vantik", "-v"}, Request::version()},
        {{"vantik", "help"}, Request::help()},
        {{"vantik", "-h"}, Request::help()},
        {{"vantik", ""}, Request::unknown("")},
        {{"vantik", "--JSON"}, Request::unknown("--JSON")},
        {{"vantik", "-j"}, Request::unknown("-j")},
        {{"Vantik"}, std::nullopt},
        {{app}, std::nullopt},
        {{app, "--json"}, std::nullopt},
        {{app, "--help"}, std::nullopt},
        {{app, "outdated", "--json"}, Request::list(true, true)},
        {{app, "list"}, Request::list(false, false)},
        {{app, "list", "--wat"}, Request::unknown("--wat")},
        {{app, "-psn_0_12345"}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Terminal::request(c.arguments), c.expected) << qPrintable(c.arguments.join(' '));
}

// Sets the fields that the table and JSON tests vary and leaves the others at their defaults, so a
// tool made here has no update command until a test assigns one.
Tool tool(Source source, QString name, std::optional<QString> version, std::optional<QString> latest = {},
          std::optional<QString> installation = {})
{
    return Tool{.source = source, .name = std::move(name), .version = std::move(version), .latest = std::move(latest),
                .installation = std::move(installation)};
}

// A column is as wide as its longest cell, plus two spaces. Widths are taken before line ends are
// trimmed: "1.0" with its no-break space is four characters wide, so "2" is followed by three
// spaces of padding and the two separating ones.
TEST(Terminal, TablePadsByPerceivedCharactersAndTrimsLines)
{
    const QList<Tool> tools = {
        tool(Source::homebrew, "jq", "1.7.1", "1.8.0"),
        tool(Source::npm, "prettier", "3.3.3"),
    };
    EXPECT_EQ(Terminal::table(tools), "Homebrew  jq        1.7.1  → 1.8.0\n"
                                      "npm       prettier  3.3.3");

    // The widest name cell is "rails (Ruby 3.3.0)" with 18 characters. The Homebrew name is cut to
    // its last path segment, three perceived characters, and so gets 15 spaces of padding plus
    // two. A missing version prints as "?".
    const QList<Tool> wide = {
        tool(Source::gem, "rails", std::nullopt, std::nullopt, "Ruby 3.3.0"),
        tool(Source::homebrew, "tap/owner/e\u0301t\u00e9", "1", "2"), // a combining accent counts once
        tool(Source::standalone, "x", "10.0"),
    };
    EXPECT_EQ(Terminal::table(wide), "RubyGems    rails (Ruby 3.3.0)  ?\n"
                                     "Homebrew    e\u0301t\u00e9                 1     → 2\n"
                                     "Standalone  x                   10.0");
    EXPECT_EQ(Terminal::table({}), "");

    // Trailing white space of any kind goes, not only ASCII spaces.
    EXPECT_EQ(Terminal::table({tool(Source::npm, "a", "1.0\u00a0"), tool(Source::npm, "b", "2", "3\u3000")}),
              "npm  a  1.0\n"
              "npm  b  2     \u2192 3");
}

TEST(Terminal, JsonHasEveryKeyWithNullsAndRawSourceNames)
{
    Tool withAll = tool(Source::npm, "@scope/pkg", "1.0.0", "2.0.0", "nvm 20.11.0");
    withAll.update = QStringList{"npm", "install", "-g", "@scope/pkg@latest"};
    // The second tool has neither versions nor installation, so it shows that absent values are
    // written as null and not left out.
    const QList<Tool> tools = {withAll, tool(Source::dotnet, "dotnet-ef", std::nullopt)};
    // The problems are passed with standalone first, the reverse of the order expected in the
    // output.
    const QString text = Terminal::json(tools, {{Source::standalone, "broken"}, {Source::homebrew, "also"}});

    EXPECT_TRUE(text.contains("\"@scope/pkg\"")) << "slashes are not escaped";
    EXPECT_TRUE(text.contains("\"updateCommand\": null"));
    EXPECT_FALSE(text.endsWith('\n'));
    const QJsonObject root = QJsonDocument::fromJson(text.toUtf8()).object();
    // QJsonObject::keys() returns the keys sorted, so these lists check which keys exist, not
    // their order in the text.
    EXPECT_EQ(root.keys(), (QStringList{"problems", "tools"}));
    const QJsonObject first = root["tools"][0].toObject();
    EXPECT_EQ(first.keys(), (QStringList{"installation", "latest", "name", "source", "updateCommand", "version"}));
    EXPECT_EQ(first["installation"], "nvm 20.11.0");
    EXPECT_EQ(first["name"], "@scope/pkg");
    // The command stays an array with one element per argument; index 3 is the last of its four
    // words.
    EXPECT_EQ(first["updateCommand"][3], "@scope/pkg@latest");
    const QJsonObject second = root["tools"][1].toObject();
    EXPECT_EQ(second.keys().size(), 6);
    // isNull() is false for a key that is missing, since that reads as undefined. These checks
    // therefore prove that the key is there and holds null.
    EXPECT_TRUE(second["version"].isNull());
    EXPECT_TRUE(second["latest"].isNull());
    EXPECT_TRUE(second["installation"].isNull());
    EXPECT_EQ(second["source"], ".NET");
    // Problems in source order, under the raw value.
    EXPECT_EQ(root["problems"][0]["source"], "Homebrew");
    EXPECT_EQ(root["problems"][1]["source"], "Standalone");
    EXPECT_EQ(root["problems"][1]["message"], "broken");

    const QJsonObject empty = QJsonDocument::fromJson(Terminal::json({}, {}).toUtf8()).object();
    EXPECT_TRUE(empty["tools"].toArray().isEmpty());
    EXPECT_TRUE(empty["problems"].toArray().isEmpty());
}

TEST(Terminal, HelpAndEmptyMessages)
{
    const QStringList lines = Terminal::helpText().split('\n');
    // Must stop the test on failure, because the checks below index lines up to 11.
    ASSERT_EQ(lines.size(), 12);
    EXPECT_EQ(lines[0], "Every CLI on your computer, in one list.");
    // These lines have two columns, and the description must have started by character 21. A left
    // part that outgrows its column, or a changed indent, shows up here.
    for (int line : {3, 4, 7, 8, 9})
        EXPECT_NE(lines[line][21], u' ') << line;
    EXPECT_EQ(lines[3].left(21).trimmed(), "vantik [list]");
    EXPECT_EQ(lines[11], "To update or delete, open Vantik from its tray icon.");
    EXPECT_EQ(Terminal::emptyMessage(true), "Everything is up to date");
    EXPECT_EQ(Terminal::emptyMessage(false), "No CLIs found.");
}

} // namespace
