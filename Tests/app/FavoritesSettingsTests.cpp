/*
 * Works the favorites page of the settings through its widgets and checks its texts, its buttons,
 * the stored defaults and the addresses it opens. Tests that start with publishing on write the
 * defaults with publish() before any model or view is made, then star a tool with starTsc() where
 * a list is needed, and build the view last. Widgets are looked up by the text they show, so
 * finding a button under a title is itself a check of the page's state. The copying test sends its
 * requests to a local HTTP server.
 */
#include "SettingsRig.h"

#include "app/Style.h"
#include "store/FavoritesLink.h"

#include <QAccessible>
#include <QCheckBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The two footers close the page whether publishing is on or off. The tests compare the whole list
// of texts, so these must match the page word for word.
const QString footer1 =
    "The username is the end of the address and the title of the page. If you change it, the old address stops working.";
const QString footer2 = "The page shows the name and source of each favorite. It only changes when you copy the link "
                        "again. Turning this off takes it down, which can take a minute.";

// Publishing on, with a stored page (an older version kept its token with it).
void publish(SettingsRig &rig, const QString &username, std::optional<std::pair<QString, QString>> page = {})
{
    rig.defaults.setBoolean("favoritesLinkEnabled", true);
    rig.defaults.setString("favoritesLinkUsername", username);
    if (page) {
        // "list" is what the page was last published with, such as "npm=tsc&user=abc". The
        // button's title depends on whether it still equals the current list.
        const QJsonObject object{{"url", page->first}, {"list", page->second}, {"token", "secret"}};
        rig.defaults.setData("favoritesLinkPage", QJsonDocument(object).toJson());
    }
}

// A refreshed store with one starred tool that has a public page: the list "npm=tsc".
void starTsc(SettingsRig &rig)
{
    // The models come first, as the lines below use the store, and the listing is set before the
    // refresh that reads it.
    rig.makeModels();
    rig.listed[Source::npm] = {SettingsRig::tool(Source::npm, "tsc")};
    rig.refresh();
    rig.store->setFavorite(true, rig.store->tools().first());
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(rig.store->publicFavorites(), "npm=tsc");
}

// Looks its widgets up anew on each call, so a lookup follows a title that changes, such as from
// "Create and copy" to "Link copied".
struct Page {
    QWidget *page;
    QLineEdit *username() const { return SettingsRig::find<QLineEdit>(page, "Username"); }
    QPushButton *button(const QString &title) const { return SettingsRig::find<QPushButton>(page, title); }
    QCheckBox *toggle() const { return SettingsRig::find<QCheckBox>(page, "Public link to your favorites"); }
    QStringList texts() const { return SettingsRig::texts(page); }
};

// With no username the place of the address reads "Link"; a name such as abc would give
// vantik.app/favs/abc there.
TEST(FavoritesSettings, OffShowsOnlyTheSwitchAndOnShowsTheRows)
{
    SettingsRig rig;
    rig.make();
    const Page page{rig.page(SettingsTab::favorites)};
    EXPECT_EQ(page.texts(), (QStringList{"Public link to your favorites", footer1, footer2}));
    EXPECT_FALSE(page.toggle()->isChecked());

    page.toggle()->click();
    // Lets the event loop run so that the page can show its rows before they are read.
    SettingsRig::spin();
    EXPECT_TRUE(rig.store->favoritesLink().isEnabled());
    EXPECT_TRUE(page.toggle()->isChecked());
    // Before the first refresh the address is previewed and nothing can be copied.
    EXPECT_EQ(page.texts(),
              (QStringList{"Public link to your favorites", "Username", "Link", "Create and copy", footer1, footer2}));
    EXPECT_FALSE(page.button("Create and copy")->isEnabled());
    EXPECT_EQ(page.username()->placeholderText(), "Optional");
}

