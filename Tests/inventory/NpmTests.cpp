/*
 * Checks how npm packages are listed, both from the npm on the search path and from the npm inside
 * each nvm runtime. The first route is tested once with the real npm and otherwise with scripts
 * that print a chosen tree, exit status and error text. The runtime route is tested on package
 * folders laid out by hand, with nothing useful printed by npm. Each test sets up its temporary
 * home before it calls the reader, then compares complete tools in order.
 */
#include "inventory/readers/Npm.h"
#include "platform/Error.h"
#include "support/Printing.h"
#include "support/Support.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString reason = QStringLiteral("npm manages the other packages in this list.");

// Expectation for a package of the npm on the search path: the commands start with plain "npm" and
// no installation label is set.
Tool npmTool(const QString &name, std::optional<QString> version)
{
    return Tool{
        .source = Source::npm,
        .name = name,
        .version = version,
        .registry = Registry(Registry::npm, name),
        .update = QStringList{"npm", "install", "-g", name + "@latest"},
        .removal = Removal::command({"npm", "uninstall", "-g", name}),
    };
}

// Takes a copy and drops what needs a registry. The removal command stays: "localtool" is still
// removed with "npm uninstall -g localtool".
Tool localTool(Tool tool)
{
    tool.registry.reset();
    tool.update.reset();
    return tool;
}

