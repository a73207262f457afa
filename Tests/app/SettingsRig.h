/*
 * Builds a SettingsView on a real Store, AutoUpdate, SelfUpdate and Notifier whose effects are
 * lambdas that read or record into the rig's own fields. A test sets the fields, calls make(),
 * which makes the models first and then the view, and reads the pages back with texts() and
 * find(). Feed, permission, gates and administrator failure are read at the moment a model asks,
 * so a test may change them between steps. Version, self-update support, earlier defaults and the
 * notification program are taken while the models or the view are made, so they must be set
 * before.
 */
#pragma once

// Real models on temporary defaults, with fake managers, feed and
// permission answers, for the settings window's tests and pictures.

#include "app/SelectedTab.h"
#include "app/settings/SettingsView.h"
#include "platform/Defaults.h"
#include "platform/Error.h"
#include "store/AutoUpdate.h"
#include "store/Notifier.h"
#include "store/SelfUpdate.h"
#include "store/Store.h"

#include "support/Printing.h"
#include "support/StoreRig.h"
#include "support/Support.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <memory>

// The order of the members matters. storeRig comes first because the references below bind to its
// members, and destruction runs bottom up, so the view goes before the tab and the models it was
// made with. The lambdas capture this, so the rig has to stay at its address once the models
// exist.
struct SettingsRig {
    // The store on a fake inventory, and the home and defaults every model
    // here shares.
    ::Test::StoreRig storeRig;
    ::Test::TempHome &home = storeRig.home;
    Defaults &defaults = storeRig.defaults;
    // What the fake managers list, per source.
    QHash<Source, QList<Tool>> &listed = storeRig.listed;
    // Holds every listing until finished.
    std::shared_ptr<Completion> &listGate = storeRig.listGate;
    // The notification permission's answer.
    bool grant = true;
    bool selfUpdateSupported = true;
    // The update feed's version; none: the feed fails.
    std::optional<QString> feed;
    // Holds every update-all run until finished.
    std::shared_ptr<Completion> updateAllGate;
    // The administrator runner: held by the gate, then refused when a
    // failure is set, else run with the shell.
    std::shared_ptr<Completion> adminGate;
    // Looked at on each run, so a test can refuse one press and let the next through.
    std::optional<QString> adminFailure;
    // Filled before the gate and the failure are looked at, so held and refused commands count
    // too.
    QStringList adminCommands;
    std::optional<QStringList> notificationSettings = QStringList{"/usr/bin/gnome-control-center", "notifications"};
    QList<QUrl> opened;
    QList<QStringList> started;
    // Goes to both SelfUpdate and the view's effects, so the version compared and the version
    // shown agree.
    QString version = "1.4.2";

    std::unique_ptr<Store> &store = storeRig.store;
    std::unique_ptr<AutoUpdate> autoUpdate;
    std::unique_ptr<SelfUpdate> selfUpdate;
    std::unique_ptr<Notifier> notifier;
    // Owned here and not by the view, so a test can choose the tab before the view exists.
    SelectedTab tab;
    std::unique_ptr<SettingsView> view;

    QString autostartEntry() const { return home.at(".config/autostart/app.vantik.Vantik.desktop"); }
    QString executable() const { return home.at("Applications/Vantik.app/Contents/MacOS/Vantik"); }
    // The command link's folders; neither exists until a test makes one.
    QStringList commandFolders() const { return {home.at("opt/bin"), home.at("usr/local/bin")}; }

    static Tool tool(Source source, const QString &name)
    {
        // Only the source field follows the argument: a standalone "jq" still carries the npm
        // registry and "npm update jq".
        return Tool{.source = source,
                    .name = name,
                    .version = "1.0",
                    .registry = Registry(Registry::npm, name),
                    .update = QStringList{"npm", "update", name},
                    .removal = Removal::command({"npm", "uninstall", name})};
    }

