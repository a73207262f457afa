/*
 * Checks the Composer reader, which works from two files and does not start the program.
 * parseComposer() is tested first on strings: composer.json says which packages were asked for,
 * and installed.json supplies their version, commands and addresses. composer() is then tested on
 * folders in a temporary home, where it has to pick one of two possible Composer homes and pass
 * that home's files on. The helpers at the top load the fixtures and lay out those homes.
 */
#include "inventory/readers/Composer.h"
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Aborts the whole run when the file is missing. An empty result would look like a document that
// does not decode, which some tests expect to give no tools.
QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(VANTIK_FIXTURES "/composer/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

QString text(const QString &name) { return QString::fromUtf8(fixture(name)); }

QStringList names(const QList<Tool> &tools)
{
    QStringList result;
    for (const Tool &tool : tools)
        result.append(tool.name);
    return result;
}

// Writes only the files asked for. With both flags false it creates nothing, not even the folder.
void makeHome(const ::Test::TempHome &home, const QString &folder, bool manifest, bool installed)
{
    if (manifest)
        home.write(folder + "/composer.json", fixture("composer.json"));
    if (installed)
        home.write(folder + "/vendor/composer/installed.json", fixture("installed.json"));
}

} // namespace

// A package is listed only if the manifest requires it and its installed entry names commands.
TEST(Composer, RequiredPackagesWithCommands)
{
    ::Test::TempHome home;
    // The last argument is only put in front of the command names, so the folder need not exist.
    const QList<Tool> tools = Inventory::parseComposer(text("composer.json"), text("installed.json"), "/h/vendor/bin");

    // guzzle has no "bin"; symfony/console is only a dependency.
    ASSERT_EQ(names(tools), (QStringList{"friendsofphp/php-cs-fixer", "laravel/installer", "phpstan/phpstan"}));
    // Compares the whole Tool, so a field that is set without being expected fails here too. The
    // checks after it look only at the fields where the other two packages differ.
    EXPECT_EQ(tools[1], (Tool{
                            .source = Source::composer,
                            .name = "laravel/installer",
                            .summary = "Laravel application installer.",
                            .version = "5.2.0",
                            .registry = Registry(Registry::packagist, "laravel/installer"),
                            .update = QStringList{"composer", "global", "require", "--with-all-dependencies",
                                                  "--no-interaction", "laravel/installer"},
                            .removal = Removal::command(
                                {"composer", "global", "remove", "--no-interaction", "laravel/installer"}),
                            .commands = {"/h/vendor/bin/laravel"},
                            .homepage = QUrl("https://laravel.com/docs/installation"),
                        }));
    // No "homepage": the repository address without ".git".
    EXPECT_EQ(tools[0].homepage, QUrl("https://github.com/PHP-CS-Fixer/PHP-CS-Fixer"));
    EXPECT_EQ(tools[0].version, "3.48.0");
    // An SSH repository address gives no homepage; no description gives "".
    EXPECT_EQ(tools[2].homepage, std::nullopt);
    EXPECT_EQ(tools[2].summary, "");
    EXPECT_EQ(tools[2].version, "1.10.57");
    // One package can bring several commands, and each gets its own path in the same folder.
    EXPECT_EQ(tools[2].commands, (QStringList{"/h/vendor/bin/phpstan", "/h/vendor/bin/phpstan.phar"}));
}