// Runs the real npm for the test's setup.
void npm(const QStringList &arguments, const QString &folder)
{
    // The assertions below return from this helper only, and the calling test goes on, so the
    // caller has to check the result of the setup itself.
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These settings keep npm from checking for its own updates and from printing funding and
    // audit notes during setup.
    env.insert("npm_config_update_notifier", "false");
    env.insert("npm_config_fund", "false");
    env.insert("npm_config_audit", "false");
    process.setProcessEnvironment(env);
    process.start("npm", arguments);
    // Also false when npm cannot be started, not only after the 60 seconds.
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

TEST(Npm, ListsPackagesTheRealNpmInstalled)
{
    ::Test::TempHome home;
    // Two packages cover two kinds of install: this one is packed into an archive, the other is
    // installed straight from its folder.
    home.write("src/probe/package.json",
               R"({"name": "vantik-probe", "version": "1.2.3", "bin": {"vantik-probe": "cli.js"}})");
    home.script("src/probe/cli.js", "echo probe");
    home.write("src/linked/package.json",
               R"({"name": "vantik-linked", "version": "0.1.0", "bin": {"vantik-linked": "cli.js"}})");
    home.script("src/linked/cli.js", "echo linked");
    const QString prefix = home.at("npm-global");
    // npm names the archive after the package's name and version, giving vantik-probe-1.2.3.tgz.
    // The next call relies on that name, so a new version must be changed in both places.
    npm({"pack", "--pack-destination", home.at("src")}, home.at("src/probe"));
    npm({"install", "-g", "--offline", "--prefix", prefix, home.at("src/vantik-probe-1.2.3.tgz")}, home.path());
    // A folder install is a link; npm reports it as resolved from "file:".
    npm({"install", "-g", "--offline", "--prefix", prefix, home.at("src/linked")}, home.path());
    // Stops here if the setup failed, since a failed assertion in the helper does not end this
    // test.
    ASSERT_TRUE(QFile::exists(prefix + "/lib/node_modules/vantik-probe/package.json"));

    // The runner takes its environment once, at first use.
    qputenv("NPM_CONFIG_PREFIX", QFile::encodeName(prefix));
    const QList<Tool> tools = ::Test::run(Inventory::npm());
    // The package installed from the archive keeps its registry and update command; the linked
    // folder loses both.
    EXPECT_EQ(tools, (QList<Tool>{localTool(npmTool("vantik-linked", "0.1.0")), npmTool("vantik-probe", "1.2.3")}));
}

TEST(Npm, IgnoresTheExitStatusWhenTheTreeIsComplete)
{
    ::Test::TempHome home;
    // The script prints a complete tree and still exits with 1, as npm does when it finds problems
    // in the tree. The tree must win over the status, unlike in the pnpm reader, where status 1 is
    // a failure.
    home.manager("npm", "echo \"$*\" > \"$HOME/npm.log\"\n"
                        "cat '" VANTIK_FIXTURES "/npm/ls-with-problems.json'\n"
                        "echo 'npm error missing: left-pad@^1.0.0' >&2\n"
                        "exit 1");
    const QList<Tool> tools = ::Test::run(Inventory::npm());

    Tool npmItself = npmTool("npm", "10.2.4");
    npmItself.removal = Removal::unavailable(reason);
    // "missing-one" has no version but stays in the list.
    const QList<Tool> expected{
        npmTool("@scope/cli", "0.3.0"),
        localTool(npmTool("localtool", "0.0.1")),
        npmTool("missing-one", std::nullopt),
        npmTool("mytool", "2.0.0"),
        npmItself,
    };
    EXPECT_EQ(tools, expected);
    // npm cannot be removed here, but it can still update itself.
    EXPECT_EQ(npmItself.update->last(), "npm@latest");

    QFile log(home.at("npm.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "ls -g --depth=0 --json\n");
}

TEST(Npm, OutputThatIsNoTreeFailsWithTheFailureText)
{
    ::Test::TempHome home;
    // The expected messages show an order of preference: the error output if there is some, else
    // the standard output, else a sentence with the exit code. The text is trimmed, so the third
    // case loses its two leading spaces and its line break.
    const struct {
        const char *script;
        QString message;
    } cases[] = {
        {"echo 'npm error code E500' >&2; echo '{}'x; exit 1", "npm error code E500"},
        {"exit 7", "The command exited with code 7."},
        {"printf '  {\"dependencies\": {\"a\": {\"version\": \"1\"\\n'", "{\"dependencies\": {\"a\": {\"version\": \"1\""},
        {"echo '[]'", "[]"},
        {"echo '{\"dependencies\": []}'", "{\"dependencies\": []}"},
        {"echo '{\"dependencies\": {\"a\": \"1.0\"}}'", "{\"dependencies\": {\"a\": \"1.0\"}}"},
        {"echo '{\"dependencies\": {\"a\": {\"version\": 1}}}'", "{\"dependencies\": {\"a\": {\"version\": 1}}}"},
        {"printf '\\377\\376'", QString::fromUtf8("\xef\xbf\xbd\xef\xbf\xbd")},
    };
    // The script is replaced on every pass, and the failures are not fatal, so all cases are
    // tried.
    for (const auto &c : cases) {
        home.manager("npm", c.script);
        try {
            // Even with exit status 0, as for '[]', a wrong shape must throw a ShellError and not
            // a DecodingError.
            const QList<Tool> tools = ::Test::run(Inventory::npm());
            ADD_FAILURE() << c.script << ": " << tools.size() << " tools";
        } catch (const ShellError &error) {
            // In the last case the two bytes are not valid UTF-8, and each becomes one replacement
            // character.
            EXPECT_EQ(error.message(), c.message) << c.script;
        }
    }
}

TEST(Npm, TreeWithoutPackages)
{
    ::Test::TempHome home;
    // An object without "dependencies" is still a tree, so these give an empty list, while an
    // array in that place fails.
    for (const char *tree : {"{\"name\": \"lib\"}", "{\"dependencies\": null}", "{\"dependencies\": {}}"}) {
        // The tree is put between single quotes for the shell, so it must not contain one itself.
        home.manager("npm", QStringLiteral("echo '%1'").arg(tree));
        EXPECT_TRUE(::Test::run(Inventory::npm()).isEmpty()) << tree;
    }
}

TEST(Npm, RuntimePackagesUseTheRuntimesOwnNpm)
{
    ::Test::TempHome home;
    // The newer runtime's packages are expected first in the result.
    const QString newer = ".nvm/versions/node/v20.11.0";
    const QString older = ".nvm/versions/node/v18.19.0";
    for (const QString &runtime : {newer, older}) {
        // This npm prints nothing, so names and versions have to come from the folders under
        // lib/node_modules.
        home.script(runtime + "/bin/npm", "exit 0");
        home.write(runtime + "/lib/node_modules/typescript/package.json", R"({"name":"typescript","version":"5.3.3"})");
        // npm and corepack are in both runtimes but not in the expected list: the reader leaves
        // them out.
        home.write(runtime + "/lib/node_modules/npm/package.json", R"({"version":"10.2.4"})");
        home.write(runtime + "/lib/node_modules/corepack/package.json", R"({"version":"0.23.0"})");
    }
    // Overwrites the version from the loop, so the two runtimes can be told apart: 5.3.3 in the
    // newer, 4.9.5 in the older.
    home.write(older + "/lib/node_modules/typescript/package.json", R"({"version":"4.9.5"})");
    const QString modules = newer + "/lib/node_modules/";
    home.write(modules + "@scope/pkg/package.json", R"({"version":"1.0.0"})");
    // From here to the hidden folder, no entry may be listed: the package.json is broken, lacks a
    // text version, is not UTF-8, is a folder or is absent, or the folder's name starts with a
    // dot.
    home.write(modules + "broken/package.json", "{\"version\":");
    home.write(modules + "nover/package.json", R"({"name":"nover"})");
    home.write(modules + "nullver/package.json", R"({"version":null})");
    home.write(modules + "numver/package.json", R"({"version":3})");
    home.write(modules + "latin1/package.json", "{\"version\":\"1.0\xe9\"}");
    home.mkdir(modules + "dirjson/package.json");
    home.mkdir(modules + "empty");
    home.write(modules + ".hidden/package.json", R"({"version":"1.0.0"})");
    // A package that is a link to a folder elsewhere is listed with its version, but without
    // registry and update command.
    home.write("work/linked/package.json", R"({"version":"0.0.1"})");
    home.link(modules + "linked", home.at("work/linked"));
    // Not a runtime: no npm program.
    home.write(".nvm/versions/node/v22.0.0/lib/node_modules/typescript/package.json", R"({"version":"5.4.0"})");

    // The commands name the runtime's own npm by full path and pass its prefix, so they act on
    // that runtime and not on the npm of the search path. For the older one the program is
    // .nvm/versions/node/v18.19.0/bin/npm under the home folder.
    auto runtimeTool = [&home](const QString &runtime, const QString &label, const QString &name,
                               const QString &version) {
        const QString prefix = home.at(runtime);
        const QString path = prefix + "/lib/node_modules/" + name;
        return Tool{
            .source = Source::npm,
            .name = name,
            .version = version,
            .registry = Registry(Registry::npm, name),
            .update = QStringList{prefix + "/bin/npm", "install", "-g", "--prefix", prefix, name + "@latest"},
            .removal = Removal::command({prefix + "/bin/npm", "uninstall", "-g", "--prefix", prefix, name}),
            .commands = {path + "/"},
            .installation = label,
        };
    };
    Tool linked = runtimeTool(newer, "nvm 20.11.0", "linked", "0.0.1");
    linked.registry.reset();
    linked.update.reset();
    // Runtimes go from newer to older, and within one the plain names come before the scoped ones.
    const QList<Tool> expected{
        linked,
        runtimeTool(newer, "nvm 20.11.0", "typescript", "5.3.3"),
        runtimeTool(newer, "nvm 20.11.0", "@scope/pkg", "1.0.0"),
        runtimeTool(older, "nvm 18.19.0", "typescript", "4.9.5"),
    };
    EXPECT_EQ(Inventory::npmByRuntime(), expected);
}

TEST(Npm, PackageVersion)
{
    ::Test::TempHome home;
    home.write("a/package.json", R"({"name":"a","version":"1.2.3"})");
    // The file starts with a UTF-8 byte order mark, which must not stop the JSON from being read.
    home.write("bom/package.json", "\xef\xbb\xbf{\"version\":\"2.0.0\"}");
    home.write("array/package.json", "[\"1.0\"]");
    home.write("latin1/package.json", "{\"version\":\"1.0\xe9\"}");
    home.mkdir("folder/package.json");
    // A leading "~" stands for the home folder, so the first two cases reach the same file.
    // Whatever cannot be read as an object with a version gives no value, and no exception.
    const struct {
        QString folder;
        std::optional<QString> version;
    } cases[] = {
        {home.at("a"), "1.2.3"},
        {"~/a", "1.2.3"},
        {home.at("bom"), "2.0.0"},
        {home.at("array"), std::nullopt},
        {home.at("latin1"), std::nullopt},
        {home.at("folder"), std::nullopt},
        {home.at("missing"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Inventory::packageVersion(c.folder), c.version) << c.folder.toStdString();
}

} // namespace
