/*
 * Takes the pictures of the settings window: each page in light colors, with changes that cannot
 * be written, in a dark palette, and some with a larger font. Each picture goes through save(),
 * which makes a new rig, lets prepare() fill it for one page, builds the view, applies an optional
 * edit and grabs the result. Nothing is carried from one picture to the next except the
 * application's palette and font, which have to be set before save() is called and put back
 * afterwards.
 */
#include "Shots.h"

#include "app/SettingsRig.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPalette>
#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <optional>

namespace {

QPalette darkPalette()
{
    const std::pair<QPalette::ColorRole, QColor> colors[] = {
        {QPalette::Window, QColor(40, 40, 42)},        {QPalette::WindowText, QColor(235, 235, 235)},
        {QPalette::Base, QColor(30, 30, 32)},          {QPalette::AlternateBase, QColor(50, 50, 52)},
        {QPalette::Text, QColor(235, 235, 235)},       {QPalette::Button, QColor(58, 58, 60)},
        {QPalette::ButtonText, QColor(235, 235, 235)}, {QPalette::Highlight, QColor(10, 132, 255)},
        {QPalette::HighlightedText, Qt::white},        {QPalette::Link, QColor(64, 156, 255)},
        {QPalette::PlaceholderText, QColor(150, 150, 150)}, {QPalette::Light, QColor(80, 80, 82)},
        {QPalette::Midlight, QColor(66, 66, 68)},      {QPalette::Mid, QColor(50, 50, 52)},
        {QPalette::Dark, QColor(25, 25, 26)},          {QPalette::Shadow, Qt::black},
    };
    QPalette dark;
    // Sets the color for every state of a widget, disabled included, which is why the grey for
    // disabled texts has to come after this loop.
    for (const auto &[role, color] : colors)
        dark.setColor(role, color);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    return dark;
}

// Each picture's models, set up as a person would have them.
void prepare(SettingsRig &rig, SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        // Opening at login and the command link, both installed.
        rig.home.mkdir("opt/bin");
        rig.home.link("opt/bin/vantik", rig.executable());
        rig.home.write(".config/autostart/app.vantik.Vantik.desktop",
                       "[Desktop Entry]\nExec=" + rig.executable().toUtf8() + " --launched-at-login\n");
        break;
    case SettingsTab::updates:
        rig.defaults.setData("autoUpdateSchedule",
                             Schedule{.frequency = Schedule::Frequency::weekly, .hour = 9, .minute = 30, .weekday = 2}
                                 .toJson());
        rig.defaults.setData("autoUpdateLastRun",
                             AutoUpdate::Outcome::toJson(AutoUpdate::Outcome{
                                 QDateTime::currentDateTimeUtc().addDays(-3), 4, 1}));
        rig.defaults.setBoolean("notifyUpdated", true);
        break;
    case SettingsTab::favorites: {
        rig.defaults.setBoolean("favoritesLinkEnabled", true);
        rig.defaults.setString("favoritesLinkUsername", "ada");
        // The list and the user match the rest of the setup: "npm=typescript" is the tool marked
        // as favorite below, and "ada" is the user name stored above.
        const QJsonObject page{
            {"url", "https://vantik.app/favs/ada"}, {"list", "npm=typescript&user=ada"}, {"token", "t"}};
        rig.defaults.setData("favoritesLinkPage", QJsonDocument(page).toJson());
        break;
    }
    case SettingsTab::sources:
        rig.defaults.setStringArray("hiddenSources", {"pnpm"});
        break;
    case SettingsTab::about:
        rig.feed = "2.0.0";
        break;
    }
    // One tool for each of five sources, whatever the page. The favorites page depends on the npm
    // entry, because it takes the first tool of that source without checking for an empty list.
    rig.listed[Source::homebrew] = {SettingsRig::tool(Source::homebrew, "gh")};
    rig.listed[Source::npm] = {SettingsRig::tool(Source::npm, "typescript")};
    rig.listed[Source::pnpm] = {SettingsRig::tool(Source::pnpm, "vercel")};
    rig.listed[Source::cargo] = {SettingsRig::tool(Source::cargo, "ripgrep")};
    rig.listed[Source::standalone] = {SettingsRig::tool(Source::standalone, "jq")};
    rig.makeModels();
    rig.refresh();
    // Has to follow the refresh, since the tool is taken from the store's own list.
    if (tab == SettingsTab::favorites)
        rig.store->setFavorite(true, rig.store->toolsBySource().value(Source::npm).first());
    if (tab == SettingsTab::about)
        rig.checkFeed();
}

