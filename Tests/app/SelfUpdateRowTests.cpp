/*
 * Runs a SelfUpdateRow against a real SelfUpdate whose fetching, preparing and relaunching are
 * lambdas that the test steers. Each test builds a rig, calls make() and then announce(), which
 * needs the object make() creates. It then changes the rig's fields, lets the event loop turn with
 * spin(), and compares what the row displays with the state of the update. The lambdas read the
 * rig's fields when they run, so a later change to a field steers the next step.
 */
#include "app/SelfUpdateRow.h"

#include "platform/Defaults.h"
#include "platform/Error.h"
#include "store/SelfUpdate.h"
#include "store/Store.h"
#include "support/Support.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A self-update whose feed names 2.0.0 and whose preparation and quiet
// moment wait for the test.
struct SelfUpdateRig {
    ::Test::TempHome home;
    Defaults defaults{home.at("defaults.ini")};
    std::shared_ptr<Completion> prepared = std::make_shared<Completion>();
    bool busy = true;
    std::optional<QString> prepareFailure;
    int relaunches = 0;
    QString feed = "2.0.0";
    // Declared last, so it is destroyed first, while the fields its lambdas reach through this
    // still exist. For the same reason a rig must stay where it is once make() has run.
    std::unique_ptr<SelfUpdate> update;

    SelfUpdate &make()
    {
        SelfUpdate::Effects selfUpdateEffects;
        selfUpdateEffects.fetch = [this]() -> QCoro::Task<AppInstaller::Release> {
            co_return AppInstaller::Release{feed, "14.0.0"};
        };
        selfUpdateEffects.prepare = [this](QString) -> QCoro::Task<QString> {
            // The local copy keeps the Completion alive for as long as this coroutine is suspended
            // on it.
            auto gate = prepared;
            co_await gate->wait();
            // Read only after the gate opens, so a test may set the failure at any point before
            // finish().
            if (prepareFailure)
                throw ShellError(*prepareFailure);
            co_return home.at("copy/Vantik.app");
        };
        selfUpdateEffects.relaunch = [this](QString) -> QCoro::Task<> {
            ++relaunches;
            co_return;
        };
        selfUpdateEffects.discard = [](QString) {};
        selfUpdateEffects.hasOpenWindow = [] { return true; };
        selfUpdateEffects.networkAvailable = [] { return true; };
        update = std::make_unique<SelfUpdate>("1.0.0", "14.5.0", true, defaults, [this] { return busy; }, 5ms,
                                              selfUpdateEffects);
        // Keeps announce() from going on to install by itself; a test starts the installation when
        // it wants to.
        update->setAutomatic(false);
        return *update;
    }

    void announce() { ::Test::run(update->check()); }
};

// Ten rounds wait at least 20 ms in total, several times the 5ms given to SelfUpdate.
void spin(int times = 10)
{
    for (int i = 0; i < times; ++i) {
        QApplication::processEvents();
        QTest::qWait(2);
    }
}

// A snapshot of the row, so that one comparison checks five flags together.
struct Shown {
    bool row, button, progress, waiting, failure;
    bool operator==(const Shown &) const = default;
};

void PrintTo(const Shown &s, std::ostream *out)
{
    *out << "row " << s.row << " button " << s.button << " progress " << s.progress << " waiting " << s.waiting
         << " failure " << s.failure;
}

Shown shown(SelfUpdateRow &row)
{
    // isVisibleTo() ignores whether the row itself is on screen, and a child that was not found
    // counts as not visible.
    auto visible = [&row](QWidget *widget) { return widget && widget->isVisibleTo(&row); };
    QLabel *failure = nullptr;
    QLabel *waiting = nullptr;
    // Labels are told apart by text, hidden ones included. Any text that is neither the waiting
    // sentence nor the headline counts as the failure, so a new label in the row would be taken
    // for one.
    for (QLabel *label : row.findChildren<QLabel *>()) {
        if (label->text() == "Restarts when the current command finishes")
            waiting = label;
        else if (!label->text().contains("is available") && !label->text().isEmpty())
            failure = label;
    }
    return {row.isVisible(), visible(row.findChild<QPushButton *>()), visible(row.findChild<QProgressBar *>()),
            visible(waiting), visible(failure)};
}

