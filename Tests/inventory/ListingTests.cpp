#include "inventory/Inventory.h"
#include "platform/Error.h"
#include "support/Printing.h"
#include "support/Support.h"

#include <QCollator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace {

// A fake npm whose global listing holds the packages, each at version 1.0.0.
void globalNpm(const ::Test::TempHome &home, const QStringList &names)
{
    QJsonObject dependencies;
    for (const QString &name : names)
        dependencies.insert(name, QJsonObject{{"version", "1.0.0"}});
    const QByteArray tree = QJsonDocument(QJsonObject{{"dependencies", dependencies}}).toJson(QJsonDocument::Compact);
    home.write("npm-tree.json", tree);
    home.manager("npm", "cat '" + home.at("npm-tree.json") + "'");
}

// A Node.js runtime kept by a version manager, with its global packages.
void runtime(const ::Test::TempHome &home, const QString &prefix, const QStringList &packages)
{
    home.script(prefix + "/bin/npm", "exit 0");
    for (const QString &name : packages)
        home.write(prefix + "/lib/node_modules/" + name + "/package.json", R"({"version":"2.0.0"})");
}

QStringList displayNames(const QList<Tool> &tools)
{
    QStringList names;
    for (const Tool &tool : tools)
        names.append(tool.displayName());
    return names;
}

TEST(Listing, DropsRepeatedIdsAndSortsByDisplayNameNumericallyWithoutCase)
{
    ::Test::TempHome home;
    globalNpm(home, {"tool10", "Zed", "tool9", "alpha", "beta2", "Beta10"});
    runtime(home, ".nvm/versions/node/v20.1.0", {"tool9", "zed"});
    // fnm keeps runtimes in two places; the same version in both gives the
    // same ids, and the first place wins.
    runtime(home, ".local/share/fnm/node-versions/v18.2.0/installation", {"dup"});
    runtime(home, "Library/Application Support/fnm/node-versions/v18.2.0/installation", {"dup", "other"});

    const QList<Tool> tools = ::Test::run(Inventory::list(Source::npm));
    EXPECT_EQ(displayNames(tools), QStringList({
                                       "alpha",
                                       "beta2",
                                       "Beta10",
                                       "dup (fnm 18.2.0)",
                                       "other (fnm 18.2.0)",
                                       "tool9",
                                       "tool9 (nvm 20.1.0)",
                                       "tool10",
                                       "Zed",
                                       "zed (nvm 20.1.0)",
                                   }));
    const Tool dup = tools[3];
    EXPECT_EQ(dup.commands, QStringList{home.at(".local/share/fnm/node-versions/v18.2.0/installation/lib/"
                                                "node_modules/dup/")});
    for (const Tool &tool : tools) {
        EXPECT_EQ(tool.source, Source::npm);
        EXPECT_EQ(tool.latest, std::nullopt);
    }
}

// A name that a manager would read as an option is listed, but no command
// is ever run with it: `npm install -g --prefix=/tmp/x@latest` would install
// into another folder.
TEST(Listing, NamesThatLookLikeOptionsOfferNoUpdateOrRemoval)
{
    ::Test::TempHome home;
    globalNpm(home, {"--prefix=/tmp/x", "plain"});
    runtime(home, ".nvm/versions/node/v20.1.0", {"-g"});

    const QList<Tool> tools = ::Test::run(Inventory::list(Source::npm));
    ASSERT_EQ(displayNames(tools), QStringList({"--prefix=/tmp/x", "-g (nvm 20.1.0)", "plain"}));
    const Removal refused = Removal::unavailable("Its name starts with “-”, which its manager would take for an option.");
    for (const Tool &tool : tools.mid(0, 2)) {
        SCOPED_TRACE(tool.displayName().toStdString());
        EXPECT_EQ(tool.version, tool.installation ? "2.0.0" : "1.0.0");
        EXPECT_EQ(tool.update, std::nullopt);
        EXPECT_EQ(tool.removal, refused);
    }
    EXPECT_TRUE(tools[2].update);
    EXPECT_TRUE(tools[2].removal.asCommand());
}

