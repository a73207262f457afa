/*
 * Drives the settings window the way a person or a screen reader would and checks each result in
 * the widgets and in the model, file or recorded call behind them. The window tests set up a
 * SettingsRig, call make(), then click what find() returns and compare what texts() reads. Those
 * comparisons are literal, so a changed wording or order on a page has to be changed here too. The
 * tests of the links and of the bundle's version call the functions directly and need no window.
 * Two tests change state of the whole process, an environment variable and the application font,
 * and put it back before they end.
 */
#include "SettingsRig.h"

#include "app/Launch.h"
#include "app/settings/Links.h"
#include "platform/LoginItem.h"
#include "store/FavoritesLink.h"

#include <QAccessible>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QGuiApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(SettingsView, TabsFollowTheSelectedTabBothWaysAndTheViewTakesThePageHeight)
{
    SettingsRig rig;
    // Set before the view exists, so the checks below show that a new view starts on the holder's
    // tab, index 3, and not on the first one.
    rig.tab.setCurrent(SettingsTab::sources);
    SettingsView &view = rig.make();
    QTabBar *bar = view.tabBar();
    // Stops the test on a wrong count, since the loop below reads five titles by index.
    ASSERT_EQ(bar->count(), 5);
    const QStringList titles{"General", "Updates", "Favorites", "Sources", "About"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bar->tabText(i), titles[i]);
    EXPECT_EQ(view.width(), 500);
    EXPECT_EQ(bar->currentIndex(), 3);
    EXPECT_EQ(view.currentPage(), view.page(SettingsTab::sources));

    // Made after the tab was first set, so the count starts at zero.
    QSignalSpy changes(&rig.tab, &SelectedTab::currentChanged);
    // From the window to the holder.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(4).center());
    EXPECT_EQ(rig.tab.current(), SettingsTab::about);
    EXPECT_EQ(changes.count(), 1);
    // The same tab again tells nobody.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(4).center());
    rig.tab.setCurrent(SettingsTab::about);
    EXPECT_EQ(changes.count(), 1);

    // From the holder to the window; each page sets the height alone.
    view.show();
    // The general page is visited twice, and the second visit overwrites its height. The
    // comparison below therefore uses a height reached by coming back from About, not one left
    // over from the start.
    QHash<int, int> heights;
    for (SettingsTab tab : {SettingsTab::general, SettingsTab::updates, SettingsTab::about, SettingsTab::general}) {
        rig.tab.setCurrent(tab);
        // The layout settles through posted events, so the sizes are right only after these have
        // run.
        SettingsRig::spin();
        EXPECT_EQ(view.currentPage(), view.page(tab));
        EXPECT_TRUE(view.currentPage()->isVisible());
        EXPECT_EQ(bar->currentIndex(), int(tab.value()));
        // QRect::bottom() is the top plus the height less one. A page that starts at 40 and is 260
        // high has its bottom at 299, which fits a view 300 high exactly.
        const QWidget *page = view.currentPage();
        // The whole page is inside the view, without room to spare.
        EXPECT_EQ(page->geometry().bottom(), view.height() - 1);
        EXPECT_GE(page->height(), page->minimumSizeHint().height());
        heights.insert(int(tab.value()), view.height());
    }
    EXPECT_NE(heights[SettingsTab::general], heights[SettingsTab::about]);
    // One change from the first click and four from the loop; setting the current tab again added
    // none.
    EXPECT_EQ(changes.count(), 5);

    // A page that grows takes the view with it.
    rig.tab.setCurrent(SettingsTab::updates);
    SettingsRig::spin();
    // Taken after the events have run, so it is the settled height of the Updates page and not
    // that of the page before it.
    const int before = view.height();
    // Changed on the model and not through a widget, so the page has to follow the model to grow.
    rig.autoUpdate->setSchedule(Schedule{.frequency = Schedule::Frequency::weekly});
    SettingsRig::spin();
    EXPECT_GT(view.height(), before);
    EXPECT_EQ(view.currentPage()->geometry().bottom(), view.height() - 1);
}

