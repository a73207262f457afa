/*
 * Checks the asdf reader from its text parsers up to whole inventories. The parser tests feed
 * strings for .tool-versions and for git configuration; the reader tests lay out a .asdf folder in
 * a temporary home and compare complete Tool values built by asdfTool(). The reader joins three
 * sources: version folders under installs, the requested versions in the home's .tool-versions,
 * and the git remote of each plugin for the homepage. An asdf program must be found before any of
 * them counts, so the tests place a stub script first.
 */
#include "LanguageReaders.h"

#include "inventory/Reader.h"
#include "inventory/readers/Asdf.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// A "#" ends the line even without a blank before it, so "1.22.1#pinned" gives 1.22.1 and "java
// #17" is left with no version. A name without versions gets no entry. When a name comes twice,
// the later line replaces the earlier one: ruby ends with 3.2.0 and 3.1.0, not 3.3.0.
TEST(AsdfToolVersions, RequestedVersions)
{
    const QString text = "nodejs 20.11.0 18.19.0 # lts\n"
                         "python\n"
                         "# only a comment\n"
                         "   # indented comment\n"
                         "ruby 3.3.0\n"
                         "ruby\t3.2.0   3.1.0\r\n"
                         "  golang   1.22.1#pinned\n"
                         "java #17\n"
                         "\n";
    const QHash<QString, QStringList> expected = {
        {"nodejs", {"20.11.0", "18.19.0"}},
        {"ruby", {"3.2.0", "3.1.0"}},
        {"golang", {"1.22.1"}},
    };
    EXPECT_EQ(Inventory::parseToolVersions(text), expected);
    EXPECT_TRUE(Inventory::parseToolVersions("").isEmpty());
}

TEST(AsdfGitRemote, UrlLines)
{
    const auto fixture = Inventory::readText(VANTIK_FIXTURES "/asdf/submodule-first.gitconfig");
    // The cases dereference the fixture, so an unreadable file has to end the test here.
    ASSERT_TRUE(fixture);
    const std::pair<QString, const char *> cases[] = {
        // The first url line of the file counts, whatever its section; a
        // pushurl line is no url line; ".git" and trailing blanks go.
        {*fixture, "https://github.com/asdf-community/asdf-lib"},
        {"[remote \"origin\"]\n\turl = https://github.com/asdf-vm/asdf-nodejs.git\n",
         "https://github.com/asdf-vm/asdf-nodejs"},
        {"url = https://gitlab.com/me/plugin   \n", "https://gitlab.com/me/plugin"},
        {"url = HTTP://example.com/plugin.git", "HTTP://example.com/plugin"},
        {"\turl = git@github.com:asdf-vm/asdf-nodejs.git\n", nullptr},
        {"\turl = ftp://example.com/plugin\n", nullptr},
        {"\turl = /home/me/src/plugin\n", nullptr},
        {"\turl=https://github.com/a/b\n", nullptr},
        {"\turl = https:///path-only\n", nullptr},
        {"[core]\n\tbare = false\n", nullptr},
        {"", nullptr},
        {QString::fromUtf8(Lang::garbage()), nullptr},
    };
    for (const auto &[text, page] : cases) {
        const std::optional<QUrl> expected = page ? std::optional(QUrl(page)) : std::nullopt;
        // Cuts the text to 60 characters to keep the failure message short for the fixture and the
        // garbage bytes.
        EXPECT_EQ(Inventory::gitRemote(text), expected) << text.left(60).toStdString();
    }
}

// The command entry is the version's install folder with a trailing slash, not a single program.
// The tool has no update command and no registry, and removal names both the plugin and the
// version.
Tool asdfTool(const QString &home, const QString &plugin, const QString &version,
              std::optional<QString> homepage = std::nullopt)
{
    return Tool{
        .source = Source::asdf,
        .name = plugin,
        .version = version,
        .removal = Removal::command({"asdf", "uninstall", plugin, version}),
        .commands = {home + "/.asdf/installs/" + plugin + "/" + version + "/"},
        .homepage = homepage ? std::optional(QUrl(*homepage)) : std::nullopt,
    };
}

