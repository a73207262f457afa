#pragma once

// Header only: for the executables that link the store (views, their
// pictures and benchmarks); the support library itself does not.

#include "platform/BuildSettings.h"
#include "platform/Defaults.h"
#include "platform/Error.h"
#include "platform/Keychain.h"
#include "store/Store.h"
#include "support/Support.h"

#include <QUuid>

#include <QCoroTimer>

#include <chrono>
#include <memory>

namespace Test {

// A real store on a fake inventory: each source lists what `listed` holds
// (or fails with its `failing` text), lookups answer from `latest`, and
// update and removal commands are recorded and answered by `runner`. Gates
// hold listings or commands back until a test opens them.
struct StoreRig {
    TempHome home;
    Defaults defaults{home.at(".config/vantik-defaults.ini")};
    QHash<Source, QList<Tool>> listed;
    QHash<Source, QString> failing;
    QHash<QString, QString> latest;
    std::shared_ptr<Completion> listGate;
    std::shared_ptr<Completion> runGate;
    std::function<ShellResult(const QStringList &)> runner = [](const QStringList &) { return ShellResult{}; };
    std::function<void(const QString &)> trash = [](const QString &) {};
    // What the favorites link puts on the pasteboard.
    QStringList copied;
    QList<QStringList> commands;
    QDateTime clock = QDateTime::currentDateTime();
    std::unique_ptr<Store> store;

    Store &make()
    {
        Store::Effects effects;
        effects.list = [this](Source source) -> QCoro::Task<QList<Tool>> {
            if (auto gate = listGate)
                co_await gate->wait();
            if (failing.contains(source))
                throw ShellError(failing.value(source));
            co_return listed.value(source);
        };
        effects.updates = [this](QList<Tool> tools) -> QCoro::Task<Inventory::Updates> {
            Inventory::Updates updates;
            for (const Tool &tool : tools) {
                if (latest.contains(tool.id()))
                    updates.latest.insert(tool.id(), latest.value(tool.id()));
            }
            co_return updates;
        };
        effects.run = [this](QStringList arguments, double) -> QCoro::Task<ShellResult> {
            commands.append(arguments);
            if (auto gate = runGate)
                co_await gate->wait();
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            co_return runner(arguments);
        };
        effects.trash = [this](const QString &path) { trash(path); };
        effects.now = [this] { return clock; };
        effects.favoritesLink.copy = [this](const QString &text) { copied.append(text); };
        // A keychain item of this rig's own: tests running side by side on
        // one Secret Service would otherwise share the production item.
        effects.favoritesLink.keychain =
            Keychain::item(BuildSettings::bundleIdentifier() + ".tests." + QUuid::createUuid().toString(QUuid::WithoutBraces),
                           QStringLiteral("favoritesLinkToken"));
        effects.lockPath = home.at(".cache/test/working.lock");
        store = std::make_unique<Store>(defaults, effects);
        return *store;
    }

    // Lists one tool: the source's tools in the order added.
    Tool &add(Tool tool)
    {
        QList<Tool> &tools = listed[tool.source];
        tools.append(std::move(tool));
        return tools.last();
    }

    // A refresh to its end.
    void refresh() { Test::run(store->refresh()); }
};

// A tool with an update command and a removal command; outdated when
// `newest` is given (the rig's lookups answer it).
inline Tool tool(Source source, QString name, QString summary = {}, std::optional<QString> version = "1.0")
{
    QString id = name;
    return Tool{.source = source,
                .name = std::move(name),
                .summary = std::move(summary),
                .version = std::move(version),
                .update = QStringList{"updater", id},
                .removal = Removal::command({"remover", id})};
}

} // namespace Test