TEST(SettingsView, GeneralOffersTheSelfUpdateSwitchOnlyWhenSupported)
{
    // Each round has its own rig, because support is handed to SelfUpdate when the models are
    // made.
    for (const bool supported : {true, false}) {
        SCOPED_TRACE(supported);
        SettingsRig rig;
        rig.selfUpdateSupported = supported;
        rig.defaults.setBoolean("selfUpdateAutomatic", false);
        rig.make();
        QWidget *general = rig.page(SettingsTab::general);
        // The whole page is compared, so a leftover label of the missing switch would fail the
        // test as well.
        const QStringList expected =
            supported ? QStringList{"Open at login", "Keep Vantik up to date", "Terminal command", "Install"}
                      : QStringList{"Open at login", "Terminal command", "Install"};
        EXPECT_EQ(SettingsRig::texts(general),
                  expected + QStringList{"Type vantik in a terminal to see the same list, or vantik outdated --json "
                                         "in a script."});
        // The steps below work the switch, which this page does not offer.
        if (!supported)
            continue;
        auto *automatic = SettingsRig::find<QCheckBox>(general, "Keep Vantik up to date");
        EXPECT_FALSE(automatic->isChecked());
        // First from the model to the switch, then by a click from the switch to the model and the
        // stored default.
        rig.selfUpdate->setAutomatic(true);
        EXPECT_TRUE(automatic->isChecked());
        automatic->click();
        EXPECT_FALSE(rig.selfUpdate->isAutomatic());
        EXPECT_EQ(rig.defaults.boolean("selfUpdateAutomatic"), false);
    }
}

TEST(SettingsView, LoginSwitchWritesTheEntryShowsFailuresAndRereadsOnActivation)
{
    SettingsRig rig;
    rig.make();
    QWidget *general = rig.page(SettingsTab::general);
    auto *open = SettingsRig::find<QCheckBox>(general, "Open at login");
    ASSERT_NE(open, nullptr);
    EXPECT_FALSE(open->isChecked());

    open->click();
    EXPECT_TRUE(open->isChecked());
    // The entry marks the launch the way the launch decision reads it.
    const QString entry = QString::fromUtf8(contents(rig.autostartEntry()));
    // With the multiline option ^ and $ match at each line, so the Exec line is found anywhere in
    // the entry.
    const QRegularExpressionMatch exec = QRegularExpression("^Exec=(.*)$", QRegularExpression::MultilineOption).match(entry);
    ASSERT_TRUE(exec.hasMatch()) << entry.toStdString();
    // Splits the line back into arguments the way it was quoted; an empty result would mean the
    // entry cannot be parsed.
    const auto arguments = LoginItem::execArguments(exec.captured(1));
    ASSERT_TRUE(arguments);
    EXPECT_TRUE(Launch::isAtLogin(*arguments));
    // No approval is ever asked for, and no failure happened.
    EXPECT_EQ(SettingsRig::texts(general).mid(0, 2), (QStringList{"Open at login", "Keep Vantik up to date"}));

    open->click();
    EXPECT_FALSE(open->isChecked());
    EXPECT_FALSE(QFileInfo::exists(rig.autostartEntry()));

    // The autostart folder cannot be made: the switch stays off with the
    // file error under it, until a change succeeds.
    QDir().rmdir(rig.home.at(".config/autostart"));
    // A plain file with the folder's name makes creating the folder fail. The name is free because
    // switching off removed the entry, and rmdir takes away only an empty folder.
    rig.home.write(".config/autostart", "not a folder");
    open->click();
    EXPECT_FALSE(open->isChecked());
    const QStringList failed = SettingsRig::texts(general);
    // The next lines read the second text by index.
    ASSERT_GE(failed.size(), 2);
    EXPECT_TRUE(failed[1].startsWith("Couldn’t change this: ")) << failed[1].toStdString();
    // Longer than the prefix alone, so some reason follows it; the wording of that reason is left
    // open.
    EXPECT_GT(failed[1].size(), QString("Couldn’t change this: ").size());
    // With the blocking file gone the folder can be made again, and the success has to clear the
    // message.
    QFile::remove(rig.home.at(".config/autostart"));
    open->click();
    EXPECT_TRUE(open->isChecked());
    EXPECT_FALSE(SettingsRig::texts(general).join("\n").contains("Couldn’t change this"));

    // Switched off in the desktop's settings: seen when Vantik is active again.
    QFile::remove(rig.autostartEntry());
    // The entry is gone but the switch still reads on, which shows that the change below comes
    // from the activation and not from the removal.
    EXPECT_TRUE(open->isChecked());
    // Emitted by hand, in place of a desktop that brings the application to the front.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(open->isChecked());
}

