// The panel with a realistic inventory: every tab, a search without match,
// actions in the queue and running, a failure, an open confirmation, the
// welcome banner and a problem line; once in a dark palette.

#include "Shots.h"

#include "app/Launch.h"
#include "app/panel/PanelView.h"
#include "app/panel/ToolList.h"
#include "app/panel/ToolRow.h"
#include "store/SelfUpdate.h"
#include "support/StoreRig.h"

#include <QApplication>
#include <QIcon>
#include <QPalette>
#include <QStyleFactory>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace {

// One tool as plain text. An empty string means the value is absent, and none may be null, since
// Scene reads the first character of version, latest and homepage to test for that.
struct Entry {
    Source source;
    const char *name;
    const char *summary;
    const char *version;
    const char *latest; // empty: up to date
    const char *homepage;
};

// The scenes pick tools from this table by name, so renaming "ripgrep", "bat", "typescript",
// "prettier" or "cocoapods" also means changing the code that looks for them.
const Entry inventory[] = {
    {Source::homebrew, "ripgrep", "Search tool like grep and The Silver Searcher", "14.1.0", "14.1.1", "https://github.com/BurntSushi/ripgrep"},
    {Source::homebrew, "fd", "Simple, fast and user-friendly alternative to find", "10.1.0", "", "https://github.com/sharkdp/fd"},
    {Source::homebrew, "jq", "Lightweight and flexible command-line JSON processor", "1.7.1", "", "https://jqlang.github.io/jq/"},
    {Source::homebrew, "bat", "Clone of cat(1) with syntax highlighting and Git integration", "0.24.0", "0.25.0", "https://github.com/sharkdp/bat"},
    {Source::homebrew, "wget", "Internet file retriever", "1.24.5", "", "https://www.gnu.org/software/wget/"},
    {Source::npm, "typescript", "TypeScript is a language for application scale JavaScript development", "5.4.5", "5.6.2", ""},
    {Source::npm, "prettier", "Prettier is an opinionated code formatter", "3.2.5", "3.3.3", ""},
    {Source::npm, "eslint", "An AST-based pattern checker for JavaScript.", "9.1.0", "", ""},
    {Source::npm, "vercel", "The command-line interface for Vercel", "34.1.7", "", ""},
    {Source::npm, "@angular/cli", "CLI tool for Angular", "17.3.6", "18.2.4", ""},
    {Source::cargo, "tokei", "Count your code, quickly.", "12.1.2", "", ""},
    {Source::cargo, "hyperfine", "A command-line benchmarking tool", "1.18.0", "1.19.0", ""},
    {Source::cargo, "zoxide", "A smarter cd command for your terminal", "0.9.4", "", ""},
    {Source::cargo, "cargo-edit", "Cargo commands for modifying a Cargo.toml file", "0.12.2", "0.13.0", ""},
    {Source::pipx, "httpie", "HTTPie: modern, user-friendly command-line HTTP client for the API era.", "3.2.2", "", ""},
    {Source::pipx, "black", "The uncompromising code formatter.", "24.4.2", "24.8.0", ""},
    {Source::pipx, "poetry", "Python dependency management and packaging made easy.", "1.8.3", "", ""},
    {Source::pipx, "yt-dlp", "A feature-rich command-line audio/video downloader", "2024.4.9", "2024.8.6", ""},
    {Source::go, "golangci-lint", "Fast linters runner for Go", "1.57.2", "", "https://golangci-lint.run"},
    {Source::go, "gopls", "The Go language server", "0.15.3", "0.16.2", ""},
    {Source::go, "air", "Live reload for Go apps", "1.52.0", "", ""},
    {Source::gem, "rails", "Full-stack web application framework.", "7.1.3", "7.2.1", ""},
    {Source::gem, "bundler", "The best way to manage your application's dependencies", "2.5.9", "", ""},
    {Source::gem, "rubocop", "Automatic Ruby code style checking tool.", "1.63.4", "", ""},
    {Source::gem, "cocoapods", "The Cocoa library package manager.", "", "", ""},
};

