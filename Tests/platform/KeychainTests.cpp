/*
 * Runs a secret store against the Secret Service of the session bus, and skips when no such
 * service is running. The operations are coroutines, so each test puts its steps into one task and
 * runs that to its end before checking what was seen. Accounts have random names, which keeps the
 * tests apart from each other and from secrets already stored.
 */
#include "platform/Keychain.h"

#include "support/Support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QUuid>

#include <gtest/gtest.h>

namespace {

// Why the user's keychain cannot be used here, empty when it can.
QString missingSecretService()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return "no D-Bus session bus";
    // Asks for a service that is running now; one that could be started on demand but has not been
    // yet counts as missing.
    if (!bus.interface() || !bus.interface()->isServiceRegistered("org.freedesktop.secrets"))
        return "no Secret Service runs on the session bus";
    return {};
}

// The pointers are taken by value so that the coroutine keeps both items alive while it is
// suspended. Both stand for the same service and account, and the list records what each read
// gave.
QCoro::Task<QStringList> roundTrip(std::shared_ptr<Keychain> item, std::shared_ptr<Keychain> sameItem)
{
    QStringList seen;
    const auto show = [](const std::optional<QString> &value) { return value.value_or("<none>"); };
    seen.append(show(co_await item->read()));
    // Named values only: g++ 12 mishandles temporaries held across a co_await.
    const QString first = "first", second = "zwöte £";
    co_await item->write(first);
    seen.append(show(co_await item->read()));
    co_await item->write(second);
    // Reading through the other object shows that the second write replaced the first in the
    // service, not just in the object that wrote it.
    seen.append(show(co_await sameItem->read()));
    co_await sameItem->remove();
    seen.append(show(co_await item->read()));
    // Removing an absent secret must succeed quietly; an exception here would end the task before
    // it returns the list.
    co_await item->remove(); // gone already
    co_return seen;
}

TEST(Keychain, StoresReadsAndRemovesOneSecretInTheSecretService)
{
    if (const QString why = missingSecretService(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString() << "; run under dbus-run-session with gnome-keyring-daemon";
    const QString service = "app.vantik.Vantik.tests";
    const QString account = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QStringList seen = ::Test::run(roundTrip(Keychain::item(service, account), Keychain::item(service, account)));
    EXPECT_EQ(seen, (QStringList{"<none>", "first", "zwöte £", "<none>"}));
}

TEST(Keychain, ItemsOfOtherAccountsAreSeparate)
{
    if (const QString why = missingSecretService(); !why.isEmpty())
        GTEST_SKIP() << why.toStdString() << "; run under dbus-run-session with gnome-keyring-daemon";
    const QString service = "app.vantik.Vantik.tests";
    auto one = Keychain::item(service, QUuid::createUuid().toString());
    auto other = Keychain::item(service, QUuid::createUuid().toString());
    // The items are passed as parameters and not captured: a coroutine copies its parameters into
    // its own frame, whereas captures stay in the lambda object.
    const auto scenario = [](std::shared_ptr<Keychain> one, std::shared_ptr<Keychain> other) -> QCoro::Task<std::optional<QString>> {
        const QString secret = "mine";
        co_await one->write(secret);
        auto seen = co_await other->read();
        co_await one->remove();
        co_return seen;
    };
    EXPECT_EQ(::Test::run(scenario(one, other)), std::nullopt);
}

} // namespace