TEST(Composer, DocumentsThatDoNotDecodeGiveNothing)
{
    ::Test::TempHome home;
    const QString manifest = R"({"require": {"a/b": "^1"}})";
    const QString package = R"({"name": "a/b", "version": "1.0", "bin": ["b"]})";
    const QString installed = R"({"packages": [)" + package + "]}";
    // Proves that the unchanged pair gives one tool. Without this, the empty results below could
    // come from a mistake in the base documents and not from the change each case makes.
    ASSERT_EQ(Inventory::parseComposer(manifest, installed, "/bin").size(), 1);

    struct Case {
        const char *what;
        QString manifest;
        QString installed;
    };
    // Each case spoils one of the two documents and keeps the other valid. A wrong type counts as
    // undecodable even in an optional field: a missing description gives "", but the number 3
    // gives no tool. Cutting three characters from installed.json removes its closing "}]}". The
    // garbage is passed with its length of 5 because its first byte is zero and would otherwise
    // end the string.
    const Case cases[] = {
        {"truncated manifest", R"({"require": {"a/b": )", installed},
        {"manifest without require", R"({"name": "me/global"})", installed},
        {"manifest that is an array", "[]", installed},
        {"require that is a list", R"({"require": ["a/b"]})", installed},
        {"constraint that is a number", R"({"require": {"a/b": 1}})", installed},
        {"installed.json of Composer 1, a bare array", manifest, "[" + package + "]"},
        {"truncated installed.json", manifest, installed.left(installed.size() - 3)},
        {"no packages", manifest, R"({"dev": true})"},
        {"package without version", manifest, R"({"packages": [{"name": "a/b", "bin": ["b"]}]})"},
        {"bin of numbers", manifest, R"({"packages": [{"name": "a/b", "version": "1", "bin": [1]}]})"},
        {"description that is a number",
         manifest, R"({"packages": [{"name": "a/b", "version": "1", "bin": ["b"], "description": 3}]})"},
        {"binary garbage", manifest, QString::fromLatin1("\x00\xff\xfe{[", 5)},
    };
    for (const Case &c : cases)
        EXPECT_TRUE(Inventory::parseComposer(c.manifest, c.installed, "/bin").isEmpty()) << c.what;
}

// The first home that has installed.json is taken, and its composer.json must then be there as
// well. In the second case .composer lacks installed.json, so .config/composer is used. In the
// third it has installed.json but no manifest, and the complete second home is not tried.
TEST(Composer, HomeSelection)
{
    struct Case {
        const char *what;
        bool first[2]; // ~/.composer: composer.json, installed.json
        bool second[2]; // ~/.config/composer
        const char *used; // the home whose vendor/bin holds the commands, or none
    };
    const Case cases[] = {
        {"first home complete", {true, true}, {true, true}, ".composer"},
        {"first home without installed.json", {true, false}, {true, true}, ".config/composer"},
        {"first home without composer.json", {false, true}, {true, true}, nullptr},
        {"no home", {true, false}, {true, false}, nullptr},
    };
    // One home for all cases: the home folder is fixed once per process.
    ::Test::TempHome home;
    // The stub leaves a file named "ran" in the home if anything starts it, which the end of each
    // case looks for.
    home.manager("composer", "touch \"$HOME/ran\"");
    for (const Case &c : cases) {
        // Clears both homes, because makeHome() only adds files and those of the previous case
        // would change the choice.
        QDir(home.at(".composer")).removeRecursively();
        QDir(home.at(".config/composer")).removeRecursively();
        makeHome(home, ".composer", c.first[0], c.first[1]);
        makeHome(home, ".config/composer", c.second[0], c.second[1]);

        const QList<Tool> tools = Inventory::composer();
        if (c.used) {
            // Stops before tools[1] is read from a list that may be too short.
            ASSERT_EQ(tools.size(), 3) << c.what;
            // The command path shows which home was chosen, since both are filled from the same
            // fixtures and differ only in their folder.
            EXPECT_EQ(tools[1].commands, QStringList{home.at(c.used) + "/vendor/bin/laravel"}) << c.what;
        } else {
            EXPECT_TRUE(tools.isEmpty()) << c.what;
        }
        EXPECT_FALSE(QFileInfo::exists(home.at("ran"))) << "composer is never run";
    }
}

// The home is complete, as in the first case above, but no composer program is placed in it. The
// files alone are not enough for a listing.
TEST(Composer, WithoutTheProgramNothingIsRead)
{
    ::Test::TempHome home;
    makeHome(home, ".composer", true, true);
    EXPECT_TRUE(Inventory::composer().isEmpty());
}
