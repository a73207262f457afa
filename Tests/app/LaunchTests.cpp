/*
 * Checks when a launch opens the panel by itself, when the welcome shows with it, and which
 * arguments mark a launch at login. The decision tests put flags into a settings file in a
 * temporary home, build a Launch on it and call shouldOpenPanel. That call also changes state: it
 * removes the relaunch mark and may record the welcome, so a second Launch on the same Defaults
 * can answer differently from the first.
 */
#include "app/Launch.h"

#include "platform/Defaults.h"
#include "platform/LoginItem.h"

#include "support/Support.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
    const char *name;
    bool isPlain;
    bool isAtLogin;
    std::optional<bool> relaunched; // none: the key is absent
    std::optional<bool> welcomed;
    bool opens;
    bool welcomes; // showsWelcome becomes true and "welcomed" is written
};

// In the third row a stored false counts like a missing key: the panel opens, the welcome shows
// and true replaces the false.
const Case cases[] = {
    {"first plain launch", true, false, std::nullopt, std::nullopt, true, true},
    {"second plain launch", true, false, std::nullopt, true, true, false},
    {"welcomed stored as false", true, false, false, false, true, true},
    {"at login", true, true, std::nullopt, std::nullopt, false, false},
    {"at login after an update", true, true, true, std::nullopt, false, false},
    {"relaunched by an update", true, false, true, std::nullopt, false, false},
    {"relaunched stored as false", true, false, false, true, true, false},
    {"not plain", false, false, std::nullopt, std::nullopt, false, false},
    {"not plain after an update", false, false, true, std::nullopt, false, false},
};

TEST(LaunchTest, DecisionTable)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ::Test::TempHome home;
        Defaults defaults(home.at("defaults.ini"));
        // Written just when the row holds a value, so that an absent key and a stored false stay
        // two separate cases.
        if (c.relaunched)
            defaults.setBoolean("relaunchedByUpdate", *c.relaunched);
        if (c.welcomed)
            defaults.setBoolean("welcomed", *c.welcomed);
        Launch launch(defaults);
        // The spy has to exist before the decision, because the signal is expected during that
        // call.
        QSignalSpy changed(&launch, &Launch::showsWelcomeChanged);

        EXPECT_EQ(launch.shouldOpenPanel(c.isPlain, c.isAtLogin), c.opens);
        EXPECT_EQ(launch.showsWelcome(), c.welcomes);
        EXPECT_EQ(changed.count(), c.welcomes ? 1 : 0);
        // The relaunch mark never outlives the decision.
        EXPECT_FALSE(defaults.contains("relaunchedByUpdate"));
        // Where no welcome shows, the flag must read back exactly as it was set up, so an
        // untouched key still gives no value instead of false.
        const std::optional<bool> welcomed = c.welcomes ? std::optional(true) : c.welcomed;
        EXPECT_EQ(defaults.boolean("welcomed"), welcomed);
    }
}

TEST(LaunchTest, RelaunchOnlySkipsTheOneLaunchAfterIt)
{
    ::Test::TempHome home;
    Defaults defaults(home.at("defaults.ini"));
    defaults.setBoolean("relaunchedByUpdate", true);
    // This temporary Launch is gone at the end of the statement; what the next one sees comes
    // through defaults alone.
    EXPECT_FALSE(Launch(defaults).shouldOpenPanel(true, false));
    Launch next(defaults);
    EXPECT_TRUE(next.shouldOpenPanel(true, false));
    // The welcome waited for this first launch by hand.
    EXPECT_TRUE(next.showsWelcome());
}

// Values of other types, also ones written by hand into the file, read as
// absent: false.
TEST(LaunchTest, ValuesOfOtherTypesReadAsFalse)
{
    ::Test::TempHome home;
    const QString file = home.at("defaults.ini");
    {
        // The inner block destroys this object before the same file is opened again, so the second
        // Defaults starts from what was stored.
        Defaults defaults(file);
        defaults.setString("relaunchedByUpdate", "true");
        defaults.setInteger("welcomed", 1);
    }
    Defaults defaults(file);
    Launch launch(defaults);
    EXPECT_TRUE(launch.shouldOpenPanel(true, false));
    EXPECT_TRUE(launch.showsWelcome());
    EXPECT_FALSE(defaults.contains("relaunchedByUpdate"));

    const QString handWritten = home.at("hand-written.ini");
    ::Test::writeFile(handWritten, "[General]\nrelaunchedByUpdate=yes\nwelcomed=@Invalid()\n");
    // QSettings writes a null QVariant as @Invalid(), so this file has the key without a usable
    // value.
    Defaults garbled(handWritten);
    Launch again(garbled);
    EXPECT_TRUE(again.shouldOpenPanel(true, false));
    EXPECT_TRUE(again.showsWelcome());
    EXPECT_FALSE(garbled.contains("relaunchedByUpdate"));
}

TEST(LaunchTest, AtLoginIsTheLoginItemsArgument)
{
    const QString program = "/opt/Vantik.app/Contents/MacOS/Vantik";
    EXPECT_TRUE(Launch::isAtLogin({program, LoginItem::loginArgument()}));
    // The login argument counts at a later position too, here behind another argument.
    EXPECT_TRUE(Launch::isAtLogin({program, "-psn_0", LoginItem::loginArgument()}));
    EXPECT_FALSE(Launch::isAtLogin({program}));
    EXPECT_FALSE(Launch::isAtLogin({program, "--launched-at-login=no"}));
    // The program path itself never counts.
    EXPECT_FALSE(Launch::isAtLogin({LoginItem::loginArgument()}));
}

} // namespace
