#pragma once

#include "inventory/Tool.h"
#include "platform/Defaults.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>

// One executable file found in a command folder.
struct CommandFile {
    QString path;   // folder + "/" + entry name, as found
    QString target; // real path, every link resolved
    QDateTime accessed;
    QDateTime installed; // the later of modification and status change

    bool operator==(const CommandFile &) const = default;
};

// What booking works on: the accesses booked as the user's uses, and the
// accesses the system caused itself.
struct UsageLog {
    QMap<QString, QDateTime> uses;
    QMap<QString, QDateTime> ours;

    // Books every access that is neither ours nor within a minute of the
    // file's installation.
    void observe(const QList<CommandFile> &files);
    // Records as ours every access time that changed, or appeared, between
    // the two scans.
    void ignoreChanges(const QList<CommandFile> &before, const QList<CommandFile> &after);
    // Takes in another copy of the log; the later date wins per path.
    void merge(const QMap<QString, QDateTime> &otherUses, const QMap<QString, QDateTime> &otherOurs);

    bool operator==(const UsageLog &) const = default;
};

// The lock file that every process of the system shares. Copies share one
// descriptor, which is closed with the last copy.
class WorkLock {
public:
    explicit WorkLock(const QString &path);

    const QString &path() const { return m_state->path; }
    // The open descriptor, -1 while no work window is open.
    int file() const { return m_state->file; }

    // Opens the file and holds a shared lock on it until release(); true
    // when no other process held a lock at that moment.
    bool acquire();
    void release();
    // Whether no process holds a lock right now; keeps nothing open.
    bool probe() const;

private:
    struct State {
        QString path;
        int file = -1;
        ~State();
    };
    std::shared_ptr<State> m_state;
};

// Which command files belong to which tool, found without testing every
// file against every tool: each file is filed once under every key a tool
// could match it by (the text after a marker folder up to each later "/",
// the path, each folder prefix of its path and target). Each kind of key is
// filed the first time a tool asks for it, as most listings need only a few.
// Gives the same answers as Usage::belongs.
class CommandIndex {
public:
    explicit CommandIndex(const QList<CommandFile> &files);

    // Positions in the file list of the files that belong to the tool; a
    // file may be named more than once.
    QList<int> files(const Tool &tool) const;

private:
    enum Marker { cellar, caskroom, nodeModules, yarn, bun, pipx, uv, markers };
    using Index = QHash<QString, QList<int>>;
    QList<int> under(Marker marker, const QString &name) const;
    const Index &pnpm() const;
    const Index &paths() const;
    const Index &prefixes() const;
    const QList<bool> &managed() const;

    QList<CommandFile> m_files;
    mutable std::array<std::optional<Index>, markers> m_marked;
    mutable std::optional<Index> m_pnpm;
    mutable std::optional<Index> m_paths;
    mutable std::optional<Index> m_prefixes;
    mutable std::optional<QList<bool>> m_managed; // the target lies in a Node version manager's folder
};

// When the user last ran the commands of each listed tool. Main thread only.
class Usage : public QObject {
    Q_OBJECT

public:
    // The last booked use of a tool, or none although its commands exist.
    class State {
    public:
        State() = default; // unused
        static State used(const QDateTime &date) { return State(date); }
        static State unused() { return State(); }

        bool isUsed() const { return m_date.has_value(); }
        // The date of the last booked use; none when unused.
        const std::optional<QDateTime> &date() const { return m_date; }

        friend bool operator==(const State &a, const State &b) { return a.m_date == b.m_date; }

    private:
        explicit State(const QDateTime &date) : m_date(date) {}
        std::optional<QDateTime> m_date;
    };
    using States = QHash<QString, State>;

    Q_PROPERTY(States states READ states NOTIFY statesChanged)

    Usage(Defaults &defaults, WorkLock lock, QObject *parent = nullptr);

    // Opens a work window; windows nest.
    void begin();
    // Closes a work window and publishes states for the tools.
    void end(const QList<Tool> &tools);
    // Books and publishes outside work windows.
    void update(const QList<Tool> &tools);

    // From tool id to state; tools without any command file have no entry.
    const States &states() const { return m_states; }

    // <Caches>/<bundle identifier>/working.lock
    static QString lockPath();

    // Every executable command file in the command folders, in folder order,
    // then listing order; a command reachable twice is listed twice.
    static QList<CommandFile> scan();
    // The folders scan() lists, in its order.
    static QStringList scanFolders();
    // "<opt>/<entry>/bin" for each entry of an opt folder whose name has "@".
    static QStringList optFolders(const QString &opt);
    static bool belongs(const CommandFile &file, const Tool &tool);

signals:
    void statesChanged();

private:
    void observe(const QList<CommandFile> &files, bool isAlone);
    void mergeStored();
    void publish(const QList<Tool> &tools, const QList<CommandFile> &files);

    States m_states;
    UsageLog m_log;
    QList<CommandFile> m_before;
    int m_working = 0;
    Defaults &m_defaults;
    WorkLock m_lock;
};