// Gives each tool the registry that fits its source. Homebrew entries take the default branch,
// which passes no name; a Go entry gets a module path, so "gopls" becomes
// "golang.org/x/tools/gopls".
Registry registryOf(const Entry &entry)
{
    switch (entry.source) {
    case Source::npm:
        return Registry(Registry::npm, entry.name);
    case Source::cargo:
        return Registry(Registry::crates, entry.name);
    case Source::pipx:
        return Registry(Registry::pypi, entry.name);
    case Source::gem:
        return Registry(Registry::rubygem, entry.name);
    case Source::go:
        return Registry(Registry::goModule, QStringLiteral("golang.org/x/tools/%1").arg(entry.name));
    default:
        return Registry(Registry::homebrew);
    }
}

// One panel on the inventory, in its own window as the shell shows it.
struct Scene {
    // Members are destroyed from last to first: the panel goes before the objects it was built
    // with, and the rig, which holds the store, goes last. Keep this order when adding members.
    Test::StoreRig rig;
    std::unique_ptr<Defaults> launchDefaults;
    std::unique_ptr<Launch> launch;
    std::unique_ptr<SelfUpdate> selfUpdate;
    std::unique_ptr<PanelView> panel;

    // Fills the rig from the table, builds the store and refreshes it, marks favorites, refreshes
    // once more with a failing source, and only then builds the panel, so the first picture
    // already shows the final state.
    explicit Scene(bool welcome = false, bool linkEnabled = false)
    {
        for (const Entry &entry : inventory) {
            // An empty version is passed as nullopt, not as an empty string; "cocoapods" is the
            // entry that shows this case.
            Tool tool = Test::tool(entry.source, entry.name, entry.summary,
                                   *entry.version ? std::optional<QString>(entry.version) : std::nullopt);
            tool.registry = registryOf(entry);
            if (*entry.homepage)
                tool.homepage = QUrl(entry.homepage);
            // The one tool whose removal is unavailable, with a reason in place of the action.
            if (QString(entry.name) == "cocoapods")
                tool.removal = Removal::unavailable("Installed by the system Ruby; remove it with sudo.");
            // Keyed by the tool's id. Tools without a newer version get no entry at all.
            if (*entry.latest)
                rig.latest.insert(tool.id(), entry.latest);
            rig.add(tool);
        }
        rig.defaults.setBoolean("favoritesLinkEnabled", linkEnabled);
        Store &store = rig.make();
        rig.refresh();
        for (const Tool &tool : store.tools()) {
            // Six favorites from five sources, so the favorites tab has more than one group to
            // draw from. Each name has to match an entry in the table.
            if (QStringList{"ripgrep", "jq", "typescript", "zoxide", "gopls", "httpie"}.contains(tool.name))
                store.setFavorite(true, tool);
        }
        // The problem line stays; the tools come back.
        rig.failing.insert(Source::cargo, "cargo: could not read ~/.cargo/.crates2.json");
        rig.refresh();
        launchDefaults = std::make_unique<Defaults>(rig.home.at("launch.ini"));
        launch = std::make_unique<Launch>(*launchDefaults);
        // Set before the panel is built, so the panel starts out with the banner's final state.
        launch->setShowsWelcome(welcome);
        selfUpdate = std::make_unique<SelfUpdate>("1.0.0", "14.0.0", false, rig.defaults, [] { return false; });
        panel = std::make_unique<PanelView>(store, *selfUpdate, *launch, [] {});
        panel->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
        panel->show();
        settle();
    }

    // Returns a copy of the tool with this name. An unknown name gives the first tool instead of
    // an error, so a typing mistake shows up only as the wrong tool in a picture; the store must
    // not be empty.
    Tool find(const QString &name) const
    {
        for (const Tool &tool : rig.store->tools()) {
            if (tool.name == name)
                return tool;
        }
        return rig.store->tools().first();
    }

    // Lets queued events, layouts and short timers run before a picture is taken. Ten rounds with
    // a pause of 5 ms take at least 50 ms; one round alone would miss timers that are not yet due.
    // Static, so that pictures made without a Scene can use it too.
    static void settle()
    {
        for (int i = 0; i < 10; ++i) {
            QApplication::processEvents();
            QThread::msleep(5);
        }
    }

    // Settles first, because a tab, search or confirmation set just before may still have layout
    // and painting pending. The name comes without ".png".
    void save(const QDir &folder, const char *name)
    {
        settle();
        panel->grab().save(folder.filePath(QStringLiteral("%1.png").arg(name)));
    }
};