TEST(Listing, EqualDisplayNamesKeepTheReadersOrder)
{
    ::Test::TempHome home;
    // Every way of writing "alpha" in upper and lower case: different ids,
    // display names that compare as equal, among others around them.
    QStringList names;
    for (int mask = 0; mask < 32; ++mask) {
        QString name = "alpha";
        for (int i = 0; i < 5; ++i) {
            if (mask & (1 << i))
                name[i] = name[i].toUpper();
        }
        names.append(name);
    }
    QStringList others;
    for (int i = 0; i < 20; ++i)
        others += {QString("tool%1").arg(i), QString("aardvark%1").arg(i)};
    globalNpm(home, names + others);

    const QList<Tool> tools = ::Test::run(Inventory::list(Source::npm));
    ASSERT_EQ(tools.size(), names.size() + others.size());
    // The reader gives the packages in the order of their names' code points.
    QStringList readerOrder = names;
    std::sort(readerOrder.begin(), readerOrder.end());
    QStringList alphas;
    for (const Tool &tool : tools) {
        if (tool.name.compare("alpha", Qt::CaseInsensitive) == 0)
            alphas.append(tool.name);
    }
    EXPECT_EQ(alphas, readerOrder);
    // ... and all of them after the aardvarks, before the tools.
    EXPECT_EQ(tools[19].name, "aardvark19");
    EXPECT_EQ(tools[20].name, readerOrder.first());
    EXPECT_EQ(tools[51].name, readerOrder.last());
    EXPECT_EQ(tools[52].name, "tool0");
}

TEST(Listing, YarnAndBunAreEmptyWithoutTheirProgram)
{
    ::Test::TempHome home;
    struct Case {
        Source source;
        QString program;
        QString folder;
    };
    const std::vector<Case> cases = {
        {Source::yarn, "yarn", ".config/yarn/global"},
        {Source::bun, "bun", ".bun/install/global"},
    };
    for (const auto &[source, program, folder] : cases) {
        // A manifest that would fail to decode if it were read.
        home.write(folder + "/package.json", "not json");
        home.write(folder + "/node_modules/left/package.json", R"({"version":"1.0.0"})");
        EXPECT_EQ(::Test::run(Inventory::list(source)), QList<Tool>()) << source.rawValue().toStdString();
    }
    // With the programs, the same folders are read.
    for (const auto &[source, program, folder] : cases) {
        home.manager(program, "exit 0");
        EXPECT_THROW(::Test::run(Inventory::list(source)), DecodingError) << source.rawValue().toStdString();
        home.write(folder + "/package.json", R"({"dependencies":{"left":"^1.0.0"}})");
        const QList<Tool> tools = ::Test::run(Inventory::list(source));
        ASSERT_EQ(tools.size(), 1);
        EXPECT_EQ(tools.first().source, source);
        EXPECT_EQ(tools.first().name, "left");
    }
}

TEST(Listing, AFailingNpmFailsTheWholeNpmListing)
{
    ::Test::TempHome home;
    runtime(home, ".nvm/versions/node/v20.1.0", {"runtime-only"});
    home.manager("npm", "echo 'not a tree'\necho 'npm error code EACCES' >&2\nexit 1");
    try {
        ::Test::run(Inventory::list(Source::npm));
        FAIL() << "the listing did not fail";
    } catch (const ShellError &error) {
        EXPECT_EQ(error.message(), "npm error code EACCES");
    }

    // The runtime's packages are there once npm answers.
    home.manager("npm", "echo '{}'");
    EXPECT_EQ(displayNames(::Test::run(Inventory::list(Source::npm))), QStringList{"runtime-only (nvm 20.1.0)"});
}

TEST(Listing, EverySourceListsAnEmptyHomeWithoutFailing)
{
    ::Test::TempHome home;
    // npm is on this machine; its global packages are not the home's.
    home.manager("npm", "echo '{}'");
    QCollator collator(QLocale(QLocale::English));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (const Source source : Source::allCases()) {
        QList<Tool> tools;
        EXPECT_NO_THROW(tools = ::Test::run(Inventory::list(source))) << source.rawValue().toStdString();
        QSet<QString> ids;
        for (qsizetype i = 0; i < tools.size(); ++i) {
            EXPECT_EQ(tools[i].source, source);
            EXPECT_FALSE(ids.contains(tools[i].id())) << tools[i].id().toStdString();
            ids.insert(tools[i].id());
            if (i > 0) {
                EXPECT_LE(collator.compare(tools[i - 1].displayName(), tools[i].displayName()), 0);
            }
        }
        // Only the standalone reader looks outside the home (/usr/local/bin).
        if (source != Source::standalone) {
            EXPECT_EQ(tools, QList<Tool>()) << source.rawValue().toStdString();
        }
    }
}

} // namespace
