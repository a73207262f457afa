#include "inventory/readers/Standalone.h"

#include "platform/Localized.h"

#include "inventory/Folders.h"
#include "inventory/Reader.h"
#include "inventory/Shell.h"
#include "inventory/readers/Cargo.h"
#include "inventory/readers/Deno.h"
#include "inventory/readers/Gems.h"
#include "platform/OpenFiles.h"
#include "platform/RealPath.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <deque>
#include <vector>

namespace {

QString abbreviated(const QString &path)
{
    const QString &home = Inventory::home();
    if (path == home || path.startsWith(home + "/"))
        return "~" + path.mid(home.size());
    return path;
}

QCoro::Task<Tool> makeTool(QString path)
{
    const QString name = QFileInfo(path).fileName();
    Tool tool{
        .source = Source::standalone,
        .name = name,
        .summary = abbreviated(path),
        .removal = Removal::trash(QUrl::fromLocalFile(path)),
        .commands = QStringList{path},
    };
    tool.version = co_await Inventory::binaryVersion(path);
    for (const Inventory::SelfUpdating &entry : Inventory::selfUpdating()) {
        if (entry.name == name) {
            tool.registry = entry.registry;
            tool.update = QStringList{path} + entry.arguments;
        }
    }
    if (name == QLatin1String("rustup")) {
        tool.removal = Removal::command({path, "self", "uninstall", "-y"});
        tool.removalNote = localized("Removes all of Rust: rustc, cargo, toolchains and the CLIs installed with Cargo.");
    }
    co_return tool;
}

// Appends the candidate's tool when its version lookup ends, so the list is
// in the order the lookups finish.
QCoro::Task<> collect(QString path, QList<Tool> *tools)
{
    tools->append(co_await makeTool(std::move(path)));
}

// Bounds the version questions running at once: to a few per core, as
// thousands of children at once only compete for the cores and make every
// start dearer (each one inherits, and closes, the descriptors held for all
// the others), and to what the open-file limit leaves the other sources (a
// run holds a few descriptors while it starts).
class VersionSlots {
public:
    struct Acquire {
        VersionSlots &pool;
        bool await_ready()
        {
            if (pool.m_busy >= pool.m_capacity)
                return false;
            ++pool.m_busy;
            return true;
        }
        // The slot is handed over by release().
        void await_suspend(std::coroutine_handle<> waiter) { pool.m_waiting.push_back(waiter); }
        void await_resume() {}
    };

    static VersionSlots &shared()
    {
        static VersionSlots pool(std::min<qint64>(
            runsPerCore * QThread::idealThreadCount(),
            std::max<qint64>(4, (OpenFiles::limit() - reservedDescriptors) / descriptorsPerRun)));
        return pool;
    }

    Acquire acquire() { return Acquire{*this}; }
    void release()
    {
        if (m_waiting.empty()) {
            --m_busy;
            return;
        }
        // Resumed from the event loop, not inside the finishing question.
        const std::coroutine_handle<> next = m_waiting.front();
        m_waiting.pop_front();
        QTimer::singleShot(0, QCoreApplication::instance(), [next] { next.resume(); });
    }

private:
    static constexpr qint64 reservedDescriptors = 64;
    static constexpr qint64 descriptorsPerRun = 4;
    static constexpr qint64 runsPerCore = 4;

    explicit VersionSlots(qint64 capacity) : m_capacity(capacity) {}
    qint64 m_capacity;
    qint64 m_busy = 0;
    std::deque<std::coroutine_handle<>> m_waiting;
};

} // namespace

bool Inventory::isNativeProgram(const QString &path)
{
    const QByteArray magic = readRegularFile(path, 4).value_or(QByteArray());
    return magic == QByteArray("\xCF\xFA\xED\xFE", 4)    // 64-bit Mach-O
           || magic == QByteArray("\xCA\xFE\xBA\xBE", 4) // universal
           || magic == QByteArray("\x7F" "ELF", 4);      // ELF, the native programs here
}