// With the configuration folder read-only the switch names the real cause.
TEST(SettingsView, AnUnwritableConfigurationFolderIsTheCauseTheLoginSwitchGives)
{
    // The rig and the view are made while the folder can still be written; only the click meets
    // the closed one.
    SettingsRig rig;
    rig.make();
    QWidget *general = rig.page(SettingsTab::general);
    ::Test::UnwritableFolder unwritable(rig.home.at(".config"));
    auto *open = SettingsRig::find<QCheckBox>(general, "Open at login");
    open->click();
    EXPECT_FALSE(open->isChecked());
    EXPECT_TRUE(SettingsRig::texts(general).contains("Couldn’t change this: " + unwritable.error()))
        << SettingsRig::texts(general).join(" | ").toStdString();
}

// Every switch whose change cannot be stored keeps what is stored and says
// why under it, until a change of it is stored again.
TEST(SettingsView, ASwitchWhoseChangeCannotBeStoredStaysAndSaysWhy)
{
    SettingsRig rig;
    rig.makeModels();
    // A source gets a switch only once it is known, so npm needs a tool and the refresh below
    // before its case can run.
    rig.listed[Source::npm] = {SettingsRig::tool(Source::npm, "tsc")};
    rig.make();
    rig.refresh();
    // The stored function asks the model and not the widget, so a switch that merely looks right
    // does not pass.
    struct Case {
        SettingsTab tab;
        QString title;
        std::function<bool()> stored;
    };
    // A source is stored as hidden, the reverse of its switch, hence the negation for npm.
    const QList<Case> cases = {
        {SettingsTab::general, "Keep Vantik up to date", [&] { return rig.selfUpdate->isAutomatic(); }},
        {SettingsTab::sources, "npm", [&] { return !rig.store->hiddenSources().contains(Source::npm); }},
        {SettingsTab::updates, "Daily, how many CLIs have updates",
         [&] { return rig.notifier->isEnabled(Notifier::Kind::daily); }},
        {SettingsTab::updates, "When a CLI is updated", [&] { return rig.notifier->isEnabled(Notifier::Kind::updated); }},
        {SettingsTab::favorites, "Public link to your favorites", [&] { return rig.store->favoritesLink().isEnabled(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        QWidget *page = rig.page(c.tab);
        auto *toggle = SettingsRig::find<QCheckBox>(page, c.title);
        ASSERT_NE(toggle, nullptr);
        // The switches do not share one starting state: npm starts on, the self-update switch off.
        // Both halves below compare with this value instead of a fixed one.
        const bool before = c.stored();
        {
            ::Test::UnwritableFolder unwritable(rig.home.at(".config"));
            // A checkbox flips itself on a click before anything is stored, so the page has to set
            // it back when storing fails.
            toggle->click();
            // The notification switches wait for the permission's answer in a coroutine, so their
            // result may come only after events have run.
            SettingsRig::spin();
            EXPECT_EQ(c.stored(), before);
            EXPECT_EQ(toggle->isChecked(), before);
            EXPECT_TRUE(SettingsRig::texts(page).contains("Couldn’t change this: " + unwritable.error()))
                << SettingsRig::texts(page).join(" | ").toStdString();
        }
        // The folder can be written again once the block above has ended, so the same click now
        // goes through and takes the message away.
        toggle->click();
        SettingsRig::spin();
        EXPECT_EQ(c.stored(), !before);
        EXPECT_EQ(toggle->isChecked(), !before);
        EXPECT_FALSE(SettingsRig::texts(page).join("\n").contains("Couldn’t change this"));
    }
}

TEST(SettingsView, AnotherProgramsLoginEntryStaysAndTheSwitchSaysWhy)
{
    SettingsRig rig;
    const QByteArray foreign = "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n";
    // Written before the view is made, so the switch has to tell a foreign entry from its own when
    // it first reads the file.
    rig.home.write(".config/autostart/app.vantik.Vantik.desktop", foreign);
    rig.make();
    QWidget *general = rig.page(SettingsTab::general);
    auto *open = SettingsRig::find<QCheckBox>(general, "Open at login");
    EXPECT_FALSE(open->isChecked());
    open->click();
    EXPECT_FALSE(open->isChecked());
    EXPECT_TRUE(SettingsRig::texts(general).contains(
        "Couldn’t change this: There’s already another login item at " + rig.autostartEntry() + "."));
    // Compared byte for byte: the refused change must leave the other program's entry as it was.
    EXPECT_EQ(contents(rig.autostartEntry()), foreign);
}

TEST(SettingsView, TerminalCommandDisablesAtOnceAndShowsARefusal)
{
    SettingsRig rig;
    // Holds the first command open, so the disabled button can be looked at while the work is
    // still running.
    rig.adminGate = std::make_shared<Completion>();
    rig.adminFailure = "Not authorized.";
    rig.make();
    QWidget *general = rig.page(SettingsTab::general);
    auto *install = SettingsRig::find<QPushButton>(general, "Install");
    ASSERT_NE(install, nullptr);

    install->click();
    EXPECT_FALSE(install->isEnabled());
    EXPECT_EQ(install->text(), "Install");
    // The command has reached the runner before any event was processed, so the button was
    // disabled in the click itself.
    ASSERT_EQ(rig.adminCommands.size(), 1);
    // A second press while working starts nothing.
    install->click();
    rig.adminGate->finish();
    // Finishing the gate resumes the command, which then throws the refusal; the page shows it
    // once the events have run.
    SettingsRig::spin();
    EXPECT_EQ(rig.adminCommands.size(), 1);
    EXPECT_TRUE(install->isEnabled());
    EXPECT_EQ(install->text(), "Install");
    EXPECT_TRUE(SettingsRig::texts(general).contains("Couldn’t change this: Not authorized."));

    // Through the administrator after all: the path line and "Remove", the
    // failure gone.
    rig.adminFailure.reset();
    install->click();
    // This time the command runs in a real shell, so the wait needs real time: at most 200 rounds
    // of 10 ms, about 2 seconds, and it ends as soon as the button is enabled again.
    for (int i = 0; i < 200 && !install->isEnabled(); ++i)
        QTest::qWait(10);
    // The second of the two folders, usr/local/bin in the temporary home. Neither exists
    // beforehand, so the command has to make the folder as well.
    const QString link = rig.commandFolders().last() + "/vantik";
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), rig.executable());
    EXPECT_EQ(install->text(), "Remove");
    QStringList seen = SettingsRig::texts(general);
    // The path line comes between the title and the button; mid(0, 5) leaves out the hint below
    // them.
    EXPECT_EQ(seen.mid(0, 5), (QStringList{"Open at login", "Keep Vantik up to date", "Terminal command", link, "Remove"}));
    EXPECT_FALSE(seen.join("\n").contains("Couldn’t change this"));

    // A link removed behind Vantik's back shows when the page comes on screen.
    QFile::remove(link);
    // The view must be on screen first: showing a child of a hidden window sends it no show event,
    // and the page would not look at the link again.
    rig.view->show();
    general->hide();
    general->show();
    EXPECT_EQ(install->text(), "Install");
}

TEST(SettingsView, FailureMessagesReadAsWrittenEvenWithAngleBrackets)
{
    // A refusal's text comes from other programs; markup in it is text.
    SettingsRig rig;
    // No gate is set here, so the runner refuses without being held.
    rig.adminFailure = "<b>Refused</b> by <i>polkit</i>";
    rig.make();
    QWidget *general = rig.page(SettingsTab::general);
    auto *install = SettingsRig::find<QPushButton>(general, "Install");
    ASSERT_NE(install, nullptr);
    install->click();
    for (int i = 0; i < 200 && !install->isEnabled(); ++i)
        QTest::qWait(10);
    auto *failure = SettingsRig::find<QLabel>(general, "Couldn’t change this: <b>Refused</b> by <i>polkit</i>");
    ASSERT_NE(failure, nullptr);
    // QLabel::text() gives back the string as it was set, whether or not it is drawn as markup, so
    // finding the label is not enough. The accessible name is checked too, and there the tags must
    // still be present.
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(failure);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text(QAccessible::Name), QString("Couldn’t change this: <b>Refused</b> by <i>polkit</i>"));
}