    // The models, made once; set defaults and fakes before.
    void makeModels()
    {
        // The store marks that the models exist. A test may call this early to reach them, and
        // make() then keeps the same ones.
        if (store)
            return;
        storeRig.make();
        autoUpdate = std::make_unique<AutoUpdate>(
            defaults,
            [this]() -> QCoro::Task<AutoUpdate::Outcome> {
                // The coroutine reaches this through the lambda object, so the lambda has to
                // outlive a held run.
                if (updateAllGate)
                    co_await updateAllGate->wait();
                co_return AutoUpdate::Outcome{QDateTime::currentDateTimeUtc(), 2, 1};
            },
            AutoUpdate::Effects{.networkAvailable = [] { return true; }});
        SelfUpdate::Effects selfUpdateEffects;
        selfUpdateEffects.fetch = [this]() -> QCoro::Task<AppInstaller::Release> {
            // Thrown inside the coroutine, so the failure reaches whoever awaits the fetch.
            if (!feed)
                throw URLError(URLError::badServerResponse);
            co_return AppInstaller::Release{*feed, "1.0"};
        };
        selfUpdateEffects.prepare = [](QString) -> QCoro::Task<QString> {
            // Keeps a preparation in progress for longer than a test lasts, so the empty path
            // below is not reached.
            co_await QCoro::sleepFor(std::chrono::hours(1));
            co_return QString();
        };
        selfUpdateEffects.relaunch = [](QString) -> QCoro::Task<> { co_return; };
        selfUpdateEffects.discard = [](QString) {};
        selfUpdateEffects.hasOpenWindow = [] { return false; };
        selfUpdateEffects.networkAvailable = [] { return true; };
        // Written only when absent, so a value the test stored beforehand survives.
        if (!defaults.contains("selfUpdateAutomatic"))
            defaults.setBoolean("selfUpdateAutomatic", false);
        selfUpdate = std::make_unique<SelfUpdate>(
            version, "14.5.0", selfUpdateSupported, defaults, [] { return false; }, std::chrono::milliseconds(10),
            selfUpdateEffects);
        Notifier::Effects notifierEffects;
        notifierEffects.authorize = [this]() -> QCoro::Task<bool> { co_return grant; };
        notifierEffects.post = [](const QString &, const QString &) {};
        notifier = std::make_unique<Notifier>(defaults, notifierEffects);
    }

    // The login entry and the command link both point into the temporary home, which keeps the
    // real desktop's files out of the tests.
    SettingsEffects settingsEffects()
    {
        SettingsEffects effects;
        effects.openUrl = [this](const QUrl &url) { opened.append(url); };
        effects.start = [this](const QStringList &command) { started.append(command); };
        effects.notificationSettings = notificationSettings;
        effects.loginItem = LoginItem(autostartEntry(), executable());
        effects.terminalLink.folders = commandFolders();
        effects.terminalLink.executable = executable();
        effects.terminalLink.runAsAdmin = [this](QString command) { return runAsAdmin(std::move(command)); };
        effects.version = version;
        return effects;
    }

    // The command is taken by value so that it lives in the coroutine while the gate holds it.
    QCoro::Task<> runAsAdmin(QString command)
    {
        adminCommands.append(command);
        if (adminGate)
            co_await adminGate->wait();
        // Checked after the gate, so a failure set or cleared during the wait still counts.
        if (adminFailure)
            throw ShellError(*adminFailure);
        // The whole command is one argument to sh, which does the splitting and unquoting.
        const QStringList arguments{"/bin/sh", "-c", command};
        const ShellResult result = co_await Shell::run(arguments, 30);
        if (result.status != 0)
            throw ShellError(result.failureText());
    }

    SettingsView &make()
    {
        // A second call puts a new view on the same models; the old view is destroyed only after
        // the new one is built.
        makeModels();
        view = std::make_unique<SettingsView>(*store, *autoUpdate, *selfUpdate, *notifier, tab, settingsEffects());
        return *view;
    }

    void refresh() { ::Test::run(store->refresh()); }
    void checkFeed() { ::Test::run(selfUpdate->check()); }

    // Handling one event can post others, such as a layout request after a text change, hence
    // several rounds. It does not wait for time to pass, so a child process needs a loop with
    // QTest::qWait instead.
    static void spin()
    {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    QWidget *page(SettingsTab which) const { return view->page(which); }

    // The texts a person sees on a page, in order: labels and buttons.
    static QStringList texts(QWidget *root)
    {
        // The order is that of the object tree, not of positions on screen.
        QStringList seen;
        for (QWidget *widget : root->findChildren<QWidget *>()) {
            // Asks whether the widget would show if the root did, so this also works on a page
            // that is not on screen.
            if (!widget->isVisibleTo(root))
                continue;
            if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty())
                seen.append(label->text());
            else if (auto *button = qobject_cast<QAbstractButton *>(widget); button && !button->text().isEmpty())
                seen.append(button->text());
        }
        return seen;
    }

    // The one widget of the type with the text (or accessible name) on the page.
    template <typename T>
    static T *find(QWidget *root, const QString &text)
    {
        // Stays null when nothing matches. Hidden widgets are searched too, unlike in texts().
        T *found = nullptr;
        for (T *widget : root->findChildren<T *>()) {
            QString shown = widget->accessibleName();
            // A button goes by its text and falls back to the accessible name when it has none; a
            // label goes by its text alone; other types go by the accessible name.
            if constexpr (std::is_base_of_v<QAbstractButton, T>)
                shown = widget->text().isEmpty() ? shown : widget->text();
            if constexpr (std::is_base_of_v<QLabel, T>)
                shown = widget->text();
            if (shown == text) {
                // A second match fails the test without stopping it, and the later widget is
                // returned.
                EXPECT_EQ(found, nullptr) << "two widgets read " << text.toStdString();
                found = widget;
            }
        }
        return found;
    }
};