const QList<Inventory::SelfUpdating> &Inventory::selfUpdating()
{
    static const QList<SelfUpdating> table = {
        {"claude", Registry(Registry::npm, "@anthropic-ai/claude-code"), {"update"}},
        {"bun", Registry(Registry::npm, "bun"), {"upgrade"}},
        {"sentry", Registry(Registry::npm, "sentry"), {"cli", "upgrade"}},
        {"rustup", Registry(Registry::rustup), {"self", "update"}},
        {"deno", Registry(Registry::npm, "deno"), {"upgrade"}},
    };
    return table;
}

const QStringList &Inventory::locationMarkers()
{
    static const QStringList markers = {
        "/opt/homebrew/", "/Cellar/", "/Caskroom/", "/node_modules/", "/pipx/", "/uv/tools/", "/Applications/",
        "/Vantik.app/", "/mise/installs/", "/.asdf/", "/.volta/", "/.krew/", "/vendor/bin/", "/gh/extensions/",
    };
    return markers;
}

std::optional<QString> Inventory::extractVersion(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("\\d+\\.\\d+(?:\\.\\d+)*(?:-[0-9A-Za-z.]+)?"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

QCoro::Task<std::optional<QString>> Inventory::binaryVersion(QString path)
{
    if (!isNativeProgram(path))
        co_return std::nullopt;
    ShellResult result;
    const QStringList arguments = {path, "--version"};
    VersionSlots &pool = VersionSlots::shared();
    co_await pool.acquire();
    struct Release {
        VersionSlots &pool;
        ~Release() { pool.release(); }
    } release{pool};
    try {
        result = co_await Shell::run(arguments, versionTimeout);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    co_return extractVersion(result.output + "\n" + result.errorOutput);
}

QCoro::Task<QList<Tool>> Inventory::standalone()
{
    const QSet<QString> cargoNames = co_await cargoInstalledBinaries();
    QSet<QString> taken;
    const QList<Tool> gemTools = co_await offMainThread(gems);
    const QList<Tool> denoTools = co_await offMainThread(deno);
    for (const QList<Tool> &tools : {gemTools, denoTools}) {
        for (const Tool &tool : tools)
            taken.unite(QSet<QString>(tool.commands.begin(), tool.commands.end()));
    }

    const QStringList folders = {home() + "/.local/bin", home() + "/.bun/bin", home() + "/.cargo/bin",
                                 home() + "/.deno/bin", "/usr/local/bin"};
    QStringList candidates;
    for (const QString &folder : folders) {
        // Resolved once per folder: a large folder's entries are mostly not
        // links, and then only the entry itself is looked at.
        const FolderResolver resolver(QFile::encodeName(folder));
        const QString realFolder = QFile::decodeName(resolver.folder().value_or(QByteArray()));
        const QStringList entries =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &entry : entries) {
            const QString path = folder + "/" + entry;
            const std::optional<QByteArray> real = resolver.resolve(QFile::encodeName(entry));
            if (!real || real->isEmpty())
                continue;
            const QString resolved = QFile::decodeName(*real);
            // An alias links to another program of the same folder. The
            // entry is compared within the resolved folder, so a folder that
            // is itself a link does not make all its programs aliases.
            if (resolved != realFolder + "/" + entry && QFileInfo(resolved).path() == realFolder)
                continue;
            // Only a regular file is a program: a folder is "executable"
            // when searchable, and a pipe or device must never be opened.
            const QFileInfo target(resolved);
            if (!target.isFile() || !target.isExecutable())
                continue;
            if (std::any_of(locationMarkers().begin(), locationMarkers().end(),
                            [&](const QString &marker) { return resolved.contains(marker); }))
                continue;
            if (taken.contains(path))
                continue;
            if (folder.endsWith(QLatin1String(".cargo/bin")) && cargoNames.contains(entry))
                continue;
            candidates.append(path);
        }
    }

    QList<Tool> tools;
    std::vector<QCoro::Task<>> children;
    for (const QString &path : candidates)
        children.push_back(collect(path, &tools));
    for (auto &child : children)
        co_await child;
    co_return tools;
}