TEST(FavoritesSettings, TheUsernameIsCleanedAsTypedWithTheCursorKept)
{
    SettingsRig rig;
    publish(rig, "");
    starTsc(rig);
    rig.make();
    const Page page{rig.page(SettingsTab::favorites)};
    QLineEdit *field = page.username();
    ASSERT_NE(field, nullptr);

    // Capitals become small, the space is dropped and the accent is removed, so four typed
    // characters leave three.
    QTest::keyClicks(field, "Ab É");
    EXPECT_EQ(field->text(), "abe");
    EXPECT_EQ(rig.store->favoritesLink().username(), "abe");
    EXPECT_EQ(rig.defaults.string("favoritesLinkUsername"), "abe");
    EXPECT_TRUE(page.texts().contains("vantik.app/favs/abe"));

    // From "a|be", X gives "ax|be", the space is dropped, and Y gives "axy|be" with the cursor at
    // 3. If cleaning sent the cursor to the end, Y would land there and give "axbey".
    field->setCursorPosition(1);
    QTest::keyClicks(field, "X Y");
    EXPECT_EQ(field->text(), "axybe");
    EXPECT_EQ(field->cursorPosition(), 3);

    // A name that ends with "." or "-" cannot be copied until it is valid.
    const struct {
        const char *typed;
        bool copyable;
    } cases[] = {{"name.", false}, {"name-", false}, {"na.me", true}, {"name", true}};
    // The order matters at the end: the last case leaves "name" in the field and in the defaults,
    // and the steps below type "x" after it.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        field->clear();
        QTest::keyClicks(field, c.typed);
        EXPECT_EQ(page.button("Create and copy")->isEnabled(), c.copyable);
    }

    // A username that cannot be stored: the field keeps the stored one and
    // the page says why, until a change is stored again.
    {
        ::Test::UnwritableFolder unwritable(rig.home.at(".config"));
        // The store refuses the change, so the field goes back from "namex" to "name" and doesn't
        // show a username that isn't stored.
        QTest::keyClicks(field, "x");
        EXPECT_EQ(field->text(), "name");
        EXPECT_EQ(rig.store->favoritesLink().username(), "name");
        EXPECT_TRUE(page.texts().contains("Couldn’t change this: " + unwritable.error())) << page.texts().join(" | ").toStdString();
    }
    // The folder's guard ended with the block above, so the same key is now stored and the message
    // goes away.
    QTest::keyClicks(field, "x");
    EXPECT_EQ(rig.defaults.string("favoritesLinkUsername"), "namex");
    EXPECT_FALSE(page.texts().join("\n").contains("Couldn’t change this"));
}