QPalette darkPalette()
{
    // Starts from the default palette, so roles not named below keep their usual color. Setting a
    // role without a group covers the active, inactive and disabled states alike.
    QPalette palette;
    const QColor window(40, 40, 42), base(30, 30, 32), text(235, 235, 240);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(58, 58, 60));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(64, 156, 255));
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 155));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    return palette;
}

// Takes the main set of panel pictures. Each block has a Scene of its own, which is gone at the
// closing brace, so a search, a tab or a queued action cannot leak into the next block's pictures.
void takeAll(const QDir &folder, const char *suffix)
{
    // Joins the base name and the suffix: "panel-all" with "-x" gives "panel-all-x". The returned
    // bytes live until the end of the calling statement, long enough for save(), but a pointer to
    // them must not be kept.
    auto name = [suffix](const char *base) { return QStringLiteral("%1%2").arg(base, suffix).toUtf8(); };
    {
        Scene scene(true);
        scene.save(folder, name("panel-welcome"));
        scene.panel->setTab(PanelView::Tab::all);
        scene.save(folder, name("panel-all"));
        // No name or summary in the table contains this text. It comes last in the block because
        // the search stays set.
        scene.panel->setSearch("zzz");
        scene.save(folder, name("panel-search-no-match"));
    }
    {
        Scene scene(false, true);
        scene.panel->setTab(PanelView::Tab::favorites);
        scene.save(folder, name("panel-favorites"));
    }
    {
        Scene scene;
        Store &store = *scene.rig.store;
        // A failed update, then one running and one queued.
        scene.rig.runner = [](const QStringList &arguments) {
            if (arguments.contains("bat"))
                return ShellResult{1, {}, "Error: bat: the bottle for this macOS version could not be downloaded "
                                          "(HTTP 404).\nTry again later or build it from source with --build-from-source."};
            return ShellResult{};
        };
        // Waited for here, so the failure is in place before the next updates start.
        Test::run(store.perform(Store::Action::update, scene.find("bat"))->wait());
        // Set only after the update of "bat" has ended; with the gate already closed, waiting for
        // that update would not return.
        scene.rig.runGate = std::make_shared<Completion>();
        store.perform(Store::Action::update, scene.find("typescript"));
        // Kept so that the block can wait for the last update before it ends.
        auto last = store.perform(Store::Action::update, scene.find("prettier"));
        scene.settle();
        scene.save(folder, name("panel-updates-activity"));
        // A tool other than the three being updated, so the confirmation appears beside the
        // activity and not on the same row.
        scene.panel->confirming().set(scene.find("ripgrep").id());
        scene.save(folder, name("panel-confirmation"));
        // The gate has to open before the wait, or Test::run() would stay in its event loop for
        // good. Waiting for the later update lets the queue empty before the Scene is destroyed.
        scene.rig.runGate->finish();
        Test::run(last->wait());
    }
}

void rows(const QDir &folder)
{
    // Rows on their own: the last-use texts, hover and a long name.
    Test::StoreRig rig;
    // The rig gets no tools: the rows below are given theirs directly, and the store is only there
    // because ToolRow takes one.
    Store &store = rig.make();
    Confirming confirming;
    RowEffects effects = RowEffects::standard();
    // Declared after the store, the confirmation and the effects, so it is destroyed before them,
    // along with the rows it owns through its layout.
    QWidget sheet;
    sheet.setFixedWidth(364);
    auto *column = new QVBoxLayout(&sheet);
    column->setSpacing(0);
    // Read once, so the ages below are all counted from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    Tool used = Test::tool(Source::npm, "typescript", "TypeScript is a language", "5.4.5");
    used.registry = Registry(Registry::npm, "typescript");
    column->addWidget(
        new ToolRow(store, ToolItem{.tool = used, .usage = Usage::State::used(now.addDays(-1))}, confirming, effects));
    Tool unused = Test::tool(Source::cargo, "tokei", "Count your code", "12.1.2");
    column->addWidget(new ToolRow(store, ToolItem{.tool = unused, .usage = Usage::State::unused()}, confirming, effects));
    // Thirteen times 15 characters plus "end" makes a name of 198 characters, far more than fits
    // in a sheet 364 pixels wide.
    Tool longName = Test::tool(Source::homebrew, QString("very-long-name-").repeated(13) + "end", "", "1.0");
    // Set on the tool itself, since no refresh runs here to look up a newer version.
    longName.latest = "2.0";
    auto *hovered = new ToolRow(store, ToolItem{.tool = longName, .usage = Usage::State::used(now.addDays(-40))},
                                confirming, effects);
    column->addWidget(hovered);
    sheet.show();
    // Called directly because no mouse pointer takes part in the picture.
    hovered->setHovering(true);
    Scene::settle();
    sheet.grab().save(folder.filePath("rows.png"));
}

