/*
 * Checks how brew's JSON listing becomes Tool values, in three layers: the parser alone on text,
 * the test for commands in an opt folder alone, and the whole reader. The reader tests run a shell
 * script in place of brew, which fakeBrew installs in a temporary home, so the home must be
 * created before the script and the script before the reader runs. The parser takes its folder
 * test as a callback, and the tests use that callback to record what was asked and when.
 */
#include "inventory/readers/Homebrew.h"
#include "platform/Error.h"
#include "support/Printing.h"
#include "support/Support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString fixture = QStringLiteral(VANTIK_FIXTURES "/homebrew/info.json");

QString fixtureText()
{
    QFile file(fixture);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// A fake brew that logs its arguments and answers info and --prefix.
void fakeBrew(const ::Test::TempHome &home, const QString &info, const QString &prefix)
{
    // Both texts are shell code, not output, so a case can print, write to stderr or exit with a
    // code. The log line is written before the case, so a call that then fails is still logged.
    // Passing both texts to one arg call replaces the markers in a single pass, so a marker inside
    // info would not be filled with prefix.
    home.manager("brew", QStringLiteral("echo \"$*\" >> \"$HOME/brew.log\"\n"
                                        "case \"$1\" in\n"
                                        "  info) %1 ;;\n"
                                        "  --prefix) %2 ;;\n"
                                        "esac")
                             .arg(info, prefix));
}

// The name goes unchanged into both commands, so a formula from a tap is upgraded and uninstalled
// by its full name, such as owner/tap/tool. A null homepage stands for no homepage at all, which
// differs from an empty URL when tools are compared.
Tool formula(const QString &name, const QString &summary, const QString &version, const char *homepage)
{
    return Tool{
        .source = Source::homebrew,
        .name = name,
        .summary = summary,
        .version = version,
        .registry = Registry(Registry::homebrew),
        .update = QStringList{"brew", "upgrade", "--formula", name},
        .removal = Removal::command({"brew", "uninstall", "--formula", name}),
        .homepage = homepage ? std::optional(QUrl(homepage)) : std::nullopt,
    };
}

// Differs from a formula in the --cask flag and in the version, which may be missing.
Tool cask(const QString &name, const QString &summary, std::optional<QString> version, const char *homepage)
{
    return Tool{
        .source = Source::homebrew,
        .name = name,
        .summary = summary,
        .version = version,
        .registry = Registry(Registry::homebrew),
        .update = QStringList{"brew", "upgrade", "--cask", name},
        .removal = Removal::command({"brew", "uninstall", "--cask", name}),
        .homepage = QUrl(homepage),
    };
}

TEST(Homebrew, ListsFormulaeWithProgramsAndBinaryOnlyCasks)
{
    ::Test::TempHome home;
    // Opt folders under the prefix brew prints; padded, since it is trimmed.
    home.write("brew/opt/jq/bin/jq", "");
    home.write("brew/opt/openssl@3/bin/openssl", "");
    // Having a program is not enough to be listed: oniguruma and openssl@3 have one each and are
    // still absent from the expected tools.
    home.write("brew/opt/oniguruma/bin/onig-config", "");
    // A program in sbin counts as much as one in bin.
    home.write("brew/opt/ripgrep/sbin/rg", "");
    // An empty bin and a library give no command, so libyaml is left out here, while the parser
    // test below lists it because its callback accepts it.
    home.mkdir("brew/opt/libyaml/bin");
    home.write("brew/opt/libyaml/lib/libyaml.dylib", "");
    // The opt folder carries the short name, though the tool is listed as owner/tap/tool.
    home.write("brew/opt/tool/bin/tool", "");
    fakeBrew(home, "cat '" + fixture + "'", "printf '  %s/brew \\n' \"$HOME\"");

    const QList<Tool> tools = ::Test::run(Inventory::homebrew());

    Tool ripgrep = formula("ripgrep", "Search tool like grep and The Silver Searcher", "13.0.0",
                           "https://github.com/BurntSushi/ripgrep");
    // ripgrep is expected without registry and update but with its uninstall command, so a tool
    // can be removable without being updatable.
    ripgrep.registry.reset();
    ripgrep.update.reset();
    // The comparison includes the order: formulae first, then casks. nvm is expected although no
    // opt folder was written for it.
    const QList<Tool> expected{
        // linked_keg null: the last keg's version
        formula("jq", "Lightweight and flexible command-line JSON processor", "1.7.1", "https://jqlang.github.io/jq/"),
        ripgrep,
        formula("nvm", "Manage multiple Node.js versions", "0.39.7", "https://github.com/nvm-sh/nvm"),
        formula("owner/tap/tool", "", "2.0", nullptr),
        cask("gcloud-cli", "Set of tools to manage Google Cloud resources", "500.0.0", "https://cloud.google.com/sdk/"),
        cask("owner/tap/mycli", "", std::nullopt, "http://mycli.example.org"),
    };
    EXPECT_EQ(tools, expected);

    QFile log(home.at("brew.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The exact log proves that brew runs twice in all, listing first, and that the prefix is not
    // asked again for each formula.
    EXPECT_EQ(log.readAll(), "info --json=v2 --installed\n--prefix\n");
}

// nvm passes without a folder, while the equally absent "missing" fails, so nvm is accepted by its
// name. The other cases need at least one entry in bin or sbin.
TEST(Homebrew, HasCommandsTest)
{
    ::Test::TempHome home;
    const QString prefix = home.at("brew");
    home.mkdir("brew/opt/empty/bin");
    home.mkdir("brew/opt/empty/sbin");
    // Even a file whose name starts with a dot counts as an entry.
    home.write("brew/opt/hidden/bin/.program", "");
    // Here bin is itself a file, which must count as no commands.
    home.write("brew/opt/filebin/bin", "not a folder");
    // An empty bin must not end the search before sbin is looked at.
    home.mkdir("brew/opt/sbinonly/bin");
    home.write("brew/opt/sbinonly/sbin/daemon", "");
    const struct {
        const char *formula;
        bool passes;
    } cases[] = {
        {"nvm", true}, {"missing", false}, {"empty", false}, {"hidden", true}, {"filebin", false}, {"sbinonly", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Inventory::homebrewHasCommands(prefix, c.formula), c.passes) << c.formula;
}

TEST(Homebrew, TestsOnlyRequestedFormulaeOnceByShortName)
{
    QStringList asked;
    const QList<Tool> tools = Inventory::parseHomebrew(fixtureText(), [&asked](const QString &name) {
        asked.append(name);
        // Refusing jq alone shows that the answer decides: jq is asked about but missing from the
        // names below.
        return name != "jq";
    });
    // The formula is asked about as "tool" but listed as owner/tap/tool. Casks are not asked
    // about, yet both appear in the result.
    EXPECT_EQ(asked, (QStringList{"jq", "ripgrep", "libyaml", "nvm", "tool"}));
    QStringList names;
    for (const Tool &tool : tools)
        names.append(tool.name);
    EXPECT_EQ(names, (QStringList{"ripgrep", "libyaml", "nvm", "owner/tap/tool", "gcloud-cli", "owner/tap/mycli"}));
}

TEST(Homebrew, UndecodableDocumentsFailWhole)
{
    const QString full = fixtureText();
    // A valid formula that is put before a broken one in some documents, to show that no partial
    // list comes back.
    const QString formulaOk = R"({"name":"a","full_name":"a","pinned":false,"installed":[{"version":"1","installed_on_request":true}]})";
    const QStringList documents{
        full.left(full.size() / 2),
        "",
        "[]",
        R"({"formulae": []})",
        R"({"casks": []})",
        R"({"formulae": {}, "casks": []})",
        R"({"formulae": [], "casks": [{"token": "x", "artifacts": ["binary"]}]})",
        R"({"formulae": [], "casks": [{"token": "x"}]})",
        R"({"formulae": [], "casks": [{"token": "x", "artifacts": [{"binary": []}], "installed": 3}]})",
        "{\"formulae\": [" + formulaOk + R"(, {"name":"b","full_name":"b","installed":[]}], "casks": []})",
        "{\"formulae\": [" + formulaOk + R"(, {"name":"b","full_name":"b","pinned":null,"installed":[]}], "casks": []})",
        R"({"formulae": [{"name":"a","full_name":"a","pinned":false,"installed":[{"installed_on_request":true}]}], "casks": []})",
        R"({"formulae": [{"name":"a","full_name":"a","pinned":false,"desc":7,"installed":[]}], "casks": []})",
        R"({"formulae": [{"name":"a","pinned":false,"installed":[]}], "casks": []})",
        // Not UTF-8: the runner turns the bytes into replacement characters.
        QString::fromUtf8("\xff\xfe{\"formulae\": [], \"casks\": []}"),
    };
    for (const QString &document : documents) {
        // Counts the callback's calls. It must stay at zero even when the first formula is valid,
        // so the whole document has to be decoded before the first formula is tested.
        int asked = 0;
        EXPECT_THROW(Inventory::parseHomebrew(document,
                                              [&asked](const QString &) {
                                                  ++asked;
                                                  return true;
                                              }),
                     DecodingError)
            << document.toStdString();
        EXPECT_EQ(asked, 0) << document.toStdString();
    }
    // Both keys with empty lists are a valid document with no tools, unlike a document that lacks
    // one of the keys.
    EXPECT_TRUE(Inventory::parseHomebrew(R"({"formulae": [], "casks": []})", [](const QString &) { return true; })
                    .isEmpty());
}

TEST(Homebrew, FailuresOfTheCommands)
{
    ::Test::TempHome home;
    // What the command wrote to stderr becomes the message; with nothing there, as for "exit 4",
    // the message names the exit code. The third case fails at --prefix although the listing is
    // valid and empty. The last two exit with success, so only decoding can fail.
    const struct {
        QString info;
        QString prefix;
        QString message; // empty: a decoding error
    } cases[] = {
        {"echo 'Error: boom' >&2; exit 1", "echo /x", "Error: boom"},
        {"exit 4", "echo /x", "The command exited with code 4."},
        {"echo '{\"formulae\": [], \"casks\": []}'", "echo 'no prefix' >&2; exit 2", "no prefix"},
        {"head -c 300 '" + fixture + "'", "echo /x", ""},
        {"printf '\\377\\376'", "echo /x", ""},
    };
    for (const auto &c : cases) {
        // Replaces the script of the previous case in the same home.
        fakeBrew(home, c.info, c.prefix);
        try {
            const QList<Tool> tools = ::Test::run(Inventory::homebrew());
            ADD_FAILURE() << "no failure for " << c.info.toStdString() << ", " << tools.size() << " tools";
        } catch (const DecodingError &) {
            EXPECT_TRUE(c.message.isEmpty()) << c.info.toStdString();
        } catch (const ShellError &error) {
            // A decoding case that ends here instead fails too, since its expected message is
            // empty.
            EXPECT_EQ(error.message(), c.message) << c.info.toStdString();
        }
    }
}

TEST(Homebrew, OutputThatIsNotUtf8InsideTexts)
{
    ::Test::TempHome home;
    home.write("brew/opt/a/bin/a", "");
    home.write("info.json",
               "{\"formulae\": [{\"name\":\"a\",\"full_name\":\"a\",\"desc\":\"caf\xe9\",\"pinned\":false,"
               "\"installed\":[{\"version\":\"1\",\"installed_on_request\":true}]}], \"casks\": []}");
    fakeBrew(home, "cat \"$HOME/info.json\"", "echo \"$HOME/brew\"");
    const QList<Tool> tools = ::Test::run(Inventory::homebrew());
    ASSERT_EQ(tools.size(), 1);
    // The lone byte E9 is not valid UTF-8 and becomes U+FFFD, encoded as EF BF BD. It sits inside
    // a string, so the JSON around it still decodes, unlike stray bytes before the opening brace.
    EXPECT_EQ(tools[0].summary, QString::fromUtf8("caf\xef\xbf\xbd"));
}

// No script is installed, and the absent program gives an empty list instead of an error.
TEST(Homebrew, MissingBrewGivesNothing)
{
    ::Test::TempHome home;
    EXPECT_TRUE(::Test::run(Inventory::homebrew()).isEmpty());
}

} // namespace
