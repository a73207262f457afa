/*
 * Checks the pnpm, Yarn, Bun and Volta readers against a temporary home folder filled with shell
 * scripts and JSON files. A test first puts its scripts and files in place, then runs the reader
 * and compares the whole list of tools, order included, with tools built by the helpers. The pnpm
 * reader gets its data from what the script prints, while the other three are checked through
 * files on disk. Yarn and Bun share one table of expectations, so their tests loop over it.
 */
#include "inventory/readers/NodeManagers.h"
#include "platform/Error.h"
#include "support/Printing.h"
#include "support/Support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Compared as part of the whole Tool, so the wording has to match the reader's text exactly.
const QString reason = QStringLiteral("npm manages the other packages in this list.");

// A package tool as the pnpm, Yarn and Bun readers make it.
Tool packageTool(Source source, const QString &name, std::optional<QString> version, const QStringList &update,
                 const QStringList &remove)
{
    // Fields not set here, such as commands and installation, keep their defaults, and the
    // reader's result must match those too.
    return Tool{
        .source = source,
        .name = name,
        .version = version,
        .registry = Registry(Registry::npm, name),
        .update = update,
        .removal = Removal::command(remove),
    };
}

// The update command asks for the latest tag: for "a" it ends in "a@latest", while the removal
// command takes the bare name.
Tool pnpmTool(const QString &name, std::optional<QString> version)
{
    return packageTool(Source::pnpm, name, version, {"pnpm", "add", "-g", name + "@latest"},
                       {"pnpm", "remove", "-g", name});
}

// Throws the reader's failure, or fails the test when there is none.
template <typename Reader>
void expectDecodingError(Reader reader, const std::string &what)
{
    // Only DecodingError is swallowed. Another exception type leaves the helper and fails the
    // test, so a ShellError does not pass for a decoding failure.
    try {
        const QList<Tool> tools = reader();
        // This failure is not fatal, so a caller's loop goes on to its remaining cases.
        ADD_FAILURE() << what << ": no failure, " << tools.size() << " tools";
    } catch (const DecodingError &) {
    }
}