// Texts from outside that look like markup, a failure of one very long line
// and a problem of one: all shown as written, the long ones cut.
void hostile(const QDir &folder)
{
    Test::StoreRig rig;
    Tool bold = Test::tool(Source::npm, "<b>bold</b>", "<i>summary</i> & more", "<b>BOLD</b><img src=\"/tmp/x.png\">");
    // Stored under the id before the refresh, so the markup in the newer version goes the same way
    // as an ordinary one.
    rig.latest.insert(bold.id(), "<u>2.0</u>");
    rig.add(bold);
    Tool noisy = Test::tool(Source::npm, "noisy", "Prints a lot", "1.0");
    rig.latest.insert(noisy.id(), "1.1");
    rig.add(noisy);
    // About 102,000 characters without a line break, 34 for each of the 3000 repeats, as the text
    // of the problem line.
    rig.failing.insert(Source::cargo, "error: " + QString("could not read the registry index ").repeated(3000));
    Store &store = rig.make();
    rig.refresh();
    // Every command fails with 900,000 characters on a single line, 9 for each repeat.
    rig.runner = [](const QStringList &) { return ShellResult{1, {}, QString("npm ERR! ").repeated(100'000)}; };
    for (const Tool &tool : store.tools()) {
        // Only this tool is updated, and the wait makes sure that its failure is there before the
        // panel is built.
        if (tool.name == "noisy")
            Test::run(store.perform(Store::Action::update, tool)->wait());
    }
    Defaults launchDefaults(rig.home.at("launch.ini"));
    Launch launch(launchDefaults);
    SelfUpdate selfUpdate("1.0.0", "14.0.0", false, rig.defaults, [] { return false; });
    PanelView panel(store, selfUpdate, launch, [] {});
    panel.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    panel.setTab(PanelView::Tab::all);
    // Opens the confirmation on the tool whose name is markup, so the name is also shown in that
    // text.
    panel.confirming().set(bold.id());
    panel.show();
    Scene::settle();
    panel.grab().save(folder.filePath("panel-outside-texts.png"));
}

// A global object, so its constructor hands over the function while the program starts; the
// pictures are taken only when that function is called with a folder.
Shots::Register shots("panel", [](const QDir &folder) {
    // Fusion draws its controls itself, so the pictures depend less on the desktop they are made
    // on.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // The machine's own icons where the bundled drawings are missing.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") {
        QIcon::setThemeSearchPaths(QIcon::themeSearchPaths() << "/usr/share/icons");
        QIcon::setThemeName("Adwaita");
    }
    // Palette and font belong to the whole application. Both are kept and put back, so that
    // pictures taken afterwards are not affected.
    const QPalette light = QApplication::palette();
    takeAll(folder, "");
    rows(folder);
    hostile(folder);
    QApplication::setPalette(darkPalette());
    {
        // Built after the dark palette is set, so the panel has it from the start.
        Scene scene(true);
        Store &store = *scene.rig.store;
        scene.rig.runGate = std::make_shared<Completion>();
        store.perform(Store::Action::update, scene.find("typescript"));
        auto last = store.perform(Store::Action::update, scene.find("prettier"));
        scene.panel->confirming().set(scene.find("ripgrep").id());
        scene.save(folder, "panel-dark");
        scene.panel->setTab(PanelView::Tab::all);
        scene.save(folder, "panel-all-dark");
        // As in takeAll(): open the gate first, then wait, or the wait would not end.
        scene.rig.runGate->finish();
        Test::run(last->wait());
    }
    QApplication::setPalette(light);
    {
        // A larger font, as a desktop's font settings give it.
        const QFont font = QApplication::font();
        QFont large = font;
        // A font of 10 points becomes 15. It is set before the Scene is built, so the first layout
        // already uses the larger size.
        large.setPointSizeF(font.pointSizeF() * 1.5);
        QApplication::setFont(large);
        Scene scene;
        scene.save(folder, "panel-large");
        scene.panel->setTab(PanelView::Tab::all);
        scene.save(folder, "panel-all-large");
        QApplication::setFont(font);
    }
});

} // namespace
