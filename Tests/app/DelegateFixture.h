#pragma once

#include "app/AppDelegate.h"
#include "platform/Defaults.h"
#include "store/Store.h"

#include "support/Support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// A delegate on a temporary defaults file whose store lists fake managers:
// npm always lists one outdated tool, Cargo's first listing waits for a gate
// when one is set, and update commands wait for their own gate.
class DelegateTest : public ::testing::Test {
protected:
    static Tool outdatedTool()
    {
        return Tool{.source = Source::npm,
                    .name = "typescript",
                    .version = "5.0.0",
                    .registry = Registry(Registry::npm, "typescript"),
                    .update = QStringList{"npm", "install", "-g", "typescript@latest"},
                    .removal = Removal::command({"npm", "uninstall", "-g", "typescript"})};
    }

    ::Test::TempHome home;
    Defaults defaults{home.at("defaults.ini")};
    QStringList events;
    QStringList posted;
    std::shared_ptr<Completion> cargoGate;
    std::shared_ptr<Completion> runGate;
    // Every gate handed out, opened at the end so no listing or update
    // waits forever.
    std::vector<std::shared_ptr<Completion>> gates;
    bool panelOpens = true;
    std::unique_ptr<AppDelegate> delegate;

    Store::Effects effects()
    {
        Store::Effects effects;
        effects.list = [this](Source source) -> QCoro::Task<QList<Tool>> {
            if (events.isEmpty() || events.last() != "refresh")
                events.append("refresh");
            if (source == Source::cargo && cargoGate) {
                auto gate = std::exchange(cargoGate, nullptr);
                gates.push_back(gate);
                co_await gate->wait();
            }
            co_return source == Source::npm ? QList<Tool>{outdatedTool()} : QList<Tool>{};
        };
        effects.updates = [](QList<Tool> tools) -> QCoro::Task<Inventory::Updates> {
            Inventory::Updates updates;
            for (const Tool &tool : tools)
                updates.latest.insert(tool.id(), "5.4.0");
            co_return updates;
        };
        effects.run = [this](QStringList, double) -> QCoro::Task<ShellResult> {
            if (auto gate = runGate) {
                gates.push_back(gate);
                co_await gate->wait();
            }
            co_return ShellResult{};
        };
        effects.trash = [](const QString &) {};
        effects.now = [] { return QDateTime::currentDateTimeUtc(); };
        effects.lockPath = home.at(".cache/test/working.lock");
        return effects;
    }

    AppDelegate::Effects delegateEffects()
    {
        AppDelegate::Effects made;
        made.defaults = &defaults;
        made.storeEffects = [this] { return effects(); };
        made.notifierEffects.authorize = []() -> QCoro::Task<bool> { co_return true; };
        made.notifierEffects.post = [this](const QString &title, const QString &) { posted.append(title); };
        made.autoUpdateEffects.networkAvailable = [this] {
            events.append("autoUpdate");
            return false;
        };
        made.selfUpdateEffects.networkAvailable = [this] {
            events.append("selfUpdate");
            return false;
        };
        made.isSupported = [] { return true; };
        // Short rounds, so that the loops notice the delegate is gone.
        made.refreshInterval = std::chrono::milliseconds(100);
        made.checkInterval = std::chrono::milliseconds(20);
        made.reminderInterval = std::chrono::milliseconds(20);
        // 10:00 UTC, after the reminder's 09:00.
        made.now = [] { return QDateTime(QDate(2026, 6, 1), QTime(10, 0), Qt::UTC); };
        made.calendar = [] { return QTimeZone::utc(); };
        made.isAtLogin = [] { return false; };
        made.openPanel = [this]() -> QCoro::Task<bool> {
            events.append("openPanel");
            co_return panelOpens;
        };
        made.quit = [this] { events.append("quit"); };
        return made;
    }

    AppDelegate &make()
    {
        delegate = std::make_unique<AppDelegate>(delegateEffects());
        delegate->openSettings = [this] { events.append("openSettings"); };
        return *delegate;
    }

    // Lets every started task end: opens the gates, waits for the store to
    // be idle, then gives the loops a round to see the delegate gone.
    void TearDown() override
    {
        for (auto &gate : gates) {
            if (!gate->isDone())
                gate->finish();
        }
        if (runGate && !runGate->isDone())
            runGate->finish();
        if (delegate)
            waitFor([this] { return delegate->store().loading() == 0 && delegate->store().activity().isEmpty(); });
        delegate.reset();
        spin(250);
    }

    // Runs the event loop until `done` or about two seconds have passed.
    static bool waitFor(const std::function<bool()> &done, int ms = 2000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < ms)
            ::Test::run(QCoro::sleepFor(std::chrono::milliseconds(5)));
        return done();
    }

    static void spin(int ms)
    {
        ::Test::run(QCoro::sleepFor(std::chrono::milliseconds(ms)));
    }
};