TEST(Pnpm, ListsEveryTreeInOrder)
{
    ::Test::TempHome home;
    // The script notes its arguments before it prints the tree, so the end of the test can check
    // the exact command line.
    home.manager("pnpm", "echo \"$*\" > \"$HOME/pnpm.log\"; cat '" VANTIK_FIXTURES "/pnpm/ls.json'");
    const QList<Tool> tools = ::Test::run(Inventory::pnpm());

    // npm is listed with a version and an update command, but it must not offer its own removal.
    Tool npm = pnpmTool("npm", "10.2.4");
    npm.removal = Removal::unavailable(reason);
    // This entry is expected without registry and update command, yet it can still be removed
    // through pnpm.
    Tool mytool = pnpmTool("mytool", "1.0.0");
    mytool.registry.reset();
    mytool.update.reset();
    EXPECT_EQ(tools, (QList<Tool>{npm, pnpmTool("typescript", "5.3.3"), pnpmTool("@antfu/ni", "0.21.12"), mytool}));

    QFile log(home.at("pnpm.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "ls -g --depth=0 --json\n");
}

TEST(Pnpm, InsideARuntimeOnlyWithItsHomeFolder)
{
    ::Test::TempHome home;
    const QString bin = ".nvm/versions/node/v20.11.0/bin/";
    home.script(bin + "npm", "exit 0");
    // The script leaves a marker file when it runs, and it would report a package "a".
    home.script(bin + "pnpm", "touch \"$HOME/pnpm-ran\"; echo '[{\"dependencies\": {\"a\": {\"version\": \"1\"}}}]'");

    EXPECT_TRUE(::Test::run(Inventory::pnpm()).isEmpty());
    // The missing marker shows that pnpm was not even started, which the empty list alone would
    // not prove.
    EXPECT_FALSE(QFile::exists(home.at("pnpm-ran")));

    // This folder is the only change between the two runs, so it alone decides whether the
    // runtime's pnpm is asked.
    home.mkdir("Library/pnpm");
    EXPECT_EQ(::Test::run(Inventory::pnpm()), QList<Tool>{pnpmTool("a", "1")});
    EXPECT_TRUE(QFile::exists(home.at("pnpm-ran")));
}

TEST(Pnpm, Failures)
{
    ::Test::TempHome home;
    // No pnpm has been set up yet, and that counts as an empty list, not as a failure.
    EXPECT_TRUE(::Test::run(Inventory::pnpm()).isEmpty());

    // The output is a valid empty list, but the exit status 1 still makes the run fail. The
    // message is the error output without its surrounding spaces.
    home.manager("pnpm", "echo '[]'; echo ' ERR_PNPM_NO_GLOBAL_BIN_DIR ' >&2; exit 1");
    try {
        ::Test::run(Inventory::pnpm());
        ADD_FAILURE() << "no failure";
    } catch (const ShellError &error) {
        EXPECT_EQ(error.message(), "ERR_PNPM_NO_GLOBAL_BIN_DIR");
    }

    // These scripts print something other than a list of well-formed trees: cut-off JSON, an
    // object at the top, a wrong element type, a byte that is not UTF-8, or nothing. In the fifth
    // case the first tree is good and the second is not, and the whole answer must fail instead of
    // returning "a".
    for (const char *output : {
             "head -c 200 '" VANTIK_FIXTURES "/pnpm/ls.json'",
             "echo '{\"dependencies\": {}}'",
             "echo '[\"tree\"]'",
             "echo '[{\"dependencies\": []}]'",
             "echo '[{\"dependencies\": {\"a\": {\"version\": \"1\"}}}, {\"dependencies\": {\"b\": {\"resolved\": 5}}}]'",
             "printf '\\377['",
             "true",
         }) {
        home.manager("pnpm", output);
        // The reader is run inside the lambda, so that its exception is thrown within the helper's
        // try block.
        expectDecodingError([] { return ::Test::run(Inventory::pnpm()); }, output);
    }

    // An empty list, a tree without "dependencies" and a null "dependencies" are valid answers
    // with no packages.
    for (const char *output : {"echo '[]'", "echo '[{\"path\": \"/x\"}, {\"dependencies\": null}]'"}) {
        home.manager("pnpm", output);
        EXPECT_TRUE(::Test::run(Inventory::pnpm()).isEmpty()) << output;
    }
}

// What differs between Yarn and Bun, so that one test body can cover both.
struct GlobalManager {
    Source source;
    const char *program;
    // Relative to the home folder; it holds the global package.json and its node_modules.
    const char *folder;
    std::function<QList<Tool>()> reader;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    QStringList (*update)(const QString &);
    QStringList (*remove)(const QString &);
};

// The word order differs: for "a", Yarn's update is "yarn global add a@latest" and Bun's is "bun
// add -g a@latest".
const GlobalManager managers[] = {
    {Source::yarn, "yarn", ".config/yarn/global", Inventory::yarn,
     [](const QString &name) { return QStringList{"yarn", "global", "add", name + "@latest"}; },
     [](const QString &name) { return QStringList{"yarn", "global", "remove", name}; }},
    {Source::bun, "bun", ".bun/install/global", Inventory::bun,
     [](const QString &name) { return QStringList{"bun", "add", "-g", name + "@latest"}; },
     [](const QString &name) { return QStringList{"bun", "remove", "-g", name}; }},
};

TEST(YarnAndBun, ListTheGlobalManifestWhenTheProgramIsFound)
{
    ::Test::TempHome home;
    for (const GlobalManager &manager : managers) {
        const QString folder = manager.folder;
        // The manifest holds version ranges, while the expected versions come from the installed
        // packages: "^5.3.0" is reported as 5.3.3. "gone" gets no folder in node_modules, so it is
        // listed without a version.
        home.write(folder + "/package.json",
                   R"({"dependencies": {"typescript": "^5.3.0", "@vue/cli": "^5.0.8", "gone": "^1.0.0", "npm": "^10"}})");
        home.write(folder + "/node_modules/typescript/package.json", R"({"version":"5.3.3"})");
        home.write(folder + "/node_modules/@vue/cli/package.json", R"({"version":"5.0.8"})");
        home.write(folder + "/node_modules/npm/package.json", R"({"version":"10.2.4"})");

        // The manifest is already complete here, so the empty result comes from the missing
        // program alone.
        EXPECT_TRUE(manager.reader().isEmpty()) << manager.program << " is not installed yet";

        // The program would fail if it were run. The full list is still expected, so the reader
        // must not depend on its result.
        home.manager(manager.program, "exit 1");
        auto tool = [&manager](const QString &name, std::optional<QString> version) {
            return packageTool(manager.source, name, version, manager.update(name), manager.remove(name));
        };
        Tool npm = tool("npm", "10.2.4");
        npm.removal = Removal::unavailable(reason);
        // Sorted by name, not in manifest order; "@" sorts before the letters.
        const QList<Tool> expected{tool("@vue/cli", "5.0.8"), tool("gone", std::nullopt), npm,
                                   tool("typescript", "5.3.3")};
        EXPECT_EQ(manager.reader(), expected) << manager.program;
    }
}

TEST(YarnAndBun, Manifests)
{
    ::Test::TempHome home;
    for (const GlobalManager &manager : managers) {
        home.manager(manager.program, "exit 0");
        const QString manifest = QString(manager.folder) + "/package.json";
        // A missing or unreadable manifest gives an empty list, while text that can be read but
        // has the wrong shape must throw. One wrong entry is enough: "b": 2 fails the manifest
        // although "a" is fine.
        const struct {
            QByteArray content; // empty: no file
            // True expects a DecodingError, false an empty list.
            bool fails;
        } cases[] = {
            {"", false},
            {"{}", false},
            {R"({"name": "global", "dependencies": null})", false},
            {"{\"dependencies\": {\"a\": \"1\xe9\"}}", false}, // not UTF-8: unreadable
            {"{\"dependencies\": {\"a\": \"1\"", true},
            {"not json", true},
            {"[]", true},
            {R"({"dependencies": ["a"]})", true},
            {R"({"dependencies": {"a": "^1", "b": 2}})", true},
            {R"({"dependencies": {"a": null}})", true},
        };
        for (const auto &c : cases) {
            // Clears the previous case's manifest; otherwise the case with no file would read old
            // content.
            QFile::remove(home.at(manifest));
            if (!c.content.isEmpty())
                home.write(manifest, c.content);
            const std::string what = std::string(manager.program) + ": " + c.content.toStdString();
            if (c.fails)
                expectDecodingError(manager.reader, what);
            else
                EXPECT_TRUE(manager.reader().isEmpty()) << what;
        }
        // A manifest that is a folder cannot be read.
        QFile::remove(home.at(manifest));
        home.mkdir(manifest);
        EXPECT_TRUE(manager.reader().isEmpty()) << manager.program;
    }
}

// The first word of both commands is the full path of the program, and the commands entry is the
// package's image folder with a closing slash.
Tool voltaTool(const Test::TempHome &home, const QString &volta, const QString &name, const QString &version)
{
    return Tool{
        .source = Source::volta,
        .name = name,
        .version = version,
        .registry = Registry(Registry::npm, name),
        .update = QStringList{volta, "install", name + "@latest"},
        .removal = Removal::command({volta, "uninstall", name}),
        .commands = {home.at(".volta/tools/image/packages/" + name + "/")},
    };
}

// Only the first two records are usable. The others lack a version, hold a number for it, are cut
// off, are not UTF-8, are a JSON array or are a folder, and a reader must pass over them without
// failing. The scoped record lies one folder deeper, under "@vue".
void writeVoltaRecords(const Test::TempHome &home)
{
    const QString records = ".volta/tools/user/packages/";
    home.write(records + "typescript.json",
               R"({"name":"typescript","version":"5.3.3","platform":{"node":"20.11.0"},"bins":["tsc","tsserver"]})");
    home.write(records + "@vue/cli.json", R"({"name":"@vue/cli","version":"5.0.8","bins":["vue"]})");
    home.write(records + "noversion.json", R"({"name":"noversion"})");
    home.write(records + "numbers.json", R"({"name":"numbers","version":1})");
    home.write(records + "broken.json", R"({"name":"broken",)");
    home.write(records + "binary.json", "{\"name\":\"binary\",\"version\":\"1.0\xff\"}");
    home.write(records + "list.json", R"(["name","version"])");
    home.mkdir(records + "folder.json");
}

TEST(Volta, ListsScopedAndPlainRecords)
{
    ::Test::TempHome home;
    writeVoltaRecords(home);
    // Records alone are not enough: without a volta program nothing is listed.
    EXPECT_TRUE(Inventory::volta().isEmpty());

    // Volta's own folder is used when the program is not on the search path.
    home.script(".volta/bin/volta", "exit 0");
    const QString own = home.at(".volta/bin/volta");
    // Plain names come before scoped ones here, unlike the name order of the Yarn and Bun lists.
    EXPECT_EQ(Inventory::volta(), (QList<Tool>{voltaTool(home, own, "typescript", "5.3.3"),
                                               voltaTool(home, own, "@vue/cli", "5.0.8")}));

    // Both programs exist from here on, and the one in .local/bin must win and appear in the
    // commands.
    home.manager("volta", "exit 0");
    const QString found = home.at(".local/bin/volta");
    EXPECT_EQ(Inventory::volta(), (QList<Tool>{voltaTool(home, found, "typescript", "5.3.3"),
                                               voltaTool(home, found, "@vue/cli", "5.0.8")}));
}

TEST(Volta, ParseRecord)
{
    ::Test::TempHome home;
    // "/v" stands in the commands as given, and the version keeps its leading "v". The temporary
    // home matters although no record is written, because the expected image folder lies under it.
    EXPECT_EQ(Inventory::parseVolta(R"({"name":"@scope/tool","version":"v2"})", "/v"),
              voltaTool(home, "/v", "@scope/tool", "v2"));
    // A bad record gives no value instead of an exception, so a caller can skip it and keep the
    // rest.
    for (const char *text : {"", "{", "[]", "{\"name\":\"a\"}", "{\"version\":\"1\"}", "{\"name\":null,\"version\":\"1\"}"})
        EXPECT_EQ(Inventory::parseVolta(text, "/v"), std::nullopt) << text;
}

} // namespace