// The title comes from the stored page: none gives "Create and copy", the same list gives "Copy",
// another list gives "Update and copy". A stored address that isn't a URL is replaced by the
// preview and asks for an update even though its list, "npm=tsc&user=abc", is current. Without a
// public favorite the address gives way to a hint, and the button is disabled.
TEST(FavoritesSettings, TheAddressAndTheButtonFollowThePageAndTheList)
{
    const QString url = "https://vantik.app/favs/abc";
    const struct {
        const char *name;
        std::optional<std::pair<QString, QString>> page;
        bool refreshed;
        bool starred;
        QString address;
        QString title;
        bool enabled;
    } cases[] = {
        {"published and current", std::pair(url, QString("npm=tsc&user=abc")), true, true, url, "Copy", true},
        {"published with another list", std::pair(url, QString("npm=old&user=abc")), true, true, url, "Update and copy",
         true},
        {"not published", std::nullopt, true, true, "vantik.app/favs/abc", "Create and copy", true},
        {"an address that isn't one", std::pair(QString("not an address"), QString("npm=tsc&user=abc")), true, true,
         "vantik.app/favs/abc", "Update and copy", true},
        {"before the first refresh", std::nullopt, false, false, "vantik.app/favs/abc", "Create and copy", false},
        {"no public favorite", std::nullopt, true, false, "Mark a favorite with a public page first.",
         "Create and copy", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so that no defaults or stars carry over.
        SettingsRig rig;
        publish(rig, "abc", c.page);
        // starTsc() makes the models and refreshes by itself; the other branch does the same
        // without a star.
        if (c.refreshed && c.starred)
            starTsc(rig);
        else if (c.refreshed) {
            rig.makeModels();
            rig.refresh();
        }
        rig.make();
        const Page page{rig.page(SettingsTab::favorites)};
        EXPECT_EQ(page.texts(),
                  (QStringList{"Public link to your favorites", "Username", c.address, c.title, footer1, footer2}));
        EXPECT_EQ(page.button(c.title)->isEnabled(), c.enabled);
        if (c.address == url) {
            page.button(url)->click();
            EXPECT_EQ(rig.opened, QList<QUrl>{QUrl(url)});
        }
    }
}

// Qt takes a single "&" in a button's text as the mark of a shortcut key, so an address has to be
// escaped to be shown whole.
TEST(FavoritesSettings, ThePagesAddressReadsVerbatimAmpersandsIncluded)
{
    const QString url = "https://vantik.app/favs/abc?from=a&to=b";
    SettingsRig rig;
    publish(rig, "abc", std::pair(url, QString("npm=tsc&user=abc")));
    starTsc(rig);
    rig.make();
    QWidget *page = rig.page(SettingsTab::favorites);
    QPushButton *link = nullptr;
    // Searches by the start of the text, as the text with its ampersands escaped differs from the
    // address. isVisibleTo(page) leaves out hidden buttons without needing the page on screen.
    for (auto *button : page->findChildren<QPushButton *>()) {
        if (button->isVisibleTo(page) && button->text().startsWith("https://"))
            link = button;
    }
    ASSERT_NE(link, nullptr);
    // What the button shows and reads out, not a keyboard shortcut.
    QAccessibleInterface *read = QAccessible::queryAccessibleInterface(link);
    ASSERT_NE(read, nullptr);
    // The accessible name has the shortcut marks taken out, so an address that wasn't escaped
    // would read "?from=ato=b" here.
    EXPECT_EQ(read->text(QAccessible::Name), url);
    link->click();
    EXPECT_EQ(rig.opened, QList<QUrl>{QUrl(url)});
}

TEST(FavoritesSettings, CopyingShowsProgressThenLinkCopiedAndProblemsInRed)
{
    ::Test::HttpServer server;
    // Set before the rig exists, so that all it builds sees the local server. The variable belongs
    // to the whole process and is removed at the end.
    qputenv("VANTIK_SERVICE_BASE_URL", server.base().toUtf8());
    server.route("/api/favs", ::Test::HttpServer::Response{201, R"({"url":"https://vantik.app/favs/abc","token":"t"})", 50});
    SettingsRig rig;
    publish(rig, "abc");
    starTsc(rig);
    rig.make();
    const Page page{rig.page(SettingsTab::favorites)};
    auto *progress = rig.page(SettingsTab::favorites)->findChild<QProgressBar *>();
    EXPECT_FALSE(progress->isVisibleTo(page.page));

    // click() returns before the event loop has run again, so the checks below see the working
    // state before the answer is handled.
    page.button("Create and copy")->click();
    // Working: progress shown, switch and button disabled.
    EXPECT_TRUE(progress->isVisibleTo(page.page));
    EXPECT_EQ(progress->accessibleName(), "Updating the link…");
    EXPECT_FALSE(page.toggle()->isEnabled());
    EXPECT_FALSE(page.button("Create and copy")->isEnabled());
    // Waits at most 200 times 10 ms, about two seconds, and the ASSERT after it reports a phase
    // that never came.
    for (int i = 0; i < 200 && rig.store->favoritesLink().phase() == FavoritesLink::Phase::working; ++i)
        QTest::qWait(10);
    ASSERT_EQ(rig.store->favoritesLink().phase(), FavoritesLink::Phase::copied);
    EXPECT_TRUE(page.button("Link copied")->isEnabled());
    EXPECT_TRUE(page.texts().contains("https://vantik.app/favs/abc"));
    EXPECT_FALSE(progress->isVisibleTo(page.page));
    EXPECT_TRUE(page.toggle()->isEnabled());
    // The link returns to rest after a while, and the title with it.
    for (int i = 0; i < 300 && rig.store->favoritesLink().phase() == FavoritesLink::Phase::copied; ++i)
        QTest::qWait(10);
    // The title is now "Copy", not "Create and copy", as the stored page matches the current list.
    EXPECT_TRUE(page.button("Copy")->isEnabled());

    // A username taken by someone else: the service's answer, in red.
    QTest::keyClicks(page.username(), "d");
    // The page already exists as abc, so the update goes to that page's own path and not to the
    // one that created it.
    server.route("/api/favs/abc", ::Test::HttpServer::Response{409, "{}"});
    page.button("Update and copy")->click();
    for (int i = 0; i < 200 && rig.store->favoritesLink().phase() == FavoritesLink::Phase::working; ++i)
        QTest::qWait(10);
    const QString taken = "This username is taken. Choose another one.";
    ASSERT_TRUE(page.texts().contains(taken));
    const QLabel *problem = SettingsRig::find<QLabel>(page.page, taken);
    // Compared with the red for the page's own palette, so the check holds in light and dark
    // appearance.
    EXPECT_EQ(problem->palette().color(QPalette::WindowText), Style::red(page.page->palette()));
    qunsetenv("VANTIK_SERVICE_BASE_URL");
}

// A stored name far beyond the limit must neither widen the window nor be shortened just by
// opening the page.
TEST(FavoritesSettings, AStoredUsernameOf500CharactersLeavesAUsablePageAndIsKept)
{
    SettingsRig rig;
    const QString long500(500, 'a');
    publish(rig, long500);
    starTsc(rig);
    SettingsView &view = rig.make();
    rig.tab.setCurrent(SettingsTab::favorites);
    // Shown for real, as isVisible() and the geometry checked below need a window that has been
    // laid out.
    view.show();
    SettingsRig::spin();
    const Page page{rig.page(SettingsTab::favorites)};
    EXPECT_EQ(page.username()->text(), long500);
    EXPECT_EQ(view.width(), 500);
    EXPECT_LE(page.page->minimumSizeHint().width(), 500);
    EXPECT_TRUE(page.button("Create and copy")->isVisible());
    EXPECT_LE(page.button("Create and copy")->geometry().right(), page.button("Create and copy")->parentWidget()->width());
    EXPECT_EQ(rig.defaults.string("favoritesLinkUsername"), long500);

    // Typing cleans to the longest name the service takes.
    QTest::keyClick(page.username(), Qt::Key_End);
    // Typed after 500 letters, the "b" starts the cleaning, which keeps the first 30 characters;
    // the "b" itself is cut off with the rest.
    QTest::keyClicks(page.username(), "b");
    EXPECT_EQ(page.username()->text(), QString(30, 'a'));
}

} // namespace