TEST(SelfUpdateRow, TakesNoSpaceWithoutAnAvailableUpdateEvenAfterAFailure)
{
    SelfUpdateRig rig;
    SelfUpdate &update = rig.make();
    // A failed installation, then the feed no longer names a newer version.
    rig.announce();
    rig.prepareFailure = "The download isn’t signed.";
    // The gate opens before install() runs, because prepare would otherwise wait on it with
    // nothing left to open it.
    rig.prepared->finish();
    ::Test::run(update.install());
    rig.feed = "1.0.0";
    rig.announce();
    ASSERT_FALSE(update.available());
    ASSERT_TRUE(update.failure());
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    // A fixed spacing gives the last check a known number. If above ends at bottom() 19, below
    // starts at 26, and 26 - 19 - 1 = 6; the 1 is there because bottom() is the last row of pixels
    // inside the label.
    column->setSpacing(6);
    auto *above = new QLabel("above");
    column->addWidget(above);
    auto *row = new SelfUpdateRow(update);
    column->addWidget(row);
    auto *below = new QLabel("below");
    column->addWidget(below);
    host.show();
    spin();
    EXPECT_FALSE(row->isVisible());
    // The labels lie one spacing apart: the row adds neither height nor spacing.
    EXPECT_EQ(below->geometry().top() - above->geometry().bottom() - 1, 6);
}

TEST(SelfUpdateRow, MadeWithoutParentItNeverShowsAsAWindowOfItsOwn)
{
    SelfUpdateRig rig;
    SelfUpdate &update = rig.make();
    rig.announce();
    SelfUpdateRow row(update);
    spin();
    EXPECT_FALSE(row.isVisible());
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    column->addWidget(&row);
    host.show();
    spin();
    EXPECT_TRUE(row.isVisible());
    column->removeWidget(&row);
    // removeWidget() leaves host as the parent. host is destroyed before row and would delete it
    // as a child, although row lives on the stack.
    row.setParent(nullptr);
}

TEST(SelfUpdateRow, FollowsTheInstallationThroughItsStates)
{
    SelfUpdateRig rig;
    SelfUpdate &update = rig.make();
    rig.announce();
    QWidget host;
    auto *row = new SelfUpdateRow(update, &host);
    new QVBoxLayout(&host);
    host.layout()->addWidget(row);
    host.show();
    spin();
    EXPECT_EQ(row->findChild<QLabel *>()->text(), "Vantik 2.0.0 is available");
    EXPECT_EQ(shown(*row), (Shown{true, true, false, false, false}));

    // An automatic installation waiting for a quiet moment still offers the button.
    update.setAutomatic(true); // starts the installation
    spin();
    // The preparation is held at the closed gate, so this state lasts until finish().
    EXPECT_EQ(shown(*row), (Shown{true, false, true, false, false}));
    EXPECT_EQ(row->findChild<QProgressBar *>()->accessibleName(), "Updating Vantik");
    // busy is still true, so the prepared update stops at waiting instead of relaunching.
    rig.prepared->finish();
    spin();
    ASSERT_EQ(update.phase(), SelfUpdate::Phase::waiting);
    EXPECT_FALSE(update.isRequested());
    EXPECT_EQ(shown(*row), (Shown{true, true, false, false, false}));

    // Pressing it asks for the update: the row waits for the current command.
    QTest::mouseClick(row->findChild<QPushButton *>(), Qt::LeftButton);
    spin();
    EXPECT_TRUE(update.isRequested());
    EXPECT_EQ(shown(*row), (Shown{true, false, false, true, false}));
    rig.busy = false;
    // The relaunch lambda returns instead of ending the process, so the longer spin would also
    // reveal a second relaunch.
    spin(20);
    EXPECT_EQ(rig.relaunches, 1);
}

TEST(SelfUpdateRow, AFailedInstallationShowsItsMessageAndOffersTheButtonAgain)
{
    SelfUpdateRig rig;
    SelfUpdate &update = rig.make();
    rig.announce();
    QWidget host;
    new QVBoxLayout(&host);
    auto *row = new SelfUpdateRow(update, &host);
    host.layout()->addWidget(row);
    host.show();
    rig.prepareFailure = "The download isn’t signed.";
    rig.prepared->finish();
    QTest::mouseClick(row->findChild<QPushButton *>(), Qt::LeftButton);
    spin(20);
    ASSERT_EQ(update.failure(), "The download isn’t signed.");
    EXPECT_EQ(shown(*row), (Shown{true, true, false, false, true}));
    bool found = false;
    for (QLabel *label : row->findChildren<QLabel *>())
        found |= label->text() == "The download isn’t signed." && label->palette().color(QPalette::WindowText).red() > 150;
    EXPECT_TRUE(found) << "the failure is written in red";
}

} // namespace