TEST(SettingsView, SourcesShowASwitchPerKnownSourceHiddenOnesIncluded)
{
    SettingsRig rig;
    rig.makeModels();
    rig.listed[Source::npm] = {SettingsRig::tool(Source::npm, "tsc")};
    rig.listed[Source::standalone] = {SettingsRig::tool(Source::standalone, "jq")};
    rig.make();
    QWidget *sources = rig.page(SettingsTab::sources);
    // Nothing has been refreshed yet, so the page shows its empty state rather than the loading
    // one.
    EXPECT_EQ(SettingsRig::texts(sources), (QStringList{"Show CLIs installed with", "No CLIs found."}));

    // While loading with nothing known yet.
    rig.listGate = std::make_shared<Completion>();
    // Started but not awaited: it stops at the gate, which leaves the store loading while the page
    // is read. The task is kept so that it can be run to its end once the gate is finished.
    auto refresh = rig.store->refresh();
    EXPECT_EQ(SettingsRig::texts(sources), (QStringList{"Show CLIs installed with", "Looking for CLIs…"}));
    rig.listGate->finish();
    ::Test::run(std::move(refresh));
    EXPECT_EQ(SettingsRig::texts(sources), (QStringList{"Show CLIs installed with", "npm", "Standalone binaries"}));

    // Hidden and with no tools left: the switch stays, off.
    SettingsRig::find<QCheckBox>(sources, "npm")->click();
    EXPECT_TRUE(rig.store->hiddenSources().contains(Source::npm));
    // The fake manager now lists nothing for npm, so only the hidden setting is left to keep its
    // switch on the page.
    rig.listed.remove(Source::npm);
    rig.refresh();
    EXPECT_EQ(SettingsRig::texts(sources), (QStringList{"Show CLIs installed with", "npm", "Standalone binaries"}));
    EXPECT_FALSE(SettingsRig::find<QCheckBox>(sources, "npm")->isChecked());
    EXPECT_TRUE(SettingsRig::find<QCheckBox>(sources, "Standalone binaries")->isChecked());

    // Turned on while npm still has no tools. The switch must stay on the page even now, or the
    // last lookup would return null.
    SettingsRig::find<QCheckBox>(sources, "npm")->click();
    EXPECT_FALSE(rig.store->hiddenSources().contains(Source::npm));
    EXPECT_TRUE(SettingsRig::find<QCheckBox>(sources, "npm")->isChecked());
}

