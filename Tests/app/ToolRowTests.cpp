/*
 * Exercises ToolRow by finding its child widgets by object name, clicking them and reading their
 * texts, tool tips and visibility. The fixture puts rows into a host 364 wide, over a store whose
 * tools, newest versions and command results come from a StoreRig. A test fills the rig, calls
 * store(), and only then row(), which builds the shared ToolListModel on first use and makes the
 * row follow it. Clicks change the store at once, but commands start from the event loop, so
 * spin() stands between an action and a look at what ran. The last tests cover the wording of
 * days, the pill's size and colour, and the real clipboard.
 */
#include "app/panel/ToolRow.h"

#include "app/DateText.h"
#include "app/panel/ElidedLabel.h"
#include "app/panel/PillButtonStyle.h"
#include "platform/Error.h"
#include "support/StoreRig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>
#include <QToolButton>
#include <QToolTip>
#include <QScreen>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Repeats short rounds instead of one long wait, so work that queues further work gets its turn
// too. Five rounds take about 10 ms.
void spin(int times = 5)
{
    for (int i = 0; i < times; ++i) {
        QApplication::processEvents();
        QTest::qWait(2);
    }
}

// The order of the members matters, because they are destroyed from last to first: the model, then
// the host with the rows it owns, then the confirmation state and the rig those rows refer to.
class ToolRowTest : public ::testing::Test {
protected:
    ::Test::StoreRig rig;
    Confirming confirming;
    QList<QUrl> opened;
    QStringList copied;
    bool voiceOver = false;
    // The lambdas read the fixture when they are called, so a test may change voiceOver at any
    // time. The fixed clock keeps words such as "yesterday" the same on any date the tests run.
    RowEffects effects{
        .openURL = [this](const QUrl &url) { opened.append(url); },
        .isVoiceOverOn = [this] { return voiceOver; },
        .now = [] { return QDateTime(QDate(2026, 12, 21), QTime(15, 0)); },
        .copy = [this](const QString &text) { copied.append(text); },
    };
    QWidget host;
    QVBoxLayout *column = new QVBoxLayout(&host);

    void SetUp() override
    {
        // Expected texts such as "December 20, 2026" depend on the locale, so the machine's own
        // must not be used.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        host.setFixedWidth(364);
    }

    // Builds the store from the given tools and loads it once. Tests that need an outdated tool
    // fill rig.latest before this call, so that the refresh finds the newer version.
    Store &store(QList<Tool> tools = {})
    {
        for (const Tool &tool : tools)
            rig.add(tool);
        Store &s = rig.make();
        rig.refresh();
        return s;
    }

    // Created by the first row() call and shared by the rows after it, since the store it needs
    // exists only once store() has run.
    std::unique_ptr<ToolListModel> model;

    // What the model holds for the tool, with the given last use.
    ToolItem itemOf(const Tool &tool, const std::optional<Usage::State> &usage) const
    {
        // A tool the model doesn't list gives a negative row, and an item is then built for it.
        // The usage is replaced either way, so std::nullopt clears what the model held.
        const int at = model->row(tool.id());
        ToolItem item = at >= 0 ? model->item(at) : model->itemFor(tool);
        item.usage = usage;
        return item;
    }

    // The layout hands the row to the host, so the returned pointer stays valid until the fixture
    // goes and must not be deleted. The optional usage stands in for the last use a row would get
    // from the model.
    ToolRow *row(const Tool &tool, std::optional<Usage::State> usage = std::nullopt)
    {
        if (!model)
            model = std::make_unique<ToolListModel>(*rig.store);
        auto *made = new ToolRow(*rig.store, itemOf(tool, usage), confirming, effects);
        // The row shows what the model holds, as the panel's list has it do.
        const auto follow = [this, made] { made->setItem(itemOf(made->tool(), made->item().usage)); };
        // The row is the context object, so the connections end with it. Passing the row's own
        // usage back in keeps the last use given to row() through later changes of the model.
        QObject::connect(model.get(), &QAbstractItemModel::dataChanged, made, follow);
        QObject::connect(model.get(), &QAbstractItemModel::modelReset, made, follow);
        column->addWidget(made);
        host.show();
        spin();
        return made;
    }

    template <typename T = QWidget>
    static T *part(ToolRow *row, const char *name)
    {
        // Null when no child has both the name and the type T, so a wrong type looks the same as a
        // missing widget.
        return row->findChild<T *>(QString::fromLatin1(name));
    }
    // Asks for visibility relative to the row, which also works for a row that was never put on
    // screen, as in the table test below. A missing widget counts as not shown.
    static bool shown(ToolRow *row, const char *name)
    {
        QWidget *widget = part(row, name);
        return widget && widget->isVisibleTo(row);
    }

