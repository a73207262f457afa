/*
 * Checks how patterns below the home become folder lists, and how installed Node and Ruby versions
 * are found. The tests build their trees in a temporary home and mostly compare complete lists, so
 * order and duplicates count as much as content. Folders::commands is tested last because its
 * result joins the runtimes with the matches of fixed patterns.
 */
#include "inventory/Folders.h"

#include "support/Support.h"

#include <gtest/gtest.h>

namespace {

TEST(Folders, Matching)
{
    ::Test::TempHome home;
    home.mkdir(".yarn/bin");
    home.mkdir("list/b");
    home.mkdir("list/a");
    home.mkdir("list/.hidden");
    EXPECT_EQ(Folders::matching("~/.yarn/bin"), QStringList{home.at(".yarn/bin")});
    EXPECT_EQ(Folders::matching("~/.missing/bin"), QStringList{});
    // The folders were made as b, then a, but come back sorted; the hidden one needs a pattern
    // that starts with a dot.
    EXPECT_EQ(Folders::matching("~/list/*"), (QStringList{home.at("list/a"), home.at("list/b")}));
    // The folder itself and its parent match too, so a caller with such a pattern has to expect
    // them.
    EXPECT_EQ(Folders::matching("~/list/.*"), (QStringList{home.at("list/."), home.at("list/.."), home.at("list/.hidden")}));
    // Only "~/" is expanded, and glob itself expands no tilde.
    EXPECT_EQ(Folders::matching("~root/*"), QStringList{});
    // Braces are taken literally, so nothing matches although a and b both exist.
    EXPECT_EQ(Folders::matching(home.at("list/{a,b}")), QStringList{});
}

TEST(Folders, IsLink)
{
    ::Test::TempHome home;
    home.mkdir("real");
    home.link("to-real", home.at("real"));
    home.link("dangling", home.at("nothing"));
    EXPECT_TRUE(Folders::isLink(home.at("to-real")));
    // The entry itself is examined, not its target, so a link to nothing still counts.
    EXPECT_TRUE(Folders::isLink(home.at("dangling")));
    EXPECT_FALSE(Folders::isLink(home.at("real")));
    EXPECT_FALSE(Folders::isLink(home.at("absent")));
}

TEST(Runtime, NodesNewestFirstWithTableOrderForTies)
{
    ::Test::TempHome home;
    home.script(".nvm/versions/node/v18.19.0/bin/npm", "");
    home.script(".nvm/versions/node/v20.11.0/bin/npm", "");
    home.script(".local/share/fnm/node-versions/v20.11.0/installation/bin/npm", "");
    home.script(".local/share/fnm/node-versions/v22.1.0/installation/bin/npm", "");
    home.mkdir(".nvm/versions/node/v21.0.0/bin"); // no npm: not a runtime
    // A name without a number is still a runtime and sorts after the numbered ones.
    home.script(".nodenv/versions/system/bin/npm", "");
    // Were the link to this folder followed, 23.0.0 would head the list.
    home.script("elsewhere/v23.0.0/bin/npm", "");
    home.mkdir(".asdf/installs/nodejs");
    home.link(".asdf/installs/nodejs/23.0.0", home.at("elsewhere/v23.0.0")); // linked installs are skipped

    const QList<Runtime> nodes = Runtime::nodes();
    const QList<Runtime> expected = {
        {"fnm", "22.1.0", home.at(".local/share/fnm/node-versions/v22.1.0/installation")},
        {"nvm", "20.11.0", home.at(".nvm/versions/node/v20.11.0")},
        {"fnm", "20.11.0", home.at(".local/share/fnm/node-versions/v20.11.0/installation")},
        {"nvm", "18.19.0", home.at(".nvm/versions/node/v18.19.0")},
        {"nodenv", "system", home.at(".nodenv/versions/system")},
    };
    EXPECT_EQ(nodes, expected);
}

TEST(Runtime, FnmLinkedVersionFolderIsSkipped)
{
    ::Test::TempHome home;
    home.script("store/installation/bin/npm", "");
    home.mkdir(".local/share/fnm/node-versions");
    // The link sits one level above the installation folder, which is a real folder itself, so
    // testing just the last part of the path would miss it.
    home.link(".local/share/fnm/node-versions/v22.1.0", home.at("store"));
    EXPECT_TRUE(Runtime::nodes().isEmpty());
}

TEST(Runtime, RubiesAndCommandFolders)
{
    ::Test::TempHome home;
    EXPECT_TRUE(Folders::commands().isEmpty());

    home.script(".rvm/rubies/ruby-3.3.0/bin/gem", "");
    // vnext keeps its v, unlike nvm's v20.11.0 in the test above, which becomes 20.11.0.
    home.script(".rbenv/versions/vnext/bin/gem", "");
    home.script(".nvm/versions/node/v20.0.0/bin/npm", "");
    home.script(".local/share/mise/installs/node/21.0.0/bin/npm", "");
    home.mkdir(".yarn/bin");
    home.mkdir(".krew/bin");

    EXPECT_EQ(Runtime::rubies(), (QList<Runtime>{
                                     {"RVM", "3.3.0", home.at(".rvm/rubies/ruby-3.3.0")},
                                     {"rbenv", "vnext", home.at(".rbenv/versions/vnext")},
                                 }));
    // Node folders come first, newest first across managers (21.0.0 of mise before 20.0.0 of nvm),
    // then Ruby, then the pattern matches. Repeats are kept, so callers may meet the same folder
    // twice.
    const QStringList expected = {
        home.at(".local/share/mise/installs/node/21.0.0/bin"),
        home.at(".nvm/versions/node/v20.0.0/bin"),
        home.at(".rvm/rubies/ruby-3.3.0/bin"),
        home.at(".rbenv/versions/vnext/bin"),
        home.at(".local/share/mise/installs/node/21.0.0"),     // pattern 1
        home.at(".local/share/mise/installs/node/21.0.0/bin"), // pattern 2, listed again
        home.at(".yarn/bin"),
        home.at(".krew/bin"),
    };
    EXPECT_EQ(Folders::commands(), expected);
}

} // namespace