TEST(SettingsView, AboutShowsTheVersionTheUpdateAndTheMakersLinks)
{
    SettingsRig rig;
    // Newer than the rig's 1.4.2, so the check finds an update to offer.
    rig.feed = "2.0.0";
    rig.make();
    // The update's text and button depend on this check, so it runs before the page is read.
    rig.checkFeed();
    QWidget *about = rig.page(SettingsTab::about);
    EXPECT_EQ(SettingsRig::texts(about),
              (QStringList{"Vantik", "Version 1.4.2", "Vantik 2.0.0 is available", "Update and reopen",
                           "Every CLI on your computer, in the tray.", "vantik.app", "support@vantik.app"}));
    SettingsRig::find<QPushButton>(about, "vantik.app")->click();
    SettingsRig::find<QPushButton>(about, "support@vantik.app")->click();
    // The rig records the links in the order of the clicks and opens no browser or mail program.
    EXPECT_EQ(rig.opened, (QList<QUrl>{QUrl("https://vantik.app/"), QUrl("mailto:support@vantik.app")}));
    auto *version = SettingsRig::find<QLabel>(about, "Version 1.4.2");
    // Selectable, so a person can copy the version.
    EXPECT_TRUE(version->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST(SettingsView, TheVersionComesFromTheBundleOrIsADash)
{
    ::Test::TempHome home;
    const auto plist = [](const QByteArray &entry) {
        return "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + entry + "</dict></plist>";
    };
    const struct {
        const char *name;
        // When unset, no Info.plist is written and the bundle's folder is not made either.
        std::optional<QByteArray> info;
        QString expected;
    } cases[] = {
        {"a text", plist("<key>CFBundleShortVersionString</key><string>3.1.0</string>"), "3.1.0"},
        {"a number", plist("<key>CFBundleShortVersionString</key><integer>3</integer>"), "–"},
        {"missing", plist("<key>CFBundleVersion</key><string>7</string>"), "–"},
        {"no Info.plist", std::nullopt, "–"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name becomes the folder, as in "a text.app", so the cases do not read each
        // other's files.
        const QString bundle = home.at(QString("%1.app").arg(c.name));
        if (c.info)
            home.write(QString("%1.app/Contents/Info.plist").arg(c.name), *c.info);
        // Only a string under the short version key counts: the integer 3 gives a dash, and so
        // does a bundle that has just CFBundleVersion.
        EXPECT_EQ(SettingsEffects::bundleVersion(Bundle(bundle)), c.expected);
    }
    // No bundle at all gives the same dash as a bundle without a version.
    EXPECT_EQ(SettingsEffects::bundleVersion(std::nullopt), "–");
}

TEST(Links, HomeIsPortugueseForAPortugueseFirstLanguageAndSupportIsMail)
{
    // Only the first language decides: "pt-BR" before "en-US" gives the Portuguese page, the
    // reverse order the plain one, and so does an empty list.
    const struct {
        QStringList languages;
        QString home;
    } cases[] = {
        {{"pt-BR", "en-US"}, "https://vantik.app/pt/"},
        {{"pt"}, "https://vantik.app/pt/"},
        {{"en-US", "pt-BR"}, "https://vantik.app/"},
        {{}, "https://vantik.app/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Links::home(c.languages), QUrl(c.home)) << c.languages.join(",").toStdString();
    // The variable replaces the site's address, and the Portuguese path is still added to it.
    qputenv("VANTIK_WEBSITE", "https://example.org");
    EXPECT_EQ(Links::home({"pt-PT"}), QUrl("https://example.org/pt/"));
    // The environment belongs to the whole process, so later tests would see the variable if it
    // stayed. The check above does not leave the test when it fails, so this line is reached.
    qunsetenv("VANTIK_WEBSITE");
    EXPECT_EQ(Links::support(), QUrl("mailto:support@vantik.app"));
}

TEST(Links, NotificationSettingsAreTheCurrentDesktopsProgramOnTheSearchPath)
{
    ::Test::TempHome home;
    const QString bin = home.at("bin");
    home.script("bin/gnome-control-center", "exit 0");
    home.script("bin/systemsettings", "exit 0");
    // Present but without the right to execute, so XFCE's own program must be passed over even
    // though its name is on the path.
    home.write("bin/xfce4-notifyd-config", "not executable");
    const struct {
        // A list separated by colons, as desktops give it: "ubuntu:GNOME" has to match by its
        // second name.
        QString desktops;
        QStringList path;
        std::optional<QStringList> expected;
    } cases[] = {
        {"KDE", {bin}, QStringList{bin + "/systemsettings", "kcm_notifications"}},
        {"ubuntu:GNOME", {bin}, QStringList{bin + "/gnome-control-center", "notifications"}},
        // Another desktop's program rather than none.
        {"XFCE", {bin}, QStringList{bin + "/gnome-control-center", "notifications"}},
        {"", {home.at("empty")}, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Links::notificationSettings(c.desktops, c.path), c.expected) << c.desktops.toStdString();
}

} // namespace

namespace {

// What a screen reader does to a switch: the toggle action, not a click.
void toggleAccessibly(QCheckBox *box)
{
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(box);
    // A failed assertion returns from this helper only; the caller goes on, and its own checks
    // then fail.
    ASSERT_TRUE(element && element->actionInterface());
    element->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // Some switches settle only after a coroutine has answered, so the events run before the
    // caller looks.
    SettingsRig::spin();
}

TEST(SettingsView, EverySwitchFollowsItsToggleActionAndShowsWhatTheModelHolds)
{
    SettingsRig rig;
    // Listed before the refresh below, so that the sources page has an npm switch to find.
    rig.listed[Source::npm].append(SettingsRig::tool(Source::npm, "prettier"));
    rig.defaults.setBoolean("selfUpdateAutomatic", false);
    rig.make();
    rig.refresh();
    QWidget *general = rig.page(SettingsTab::general);
    QWidget *updates = rig.page(SettingsTab::updates);
    QWidget *favorites = rig.page(SettingsTab::favorites);
    QWidget *sources = rig.page(SettingsTab::sources);
    struct Case {
        QWidget *page;
        const char *title;
        std::function<bool()> model;
    };
    // The first case asks the file system, since the login entry is itself the stored state; the
    // others ask their models.
    const Case cases[] = {
        {general, "Open at login", [&rig] { return QFileInfo::exists(rig.autostartEntry()); }},
        {general, "Keep Vantik up to date", [&rig] { return rig.selfUpdate->isAutomatic(); }},
        {updates, "Daily, how many CLIs have updates",
         [&rig] { return rig.notifier->isEnabled(Notifier::Kind::daily); }},
        {favorites, "Public link to your favorites", [&rig] { return rig.store->favoritesLink().isEnabled(); }},
        {sources, "npm", [&rig] { return !rig.store->hiddenSources().contains(Source::npm); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        auto *box = SettingsRig::find<QCheckBox>(c.page, c.title);
        ASSERT_TRUE(box);
        const bool before = c.model();
        // Checked before anything is toggled, so a switch that starts out of step with its model
        // is caught too.
        EXPECT_EQ(box->isChecked(), before);
        toggleAccessibly(box);
        EXPECT_EQ(c.model(), !before);
        EXPECT_EQ(box->isChecked(), !before);
        // The second toggle covers the other direction and leaves the state as it was for the
        // cases after it.
        toggleAccessibly(box);
        EXPECT_EQ(c.model(), before);
        EXPECT_EQ(box->isChecked(), before);
    }
    // The follow-up row of the favorites switch comes with it.
    toggleAccessibly(SettingsRig::find<QCheckBox>(favorites, "Public link to your favorites"));
    EXPECT_TRUE(SettingsRig::texts(favorites).contains("Username"));

    // A refused permission leaves the switch off, however it was turned.
    rig.grant = false;
    auto *updated = SettingsRig::find<QCheckBox>(updates, "When a CLI is updated");
    toggleAccessibly(updated);
    // The checkbox flips with the action itself, so off here means that the page put it back after
    // the refusal.
    EXPECT_FALSE(updated->isChecked());
    EXPECT_TRUE(SettingsRig::texts(updates).contains("Allow notifications for Vantik in your desktop’s settings."));
}

TEST(SettingsView, TheAboutIconIsNotInTheAccessibleTree)
{
    SettingsRig rig;
    rig.make();
    QWidget *about = rig.page(SettingsTab::about);
    // Walks the accessible tree level by level: elements are taken from the front and their
    // children added at the back.
    QList<QAccessibleInterface *> pending{QAccessible::queryAccessibleInterface(about)};
    QStringList images;
    while (!pending.isEmpty()) {
        QAccessibleInterface *element = pending.takeFirst();
        // Looks at elements that are graphics or have no name, and keeps those that are labels
        // with a picture. A label with a name and another role does not count.
        if (element->role() == QAccessible::Graphic || element->text(QAccessible::Name).isEmpty())
            if (auto *label = qobject_cast<QLabel *>(element->object()); label && !label->pixmap().isNull())
                images.append(label->objectName());
        for (int i = 0; i < element->childCount(); ++i)
            pending.append(element->child(i));
    }
    EXPECT_TRUE(images.isEmpty()) << images.join(", ").toStdString();
}

} // namespace

namespace {

TEST(SettingsView, TheWindowIsAsWideAsItsTabsNeedWithALargerFont)
{
    const QFont font = QApplication::font();
    QFont large = font;
    large.setPointSizeF(font.pointSizeF() * 1.6);
    // Set before the view is made, so its width is worked out with the larger font from the start.
    QApplication::setFont(large);
    SettingsRig rig;
    SettingsView &view = rig.make();
    view.show();
    SettingsRig::spin();
    QTabBar *tabs = view.tabBar();
    // 500 is the width with the normal font, as the first test expects, so the window has to grow
    // beyond it here.
    EXPECT_GT(view.width(), 500);
    // Two steps: the last tab ends inside the bar, and the bar ends inside the window. The first
    // alone would also hold for a bar that is cut off by the window.
    EXPECT_LE(tabs->tabRect(tabs->count() - 1).right(), tabs->width()) << "About is on screen";
    EXPECT_LE(tabs->geometry().right(), view.width());
    // The font is shared by the whole application, so later tests would measure with the larger
    // one if it stayed.
    QApplication::setFont(font);
}

} // namespace