    // The installed tool as the store lists it (with its newest version).
    Tool listed(const QString &name) const
    {
        for (const Tool &tool : rig.store->tools()) {
            if (tool.name == name)
                return tool;
        }
        // The failure is recorded but doesn't end the test. The fallback needs at least one tool
        // in the store.
        ADD_FAILURE() << "not listed: " << name.toStdString();
        return rig.store->tools().first();
    }

    // The menu in order, with "—" for a separator and a suffix for a disabled item, so one
    // comparison covers texts, order and state.
    static QStringList texts(QMenu *menu)
    {
        QStringList list;
        for (QAction *action : menu->actions())
            list.append(action->isSeparator() ? "—" : action->text() + (action->isEnabled() ? "" : " (disabled)"));
        return list;
    }
};

TEST_F(ToolRowTest, ControlsFollowHoverFavoriteScreenReaderAndActivity)
{
    // The first group of members sets the scene, the last five say which controls must show.
    struct Case {
        const char *name;
        bool hovering, favorite, voiceOver;
        const char *activity; // "", "waiting", "updating", "removing"
        bool outdated;
        // delete, star, update, queued, progress
        bool deleteShown, starShown, updateShown, queuedShown, progressShown;
    };
    const Case cases[] = {
        {"idle at rest", false, false, false, "", false, false, false, false, false, false},
        {"hovered", true, false, false, "", false, true, true, false, false, false},
        {"favourite at rest keeps its star", false, true, false, "", false, false, true, false, false, false},
        {"screen reader shows hover controls", false, false, true, "", false, true, true, false, false, false},
        {"outdated shows its pill whatever the hover", false, false, false, "", true, false, false, true, false, false},
        {"queued", true, true, false, "waiting", true, false, false, false, true, false},
        {"updating", true, true, false, "updating", true, false, false, false, false, true},
        {"removing", true, false, false, "removing", false, false, false, false, false, true},
    };
    // Each case has its own rig and store, so a command still held in one can't affect the next.
    // The row is declared after them and destroyed before them.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ::Test::StoreRig caseRig;
        Tool tool = ::Test::tool(Source::npm, "prettier");
        caseRig.add(tool);
        if (c.outdated)
            caseRig.latest.insert(tool.id(), "2.0");
        Store &s = caseRig.make();
        caseRig.refresh();
        // Taken again from the store, because the tool built above doesn't carry the version the
        // refresh found.
        tool = s.tools().first();
        if (c.favorite)
            s.setFavorite(true, tool);
        voiceOver = c.voiceOver;
        std::shared_ptr<Completion> done;
        if (*c.activity) {
            // The gate has to be in place before perform(), or the command could end before the
            // row is looked at.
            caseRig.runGate = std::make_shared<Completion>();
            if (QString(c.activity) == "waiting") {
                Tool other = ::Test::tool(Source::npm, "blocker");
                s.perform(Store::Action::update, other); // runs first and holds the queue
            }
            done = s.perform(QString(c.activity) == "removing" ? Store::Action::remove : Store::Action::update, tool);
            // Lets the queue start its first command. That is the tool's own action, or the
            // blocker in the waiting case, where the tool stays queued.
            spin();
        }
        ToolListModel caseModel(s);
        // The row is built with the action already under way, so its first state has to be right
        // without any signal.
        ToolRow row(s, caseModel.itemFor(tool), confirming, effects);
        row.setHovering(c.hovering);
        EXPECT_EQ(shown(&row, "delete"), c.deleteShown);
        EXPECT_EQ(shown(&row, "favorite"), c.starShown);
        EXPECT_EQ(shown(&row, "update"), c.updateShown);
        EXPECT_EQ(shown(&row, "queued"), c.queuedShown);
        EXPECT_EQ(shown(&row, "progress"), c.progressShown);
        if (QString(c.activity) == "updating" || QString(c.activity) == "removing") {
            const QString label = QString(c.activity) == "updating" ? "Updating…" : "Deleting…";
            EXPECT_EQ(part(&row, "progress")->toolTip(), label);
            EXPECT_EQ(part(&row, "progress")->accessibleName(), label);
        }
        // Lets the held commands go and waits for this tool's action, so it isn't left running
        // when the store is destroyed.
        if (done) {
            caseRig.runGate->finish();
            ::Test::run(done->wait());
        }
    }
}