// The first requested version that is installed wins; if none is, the highest installed one does.
// With "20.11.0 18.19.0" requested and 18.19.0 and 21.6.0 installed, the choice is 18.19.0.
// Versions compare by number, so 21.6.0 beats 9.0.0, and a pre-release ranks below its release.
// Words such as "system" or "ref:main" match no folder and are passed over.
TEST(AsdfReader, ChosenVersion)
{
    ::Test::TempHome home;
    // The stub only has to exist and be executable, since the expected values come from the
    // folders and files.
    home.script(".asdf/bin/asdf", "exit 0");
    struct Case {
        const char *toolVersions; // nullptr: no file
        QStringList installed;
        const char *chosen;
    };
    const Case cases[] = {
        {"nodejs 20.11.0 18.19.0 # lts\n", {"18.19.0", "20.11.0", "21.6.0"}, "20.11.0"},
        {"nodejs 20.11.0 18.19.0 # lts\n", {"18.19.0", "21.6.0"}, "18.19.0"},
        {"nodejs 20.11.0 18.19.0 # lts\n", {"21.6.0", "9.0.0"}, "21.6.0"},
        {"nodejs system path:/opt/node ref:main\n", {"9.0.0", "10.1.0"}, "10.1.0"},
        {"nodejs 10.1.0\nnodejs 9.0.0\n", {"9.0.0", "10.1.0"}, "9.0.0"},
        {"nodejs v10.1.0\n", {"9.0.0", "10.1.0"}, "10.1.0"}, // exact names only
        {"nodejs\npython 1.0.0\n", {"1.0.0-rc.1", "1.0.0"}, "1.0.0"},
        {nullptr, {"2.0", "2.0.0", "1.9"}, "2.0"}, // equal versions keep glob order
        {"", {"1.0.0-rc.1"}, "1.0.0-rc.1"},
    };
    for (const Case &c : cases) {
        // All cases share one home, so what the last case left must go first. A leftover version
        // folder could win as the highest, and the nullptr case needs the file to be absent.
        QDir(home.at(".asdf/installs")).removeRecursively();
        QFile::remove(home.at(".tool-versions"));
        for (const QString &version : c.installed)
            home.mkdir(".asdf/installs/nodejs/" + version);
        if (c.toolVersions)
            home.write(".tool-versions", c.toolVersions);
        EXPECT_EQ(Inventory::asdf(), QList<Tool>{asdfTool(home.path(), "nodejs", c.chosen)})
            << (c.toolVersions ? c.toolVersions : "(no file)") << " with " << c.installed.join(' ').toStdString();
    }

    // A .tool-versions that cannot be read as a file counts as empty.
    QFile::remove(home.at(".tool-versions"));
    // A folder takes the file's name, which is why the file is removed first. The last case's
    // 1.0.0-rc.1 is still installed and is what the reader falls back to.
    home.mkdir(".tool-versions");
    EXPECT_EQ(Inventory::asdf(), QList<Tool>{asdfTool(home.path(), "nodejs", "1.0.0-rc.1")});
}

TEST(AsdfReader, PluginsAndHomepages)
{
    if (QStandardPaths::findExecutable("git").isEmpty())
        GTEST_SKIP() << "git is not installed";
    ::Test::TempHome home;
    home.script(".asdf/bin/asdf", "exit 0");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Makes git look for the user's settings in the temporary home, so personal configuration does
    // not affect the repositories.
    env.insert("HOME", home.path());
    // Lets the real git write .git/config, so the reader meets the layout git produces and not a
    // hand-written copy.
    auto plugin = [&](const QString &name, const QString &remote) {
        const QString folder = home.at(".asdf/plugins/" + name);
        QDir().mkpath(folder);
        Lang::runProgram("git", {"init", "-q"}, folder, env);
        Lang::runProgram("git", {"remote", "add", "origin", remote}, folder, env);
    };
    plugin("nodejs", "https://github.com/asdf-vm/asdf-nodejs.git");
    plugin("lua", "git@github.com:Stratus3D/asdf-lua.git");
    home.mkdir(".asdf/plugins/python"); // installed from a local folder: no .git
    home.write(".asdf/plugins/ruby/.git/config", Lang::garbage());
    home.mkdir(".asdf/plugins/empty");

    home.mkdir(".asdf/installs/nodejs/20.11.0");
    // Lower than 20.11.0 but requested in .tool-versions below, so this is the version listed.
    home.mkdir(".asdf/installs/nodejs/18.19.0");
    home.mkdir(".asdf/installs/lua/5.4.6");
    home.mkdir(".asdf/installs/python/3.12.1");
    home.mkdir(".asdf/installs/ruby/3.3.0");
    home.mkdir(".asdf/installs/empty"); // no versions: no tool
    home.write(".asdf/installs/stray", "not a plugin folder");
    home.write(".tool-versions", "nodejs 18.19.0\n");

    // Tools come in name order. Only nodejs has a homepage: lua has an SSH remote, python has no
    // .git, and ruby's configuration is garbage. None of these keeps the tool itself off the list.
    const QList<Tool> expected = {
        asdfTool(home.path(), "lua", "5.4.6"),
        asdfTool(home.path(), "nodejs", "18.19.0", "https://github.com/asdf-vm/asdf-nodejs"),
        asdfTool(home.path(), "python", "3.12.1"),
        asdfTool(home.path(), "ruby", "3.3.0"),
    };
    EXPECT_EQ(Inventory::asdf(), expected);

    // asdf itself gone: nothing is listed, whatever its folders hold.
    QFile::remove(home.at(".asdf/bin/asdf"));
    if (Shell::find("asdf"))
        GTEST_SKIP() << "an asdf is on the fixed search path";
    EXPECT_TRUE(Inventory::asdf().isEmpty());
}

} // namespace