// With an edit, the configuration folder is read-only while it is made, so
// the page shows a change that cannot be written.
void save(const QDir &folder, const QString &name, SettingsTab tab, const std::function<void(QWidget *)> &edit = {})
{
    // A new rig for each picture, so an edit or a stored setting cannot reach the next one.
    SettingsRig rig;
    prepare(rig, tab);
    rig.tab.setCurrent(tab);
    SettingsView &view = rig.make();
    view.setWindowTitle(QStringLiteral("Vantik Settings"));
    view.show();
    // Declared after the rig, so it is destroyed first and the mount is gone before the rig is
    // cleaned up.
    std::optional<::Test::UnwritableFolder> unwritable;
    if (edit) {
        // Done only now, when the settings are written and the view is built: from here on the
        // folder's earlier content is hidden or replaced, and new writes fail.
        unwritable.emplace(rig.home.at(".config"));
        edit(rig.page(tab));
    }
    QEventLoop settle;
    // Runs the event loop for 150 ms, so that queued updates and painting are done before the
    // grab.
    QTimer::singleShot(150, &settle, &QEventLoop::quit);
    settle.exec();
    view.grab().save(folder.filePath(name));
}

// Clicks as a person would, so the handlers for clicked run too, which setChecked() would not
// trigger. A title that is not found does nothing, and the picture then shows the page unchanged.
void click(QWidget *page, const QString &title)
{
    if (auto *toggle = SettingsRig::find<QCheckBox>(page, title))
        toggle->click();
}

// Changes that cannot be written: each says why where it was made.
void unsaved(const QDir &folder)
{
    save(folder, QStringLiteral("settings-general-unsaved.png"), SettingsTab::general, [](QWidget *page) {
        // The entry is out of sight under the mount: off, then on again.
        if (auto *open = SettingsRig::find<QCheckBox>(page, "Open at login")) {
            // The box may be on or off at this point. Switching it off first means that the last
            // click always tries to switch it on.
            if (open->isChecked())
                open->click();
            open->click();
        }
        click(page, "Keep Vantik up to date");
    });
    save(folder, QStringLiteral("settings-updates-unsaved.png"), SettingsTab::updates, [](QWidget *page) {
        if (auto *frequency = SettingsRig::find<QComboBox>(page, "Update everything automatically")) {
            const int monthly = frequency->findText("Every month");
            frequency->setCurrentIndex(monthly);
            // setCurrentIndex() does not emit activated, which Qt keeps for a choice made by the
            // user, so the signal is sent by hand.
            emit frequency->activated(monthly);
        }
        click(page, "When a CLI is updated");
    });
    save(folder, QStringLiteral("settings-sources-unsaved.png"), SettingsTab::sources,
         [](QWidget *page) { click(page, "npm"); });
    save(folder, QStringLiteral("settings-favorites-unsaved.png"), SettingsTab::favorites,
         [](QWidget *page) { click(page, "Public link to your favorites"); });
}

// The constructor of this global hands over the function at program start; the pictures are taken
// when it is called.
Shots::Register shots("settings", [](const QDir &folder) {
    const struct {
        const char *name;
        SettingsTab tab;
    } pages[] = {
        {"settings-general.png", SettingsTab::general},   {"settings-updates.png", SettingsTab::updates},
        {"settings-favorites.png", SettingsTab::favorites}, {"settings-sources.png", SettingsTab::sources},
        {"settings-about.png", SettingsTab::about},
    };
    for (const auto &page : pages)
        save(folder, QString::fromLatin1(page.name), page.tab);
    unsaved(folder);

    const QPalette light = QApplication::palette();
    // The views are built inside save(), so each of the five below starts with the dark colors.
    QApplication::setPalette(darkPalette());
    save(folder, QStringLiteral("settings-updates-dark.png"), SettingsTab::updates);
    save(folder, QStringLiteral("settings-favorites-dark.png"), SettingsTab::favorites);
    save(folder, QStringLiteral("settings-general-dark.png"), SettingsTab::general);
    save(folder, QStringLiteral("settings-sources-dark.png"), SettingsTab::sources);
    save(folder, QStringLiteral("settings-about-dark.png"), SettingsTab::about);
    QApplication::setPalette(light);

    // A larger font, as a desktop's font settings give it.
    const QFont font = QApplication::font();
    QFont large = font;
    // Half as large again, so 10 points become 15, to show how the pages cope with wider and
    // taller texts.
    large.setPointSizeF(font.pointSizeF() * 1.5);
    QApplication::setFont(large);
    save(folder, QStringLiteral("settings-general-large.png"), SettingsTab::general);
    save(folder, QStringLiteral("settings-updates-large.png"), SettingsTab::updates);
    QApplication::setFont(font);
});

} // namespace