TEST_F(ToolRowTest, ButtonsCarryTheirHelpTextsAndActions)
{
    Tool tool = ::Test::tool(Source::npm, "prettier");
    rig.latest.insert(tool.id(), "3.3.3");
    store({tool});
    ToolRow *r = row(listed("prettier"));
    r->setHovering(true);
    auto *star = part<QToolButton>(r, "favorite");
    EXPECT_EQ(star->toolTip(), "Add to favorites");
    EXPECT_EQ(star->accessibleName(), "Add to favorites");
    QTest::mouseClick(star, Qt::LeftButton);
    // No spin() in between: store and button must both have changed by the time the click returns.
    EXPECT_TRUE(rig.store->favorites().contains(tool.id()));
    EXPECT_EQ(star->toolTip(), "Remove from favorites");
    EXPECT_EQ(star->accessibleName(), "Remove from favorites");

    auto *remove = part<QToolButton>(r, "delete");
    EXPECT_EQ(remove->toolTip(), "Delete prettier");
    EXPECT_EQ(remove->accessibleName(), "Delete prettier");
    auto *pill = part<QPushButton>(r, "update");
    EXPECT_EQ(pill->accessibleName(), "Update prettier");
    QTest::mouseClick(pill, Qt::LeftButton);
    // The click only queues the update. The command runs once the event loop turns, hence the
    // spin() before the commands are checked.
    EXPECT_EQ(rig.store->activity().value(tool.id()), Store::Activity::waiting);
    spin(10);
    EXPECT_TRUE(rig.commands.contains(QStringList({"updater", "prettier"})));
}

TEST_F(ToolRowTest, AnUnavailableRemovalIsDisabledAndExplainsWhy)
{
    Tool tool = ::Test::tool(Source::gem, "cocoapods");
    tool.removal = Removal::unavailable("Installed by the system Ruby.");
    store({tool});
    ToolRow *r = row(listed("cocoapods"));
    r->setHovering(true);
    auto *remove = part<QToolButton>(r, "delete");
    // The button stays visible though it can't be used, because its tool tip is where the reason
    // is given.
    EXPECT_TRUE(remove->isVisible());
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(remove->toolTip(), "Installed by the system Ruby.");
    EXPECT_EQ(remove->accessibleName(), "Delete cocoapods");
    // The caller owns the menu that contextMenu() returns, so each one is held in a unique_ptr.
    std::unique_ptr<QMenu> menu(r->contextMenu());
    EXPECT_EQ(texts(menu.get()).last(), "Delete… (disabled)");
}

TEST_F(ToolRowTest, ContextMenuByStateAndWebsite)
{
    Tool linked = ::Test::tool(Source::npm, "prettier");
    linked.registry = Registry(Registry::npm, "prettier");
    Tool bare = ::Test::tool(Source::homebrew, "wget");
    bare.registry = Registry(Registry::homebrew); // a registry without a page
    Tool noCommand = ::Test::tool(Source::npm, "tsc");
    // Without an update command the menu must offer no Update, even though rig.latest holds a
    // newer version for this tool.
    noCommand.update.reset();
    rig.latest.insert(linked.id(), "4.0");
    rig.latest.insert(noCommand.id(), "6.0");
    store({linked, bare, noCommand});
    rig.store->setFavorite(true, listed("wget"));

    struct Case {
        const char *name;
        QStringList items;
    };
    const Case cases[] = {
        {"prettier", {"Add to favorites", "—", "Update", "Open website", "Delete…"}},
        {"wget", {"Remove from favorites", "—", "Delete…"}},
        {"tsc", {"Add to favorites", "—", "Delete…"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolRow *r = row(listed(c.name));
        std::unique_ptr<QMenu> menu(r->contextMenu());
        EXPECT_EQ(texts(menu.get()), c.items);
    }

    // While an action waits or runs only the favourite item is left.
    rig.runGate = std::make_shared<Completion>();
    ToolRow *r = row(listed("prettier"));
    // perform() returns before the command starts, so the first menu is built while the tool
    // waits. After spin() the command runs, held by the gate, and the second menu is built in that
    // state.
    auto done = rig.store->perform(Store::Action::update, listed("prettier"));
    std::unique_ptr<QMenu> waiting(r->contextMenu());
    EXPECT_EQ(texts(waiting.get()), QStringList{"Add to favorites"});
    spin();
    ASSERT_EQ(rig.store->activity().value(linked.id()), Store::Activity::updating);
    std::unique_ptr<QMenu> running(r->contextMenu());
    EXPECT_EQ(texts(running.get()), QStringList{"Add to favorites"});
    // The remaining item has to work while the command runs, not only be listed.
    running->actions().first()->trigger();
    EXPECT_TRUE(rig.store->favorites().contains(linked.id()));
    rig.runGate->finish();
    ::Test::run(done->wait());
}

TEST_F(ToolRowTest, TheNameOpensTheHomepageElseTheRegistryPageElseIsNoButton)
{
    Tool homepage = ::Test::tool(Source::homebrew, "ripgrep", "Search tool");
    homepage.registry = Registry(Registry::homebrew);
    homepage.homepage = QUrl("https://github.com/BurntSushi/ripgrep");
    Tool registry = ::Test::tool(Source::npm, "prettier", "Formatter");
    registry.registry = Registry(Registry::npm, "prettier");
    Tool none = ::Test::tool(Source::homebrew, "wget", "Internet file retriever");
    none.registry = Registry(Registry::homebrew);
    store({homepage, registry, none});

    struct Case {
        const char *name;
        std::optional<QUrl> website;
        QString help;
    };
    // Taken from Registry itself, so the test checks which address is used and not how it is
    // spelt.
    const QUrl npmPage = *Registry(Registry::npm, "prettier").page();
    // The help text is the summary, a line break and the address; without a website it is the
    // summary alone.
    const Case cases[] = {
        {"ripgrep", QUrl("https://github.com/BurntSushi/ripgrep"), "Search tool\nhttps://github.com/BurntSushi/ripgrep"},
        {"prettier", npmPage, "Formatter\n" + npmPage.toString()},
        {"wget", std::nullopt, "Internet file retriever"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The list grows over the fixture's life, so it is emptied to leave just the click of this
        // case.
        opened.clear();
        ToolRow *r = row(listed(c.name));
        auto *link = part<QAbstractButton>(r, "link");
        auto *name = part<ElidedLabel>(r, "name");
        r->setHovering(true);
        EXPECT_EQ(name->hasTrailing(), c.website.has_value()) << "the arrow shows on hover only with a website";
        r->setHovering(false);
        EXPECT_FALSE(name->hasTrailing());
        EXPECT_EQ(link->isVisibleTo(r), c.website.has_value());
        if (c.website) {
            EXPECT_EQ(link->toolTip(), c.help);
            EXPECT_EQ(link->accessibleDescription(), "Opens the website");
            QTest::mouseClick(link, Qt::LeftButton);
            EXPECT_EQ(opened, QList<QUrl>{*c.website});
        } else {
            // Without a website the link isn't shown, so the summary moves to the heading, which
            // must not sit inside a button. A click on the name then opens nothing.
            EXPECT_EQ(part(r, "heading")->toolTip(), c.help);
            EXPECT_FALSE(part(r, "heading")->parentWidget()->inherits("QAbstractButton"));
            QTest::mouseClick(name, Qt::LeftButton);
            EXPECT_TRUE(opened.isEmpty());
        }
    }
}

TEST_F(ToolRowTest, DetailsLineShowsVersionsAndLastUse)
{
    // No version at all, which the row has to put into words instead of leaving the label empty.
    Tool unknown = ::Test::tool(Source::npm, "mystery", "", std::nullopt);
    Tool outdated = ::Test::tool(Source::npm, "prettier", "", "3.2.5");
    rig.latest.insert(outdated.id(), "3.3.3");
    store({unknown, outdated});

    ToolRow *plain = row(listed("mystery"));
    EXPECT_EQ(part<QLabel>(plain, "version")->text(), "unknown version");
    EXPECT_FALSE(shown(plain, "arrow"));
    EXPECT_FALSE(shown(plain, "latest"));
    EXPECT_FALSE(shown(plain, "usage"));

    // Only 15.5 hours before the fixture's clock, yet on the day before: calendar days decide, not
    // spans of 24 hours.
    const QDateTime yesterday(QDate(2026, 12, 20), QTime(23, 30));
    ToolRow *used = row(listed("prettier"), Usage::State::used(yesterday));
    EXPECT_EQ(part<QLabel>(used, "version")->text(), "3.2.5");
    EXPECT_TRUE(shown(used, "arrow"));
    EXPECT_EQ(part(used, "arrow")->accessibleName(), "updates to");
    EXPECT_EQ(part<QLabel>(used, "latest")->text(), "3.3.3");
    EXPECT_EQ(part<QLabel>(used, "usage")->text(), "· used yesterday");
    EXPECT_TRUE(part(used, "usage")->toolTip().contains("December 20, 2026")) << part(used, "usage")->toolTip().toStdString();

    // Changes an existing row through setItem(), so both the label and its tool tip must replace
    // what the earlier usage left there.
    ToolItem unused = used->item();
    unused.usage = Usage::State::unused();
    used->setItem(unused);
    EXPECT_EQ(part<QLabel>(used, "usage")->text(), "· no recorded use");
    EXPECT_EQ(part(used, "usage")->toolTip(), "The system hasn’t recorded any use since it was installed or updated.");
}

TEST_F(ToolRowTest, OneConfirmationForAllRowsWithItsNote)
{
    Tool command = ::Test::tool(Source::npm, "prettier");
    Tool trash = ::Test::tool(Source::standalone, "kubectl");
    trash.removal = Removal::trash(QUrl::fromLocalFile("/usr/local/bin/kubectl"));
    Tool unavailable = ::Test::tool(Source::gem, "cocoapods");
    unavailable.removal = Removal::unavailable("Installed by the system Ruby.");
    Tool noted = ::Test::tool(Source::cargo, "tokei");
    noted.removalNote = "Also removes its cached crates.";
    store({command, trash, unavailable, noted});

    struct Case {
        const char *name;
        QString note;
    };
    // Each note has another origin: the removal command, the move to the Trash, the reason a
    // removal is unavailable, and the tool's own note, which takes the place of the command.
    const Case cases[] = {
        {"prettier", "Will run: remover prettier"},
        {"kubectl", "The executable goes to the Trash. Its settings and data stay on disk."},
        {"cocoapods", "Installed by the system Ruby."},
        {"tokei", "Also removes its cached crates."},
    };
    QList<ToolRow *> rows;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ToolRow *r = row(listed(c.name));
        rows.append(r);
        // The confirmation state holds one tool at most, so toggling another tool's id moves it
        // there. That is what closes the row opened before.
        confirming.toggle(r->tool().id());
        EXPECT_TRUE(shown(r, "confirmation"));
        EXPECT_TRUE(shown(r, "delete")) << "the open confirmation keeps its delete button";
        EXPECT_EQ(part<QLabel>(r, "note")->text(), c.note);
    }
    // Opening the last one closed every other.
    for (ToolRow *r : rows.mid(0, rows.size() - 1))
        EXPECT_FALSE(shown(r, "confirmation"));

    // The delete button toggles; Cancel closes; Delete closes and removes.
    ToolRow *first = rows.first();
    // The delete button of a closed row shows only on hover, so the pointer has to be over it for
    // the clicks below.
    first->setHovering(true);
    QTest::mouseClick(part(first, "delete"), Qt::LeftButton);
    EXPECT_TRUE(shown(first, "confirmation"));
    EXPECT_FALSE(shown(rows.last(), "confirmation"));
    // The second click on the same button empties the shared state, so no row is left open.
    QTest::mouseClick(part(first, "delete"), Qt::LeftButton);
    EXPECT_FALSE(confirming.value());
    confirming.toggle(first->tool().id());
    QTest::mouseClick(part(first, "cancel"), Qt::LeftButton);
    EXPECT_FALSE(confirming.value());
    // Opening, closing and cancelling must not have started any command up to here.
    EXPECT_TRUE(rig.commands.isEmpty());
    confirming.toggle(first->tool().id());
    QTest::mouseClick(part(first, "confirmDelete"), Qt::LeftButton);
    EXPECT_FALSE(confirming.value());
    spin(10);
    EXPECT_TRUE(rig.commands.contains(QStringList({"remover", "prettier"})));
}

TEST_F(ToolRowTest, FailureBoxCopiesTheCommandAndDismisses)
{
    Tool withCommand = ::Test::tool(Source::npm, "prettier", "", "1.0");
    Tool withoutCommand = ::Test::tool(Source::standalone, "kubectl");
    withoutCommand.removal = Removal::trash(QUrl::fromLocalFile("/opt/kubectl"));
    rig.latest.insert(withCommand.id(), "2.0");
    store({withCommand, withoutCommand});
    // Replaced after store(), so the first load isn't touched. The two failures differ in kind: a
    // command that ends with status 1 and a message, and a move to the Trash that throws and has
    // no command to copy.
    rig.runner = [](const QStringList &) { return ShellResult{1, {}, "npm ERR! code EACCES"}; };
    rig.trash = [](const QString &path) { throw FileError("cannot move " + path + " to the Trash"); };
    ::Test::run(rig.store->perform(Store::Action::update, listed("prettier"))->wait());
    ::Test::run(rig.store->perform(Store::Action::remove, listed("kubectl"))->wait());

    // This row is built after the failure happened, so it must pick it up from the store.
    ToolRow *failed = row(listed("prettier"));
    ASSERT_TRUE(shown(failed, "failure"));
    EXPECT_EQ(part<QPlainTextEdit>(failed, "message")->toPlainText(), "npm ERR! code EACCES");
    auto *copy = part<QPushButton>(failed, "copyCommand");
    EXPECT_TRUE(copy->isVisibleTo(failed));
    EXPECT_EQ(copy->toolTip(), "updater prettier");
    QTest::mouseClick(copy, Qt::LeftButton);
    EXPECT_EQ(copied, QStringList{"updater prettier"});

    ToolRow *trashed = row(listed("kubectl"));
    ASSERT_TRUE(shown(trashed, "failure"));
    EXPECT_FALSE(shown(trashed, "copyCommand")) << "without a command only Dismiss is offered";
    EXPECT_TRUE(shown(trashed, "dismiss"));
    QTest::mouseClick(part(trashed, "dismiss"), Qt::LeftButton);
    // Dismiss removes the failure from the store under the tool's id, which is why the other row's
    // box stays open.
    EXPECT_FALSE(rig.store->failures().contains(listed("kubectl").id()));
    EXPECT_FALSE(shown(trashed, "failure"));
    EXPECT_TRUE(shown(failed, "failure")) << "the other row keeps its failure";
}

// A star that cannot be stored stays as it was, and the row says why.
TEST_F(ToolRowTest, AStarThatCannotBeStoredShowsWhyInTheRow)
{
    Tool tool = ::Test::tool(Source::npm, "prettier");
    store({tool});
    ToolRow *r = row(listed("prettier"));
    r->setHovering(true);
    ::Test::UnwritableFolder unwritable(rig.home.at(".config"));
    // The folder is blocked only once the store and the row exist, so it is the click that has to
    // deal with the error.
    QTest::mouseClick(part<QToolButton>(r, "favorite"), Qt::LeftButton);
    EXPECT_FALSE(rig.store->favorites().contains(tool.id()));
    EXPECT_EQ(part<QToolButton>(r, "favorite")->toolTip(), "Add to favorites");
    ASSERT_TRUE(shown(r, "failure"));
    EXPECT_EQ(part<QPlainTextEdit>(r, "message")->toPlainText(), "Couldn’t change this: " + unwritable.error());
    // No command was involved in storing the star, so there is nothing to copy.
    EXPECT_FALSE(shown(r, "copyCommand"));
}

TEST_F(ToolRowTest, ALongFailureIsCutAfterSixLinesAndStaysSelectable)
{
    Tool tool = ::Test::tool(Source::npm, "prettier", "", "1.0");
    store({tool});
    // One unbroken word, which can only be wrapped between any two characters. The runner refers
    // to this variable, so it must live until the command has run.
    const QString message = QString("x").repeated(10'000);
    rig.runner = [&message](const QStringList &) { return ShellResult{1, {}, message}; };
    ::Test::run(rig.store->perform(Store::Action::update, listed("prettier"))->wait());
    ToolRow *r = row(listed("prettier"));
    auto *text = part<QPlainTextEdit>(r, "message");
    // The help text holds what a screen shows of the line, the box what six
    // lines show: only that much is laid out.
    const QString tip = text->toolTip();
    EXPECT_TRUE(message.startsWith(tip));
    // The tip must fill at least one line of the screen: 1920 pixels at an average of 6 per
    // character ask for 320 characters.
    EXPECT_GE(tip.size(), text->screen()->availableGeometry().width() / QFontMetrics(QToolTip::font()).averageCharWidth());
    // Rounded down to whole characters. The bounds allow up to three more per line: with 50 to a
    // line the box holds from 300 to 318 characters.
    const int perLine = int(text->viewport()->width() / QFontMetricsF(text->font()).averageCharWidth());
    EXPECT_GE(text->toPlainText().size(), 6 * perLine);
    EXPECT_LE(text->toPlainText().size(), 6 * (perLine + 3));
    EXPECT_TRUE(message.startsWith(text->toPlainText()));
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Six whole lines show, to the last one's bottom and nothing under it.
    const QTextLayout *layout = text->document()->firstBlock().layout();
    // lineAt(5) is the sixth line, so there must be six before it is read. The text has no line
    // break, so the first block holds all of it.
    ASSERT_GE(layout->lineCount(), 6);
    // Line positions are fractional and widget heights are whole pixels, so the bottom edge is
    // rounded up; rounding down would cut the last line.
    EXPECT_EQ(text->viewport()->height(), qCeil(layout->lineAt(5).y() + layout->lineAt(5).height()));
    // The row stays within its width and its buttons within the row.
    EXPECT_LE(r->width(), 364);
    // geometry() is relative to the button's parent, so the parent's position is added before
    // comparing with the row's rectangle.
    const QRect dismiss = part(r, "dismiss")->geometry().translated(part(r, "dismiss")->parentWidget()->pos());
    EXPECT_TRUE(r->rect().contains(dismiss)) << "dismiss at " << dismiss.x() << "," << dismiss.y();
    QTest::mouseClick(part(r, "dismiss"), Qt::LeftButton);
    EXPECT_TRUE(rig.store->failures().isEmpty());
}

// What a tool tip shows: Qt takes text that looks like markup for markup.
QString shownToolTip(const QString &tip)
{
    // Follows the same test Qt uses. An unescaped "<b>bold</b>" comes out as "bold" and fails the
    // comparison, while an escaped one comes out as it was written.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

TEST_F(ToolRowTest, TextsFromOutsideShowAsWrittenNotAsMarkup)
{
    // Every text a row takes from a tool, a registry or a command carries tags here, each of which
    // would vanish or change the look if read as markup.
    const QString name = "<b>bold</b>";
    const QString version = "<b>BOLD</b><img src=\"/tmp/local.png\">";
    Tool tool = ::Test::tool(Source::npm, name, "<i>summary</i> & more", version);
    tool.homepage = QUrl("https://example.org/<b>");
    rig.latest.insert(tool.id(), "<u>2.0</u>");
    Tool noted = ::Test::tool(Source::cargo, "tokei");
    noted.removalNote = "<h1>Also</h1> removes its crates.";
    Tool unavailable = ::Test::tool(Source::gem, "cocoapods");
    unavailable.removal = Removal::unavailable("<b>Installed</b> by the system Ruby.");
    store({tool, noted, unavailable});
    rig.runner = [](const QStringList &) { return ShellResult{1, {}, "<b>npm ERR!</b> <img src=\"/tmp/x.png\">"}; };
    ::Test::run(rig.store->perform(Store::Action::update, listed(name))->wait());

    ToolRow *r = row(listed(name));
    r->setHovering(true);
    // The trailing underscore keeps the name apart from part(), which the loop calls.
    for (const auto &[part_, text] : {std::pair{"version", version}, std::pair{"latest", QString("<u>2.0</u>")}}) {
        auto *label = part<QLabel>(r, part_);
        // text() returns the source even when a label renders it as markup, so the format has to
        // be checked as well.
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << part_;
        EXPECT_EQ(label->text(), text) << part_;
    }
    confirming.toggle(r->tool().id());
    auto *note = part<QLabel>(r, "note");
    EXPECT_EQ(note->textFormat(), Qt::PlainText);
    EXPECT_EQ(note->text(), "Will run: remover <b>bold</b>") << "the note names what runs, literally";
    // Tool tips have no text format to set, so they are compared after Qt's own reading of them.
    // The angle brackets of the address are percent-encoded by QUrl.
    EXPECT_EQ(shownToolTip(part(r, "link")->toolTip()), "<i>summary</i> & more\nhttps://example.org/%3Cb%3E");
    EXPECT_EQ(shownToolTip(part(r, "delete")->toolTip()), "Delete <b>bold</b>");
    EXPECT_EQ(shownToolTip(part(r, "message")->toolTip()), "<b>npm ERR!</b> <img src=\"/tmp/x.png\">");
    EXPECT_EQ(shownToolTip(part(r, "copyCommand")->toolTip()), "updater <b>bold</b>");

    ToolRow *withNote = row(listed("tokei"));
    confirming.toggle(withNote->tool().id());
    EXPECT_EQ(part<QLabel>(withNote, "note")->textFormat(), Qt::PlainText);
    EXPECT_EQ(part<QLabel>(withNote, "note")->text(), "<h1>Also</h1> removes its crates.");
    ToolRow *refused = row(listed("cocoapods"));
    // Nothing but the tool tip is read here: the removal is unavailable, and its reason must
    // appear with its tags.
    refused->setHovering(true);
    EXPECT_EQ(shownToolTip(part(refused, "delete")->toolTip()), "<b>Installed</b> by the system Ruby.");
}

// Many short lines: the box holds the first six, and grows to the width it
// is given.
TEST_F(ToolRowTest, AFailureOfManyLinesLaysOutOnlyItsFirstSix)
{
    Tool tool = ::Test::tool(Source::npm, "prettier", "", "1.0");
    store({tool});
    QStringList lines;
    // Unlike the single long word above, these lines are too many rather than too wide, so the cut
    // has to count line breaks.
    for (int i = 1; i <= 3000; ++i)
        lines.append(QString("npm ERR! line %1").arg(i));
    rig.runner = [&lines](const QStringList &) { return ShellResult{1, {}, lines.join('\n')}; };
    ::Test::run(rig.store->perform(Store::Action::update, listed("prettier"))->wait());
    ToolRow *r = row(listed("prettier"));
    auto *text = part<QPlainTextEdit>(r, "message");
    EXPECT_EQ(text->toPlainText(), QStringList(lines.mid(0, 6)).join('\n'));
    // A plain text document has one block per line, so six blocks show that the other 2994 lines
    // never entered it.
    EXPECT_EQ(text->document()->blockCount(), 6);
    const QStringList tipLines = text->toolTip().split('\n');
    EXPECT_EQ(tipLines, lines.mid(0, tipLines.size())) << "the help text holds the first lines, as many as a screen shows";
    // One line short of the screen's height is still accepted: at 1080 high and 16 per line, 67
    // lines cover 1072 and at least 1064 are asked for.
    EXPECT_GE(tipLines.size() * QFontMetrics(QToolTip::font()).lineSpacing(),
              text->screen()->availableGeometry().height() - QFontMetrics(QToolTip::font()).lineSpacing());
    // The upper bound catches a tip that holds all 3000 lines.
    EXPECT_LT(tipLines.size(), 100);
}

TEST_F(ToolRowTest, ALongNameIsCutInTheMiddleWithinTheRow)
{
    const QString name = QString("abcdefghij").repeated(20);
    ASSERT_EQ(name.size(), 200);
    store({::Test::tool(Source::npm, name)});
    ToolRow *r = row(listed(name));
    auto *label = part<ElidedLabel>(r, "name");
    // What is drawn, as opposed to the full name: both ends stay, with an ellipsis (0x2026)
    // between them.
    const QString shown = label->shownText();
    EXPECT_TRUE(shown.startsWith("abc"));
    EXPECT_TRUE(shown.endsWith("hij"));
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    EXPECT_LE(r->width(), 364);
    // A screen reader still gets the whole name, since the cut is only a matter of space.
    EXPECT_EQ(label->accessibleName(), name);
}

TEST(ToolRowDay, ComponentsFromWholeCalendarDays)
{
    const QTimeZone zone("Europe/Berlin");
    const QDateTime now(QDate(2026, 12, 21), QTime(9, 0), zone);
    using D = DateText::DayComponents;
    struct Case {
        int days;
        D expected;
    };
    // Below 7 days the unit is days, below 30 weeks, below 365 months of 30 days, then years of
    // 365, each rounded down: 29 / 7 gives 4 weeks, 59 / 30 one month, 364 / 30 twelve months, 729
    // / 365 one year. Negative values lie in the past, and a date in the future counts as today.
    const Case cases[] = {
        {0, {D::day, 0}},          {1, {D::day, -1}},         {6, {D::day, -6}},
        {7, {D::weekOfMonth, -1}}, {13, {D::weekOfMonth, -1}}, {14, {D::weekOfMonth, -2}},
        {29, {D::weekOfMonth, -4}}, {30, {D::month, -1}},      {59, {D::month, -1}},
        {364, {D::month, -12}},    {365, {D::year, -1}},      {729, {D::year, -1}},
        {730, {D::year, -2}},      {-3, {D::day, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(DateText::dayComponents(now.addDays(-c.days), now, zone), c.expected);
    }
    // Earlier today and late yesterday differ by one day whatever the hours.
    EXPECT_EQ(DateText::dayComponents(QDateTime(QDate(2026, 12, 21), QTime(0, 5), zone), now, zone), (D{D::day, 0}));
    // Only 9 hours and 5 minutes before now, but across midnight.
    EXPECT_EQ(DateText::dayComponents(QDateTime(QDate(2026, 12, 20), QTime(23, 55), zone), now, zone),
              (D{D::day, -1}));
    // The calendar's zone decides where a day starts: 23:30 UTC is already tomorrow in Berlin.
    const QDateTime lateUtc(QDate(2026, 12, 20), QTime(23, 30), QTimeZone::utc());
    // In Berlin the moment is 00:30 on the 21st, the same day as now. In UTC it is still the 20th
    // while now is 08:00 on the 21st, so one day lies between.
    EXPECT_EQ(DateText::dayComponents(lateUtc, now, zone), (D{D::day, 0}));
    EXPECT_EQ(DateText::dayComponents(lateUtc, now, QTimeZone::utc()), (D{D::day, -1}));
}

TEST(ToolRowDay, EnglishWordsFromTheRelativeFormatter)
{
    // This test doesn't use the fixture, so it has to set the locale its English words need.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now(QDate(2026, 12, 21), QTime(12, 0));
    struct Case {
        int days;
        const char *text;
    };
    // A single unit has words of its own, such as "yesterday" or "last week", and larger amounts
    // are written with their number.
    const Case cases[] = {
        {0, "today"}, {1, "yesterday"}, {3, "3 days ago"}, {7, "last week"}, {30, "last month"}, {730, "2 years ago"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(DateText::relativeDay(now.addDays(-c.days), now), c.text);
    }
}

TEST(PillButtonStyle, CapsuleIsTwentyFourHighAndPaddedTwelve)
{
    QPushButton button("Update");
    PillButtonStyle::apply(&button);
    // Measured after apply(), because the style makes the font semi-bold and so changes the width
    // of the text.
    const int text = QFontMetrics(button.font()).horizontalAdvance("Update");
    EXPECT_EQ(button.sizeHint().height(), PillButtonStyle::height);
    EXPECT_GE(button.sizeHint().width(), text + 2 * PillButtonStyle::padding);
    // A few pixels of slack for rounding, so the capsule may not grow much beyond text and
    // padding.
    EXPECT_LE(button.sizeHint().width(), text + 2 * PillButtonStyle::padding + 4);
    EXPECT_EQ(button.font().weight(), QFont::DemiBold);

    // The capsule darkens while pressed.
    button.resize(button.sizeHint());
    // Samples the left padding at half the height, where the fill shows and no text is drawn.
    // setDown() gives the pressed look without a click, so nothing is triggered.
    auto fill = [&button](bool down) {
        button.setDown(down);
        const QImage image = button.grab().toImage();
        return image.pixelColor(4, image.height() / 2);
    };
    const QColor resting = fill(false), pressed = fill(true);
    EXPECT_NE(resting, pressed);
    // Being different isn't enough: a capsule that turned lighter would pass the check above.
    EXPECT_LT(pressed.lightness(), resting.lightness());
}

// Outside the tests a row copies to the system clipboard, replacing what it held.
TEST(RowEffects, TheStandardCopyWritesTheClipboard)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText("held before");
    // ToolRowTest replaces this effect with a list, so the real one is exercised here.
    RowEffects::standard().copy("npm install -g prettier");
    EXPECT_EQ(clipboard->text(), "npm install -g prettier");
}

} // namespace
