/*
 * Works out when each command was last used from the access times of executable files, and matches
 * those files to tools. Work windows bracket the program's own activity: a scan at the start and
 * one at the end show which access times changed in between, and these are logged as the program's
 * own. A shared lock file tells whether another process has a window open; if so, new access times
 * are not counted as uses. Both logs are merged with the stored copies before they are written, so
 * processes add to each other's entries. Publishing then turns the log into one state per tool and
 * signals only a change.
 */
#include "store/Usage.h"

#include "inventory/Folders.h"
#include "inventory/Shell.h"
#include "platform/BuildSettings.h"
#include "platform/Paths.h"
#include "platform/RealPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

const QString usesKey = QStringLiteral("commandUses");
const QString readsKey = QStringLiteral("commandReads");

// Access times closer than this are the same access.
constexpr qint64 sameAccessMs = 1;
// An access this soon after installation is the installer's, not the user's.
constexpr qint64 installGraceMs = 60'000;

// Cuts to whole milliseconds, so 1,999,999 ns becomes 1 ms. Times compared with each other come
// through here, which lets sameAccess() amount to equality.
QDateTime dateOf(const struct timespec &time)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000, Qt::UTC);
}

bool sameAccess(const QDateTime &a, const QDateTime &b) { return qAbs(a.msecsTo(b)) < sameAccessMs; }

// Whether every entry of other is in into with a date no later.
bool holdsAll(const QMap<QString, QDateTime> &into, const QMap<QString, QDateTime> &other)
{
    // Both maps are sorted by key, so one position in each moves forward only. An empty other map
    // is held by any map.
    auto at = into.cbegin();
    for (auto it = other.cbegin(); it != other.cend(); ++it) {
        while (at != into.cend() && at.key() < it.key())
            ++at;
        if (at == into.cend() || at.key() != it.key() || it.value() > at.value())
            return false;
    }
    return true;
}

// Both maps are walked once, in key order: the logs hold an entry per
// command file, and they are merged at every work window, mostly with a
// copy that adds nothing.
void mergeLater(QMap<QString, QDateTime> &into, const QMap<QString, QDateTime> &other)
{
    if (into.isSharedWith(other) || holdsAll(into, other))
        return;
    // A non-const begin() would detach a shared map and copy it, so this is reached only when
    // something has to change. After an insert the position moves past the new entry, which still
    // lies before the next key.
    auto at = into.begin();
    for (auto it = other.cbegin(); it != other.cend(); ++it) {
        while (at != into.end() && at.key() < it.key())
            ++at;
        if (at != into.end() && at.key() == it.key()) {
            if (it.value() > at.value())
                at.value() = it.value();
        } else {
            at = std::next(into.insert(at, it.key(), it.value()));
        }
    }
}

struct Entry {
    QByteArray name;
    // Whether the listing says the entry is a link; none when it does not tell.
    std::optional<bool> isLink;
};

// The entries of a folder in listing order; nothing when it cannot be read.
QList<Entry> entries(const QByteArray &folder)
{
    QList<Entry> found;
    DIR *dir = opendir(folder.constData());
    if (!dir)
        return found;
    while (const struct dirent *entry = readdir(dir)) {
        // Copies the name, because readdir() may reuse its buffer on the next call.
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        found.append({name, entry->d_type == DT_UNKNOWN ? std::nullopt : std::optional(entry->d_type == DT_LNK)});
    }
    closedir(dir);
    return found;
}

int openLock(const QString &path)
{
    if (path.isEmpty())
        return -1;
    // Close-on-exec keeps child processes from inheriting the descriptor; a flock lock lasts as
    // long as any copy of its descriptor is open, so a command that lived on would hold it.
    return ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
}

} // namespace

// Records an access as a use unless it is one the program logged as its own or falls within the
// grace time after installation. For a file installed at 12:00:00, an access at 12:01:00 is
// exactly 60,000 ms later and is not counted; one at 12:01:01 is.
void UsageLog::observe(const QList<CommandFile> &files)
{
    for (const CommandFile &file : files) {
        const auto own = ours.constFind(file.path);
        if (own != ours.cend() && sameAccess(file.accessed, own.value()))
            continue;
        if (file.installed.msecsTo(file.accessed) > installGraceMs)
            uses.insert(file.path, file.accessed);
    }
}

// Logs as the program's own each access time that differs between the two scans, and those of
// files that are new in the second. If a file goes from 10:00 to 10:05 during a window, 10:05 is
// logged and the next observe() skips it; a later access at 11:00 no longer matches and counts as
// a use.
void UsageLog::ignoreChanges(const QList<CommandFile> &before, const QList<CommandFile> &after)
{
    QHash<QString, QDateTime> earlier;
    for (const CommandFile &file : before) {
        if (!earlier.contains(file.path))
            earlier.insert(file.path, file.accessed);
    }
    for (const CommandFile &file : after) {
        const auto found = earlier.constFind(file.path);
        if (found != earlier.cend() && sameAccess(file.accessed, found.value()))
            continue;
        ours.insert(file.path, file.accessed);
    }
}

void UsageLog::merge(const QMap<QString, QDateTime> &otherUses, const QMap<QString, QDateTime> &otherOurs)
{
    mergeLater(uses, otherUses);
    mergeLater(ours, otherOurs);
}

// Copies of a WorkLock share this state, so the descriptor is closed, and the lock dropped, when
// the last copy goes.
WorkLock::State::~State()
{
    if (file >= 0)
        ::close(file);
}

WorkLock::WorkLock(const QString &path) : m_state(std::make_shared<State>())
{
    m_state->path = path;
    // Opening the lock file can create the file but not its folder.
    if (!path.isEmpty())
        QDir().mkpath(QFileInfo(path).path());
}

// Holds a shared lock for the length of a window and returns whether no one else held one at the
// start. The exclusive attempt fails while any other process has a shared lock. With no lock file
// the descriptor is -1, both calls fail, and the answer is false, so no uses are recorded.
bool WorkLock::acquire()
{
    release();
    m_state->file = openLock(m_state->path);
    const bool alone = ::flock(m_state->file, LOCK_EX | LOCK_NB) == 0;
    // Blocks only while another process is between its two lock calls;
    // after an exclusive lock this turns it into a shared one.
    while (::flock(m_state->file, LOCK_SH) != 0 && errno == EINTR) {
    }
    return alone;
}

void WorkLock::release()
{
    if (m_state->file >= 0)
        ::close(m_state->file);
    m_state->file = -1;
}

// Asks the same question as acquire() without keeping a lock: it opens its own descriptor, and
// closing that drops whatever it got. flock locks belong to the open file, so a lock held by this
// very process would also make it answer false; update() therefore asks only outside a window.
bool WorkLock::probe() const
{
    const int file = openLock(m_state->path);
    const bool alone = ::flock(file, LOCK_EX | LOCK_NB) == 0;
    if (file >= 0)
        ::close(file);
    return alone;
}

Usage::Usage(Defaults &defaults, WorkLock lock, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_lock(std::move(lock))
{
    m_log.uses = m_defaults.dateDictionary(usesKey).value_or(QMap<QString, QDateTime>{});
    m_log.ours = m_defaults.dateDictionary(readsKey).value_or(QMap<QString, QDateTime>{});
}

QString Usage::lockPath()
{
    const QString caches = Paths::caches();
    if (caches.isEmpty())
        return {};
    return caches + "/" + BuildSettings::bundleIdentifier() + "/working.lock";
}

void Usage::begin()
{
    // Only the outermost window takes the lock and scans; nested ones just count.
    if (++m_working > 1)
        return;
    const bool alone = m_lock.acquire();
    m_before = scan();
    // Accesses made before the window opened are recorded now, since the closing scan may find
    // their times overwritten by the program's own.
    observe(m_before, alone);
}

void Usage::end(const QList<Tool> &tools)
{
    // An end without a begin is ignored, and an inner end only lowers the count.
    if (m_working == 0 || --m_working != 0)
        return;
    const QList<CommandFile> after = scan();
    m_log.ignoreChanges(m_before, after);
    m_before.clear();
    // Other processes may have stored entries while this window was open, and publish() replaces
    // both stored maps, so theirs are taken in first.
    mergeStored();
    publish(tools, after);
    m_defaults.sync();
    // Released last: a process that then finds itself alone will count access times as uses, so
    // this window's own accesses must already be stored.
    m_lock.release();
}

void Usage::update(const QList<Tool> &tools)
{
    // An open window publishes when it ends, and a scan now would take the program's own accesses
    // for uses.
    if (m_working != 0)
        return;
    const QList<CommandFile> files = scan();
    observe(files, m_lock.probe());
    publish(tools, files);
}

void Usage::mergeStored()
{
    // QSettings sees what other processes wrote only after a sync.
    m_defaults.sync();
    m_log.merge(m_defaults.dateDictionary(usesKey).value_or(QMap<QString, QDateTime>{}),
                m_defaults.dateDictionary(readsKey).value_or(QMap<QString, QDateTime>{}));
}

void Usage::observe(const QList<CommandFile> &files, bool isAlone)
{
    // Merged even when not alone, because publish() writes the logs back in either case.
    mergeStored();
    if (isAlone)
        m_log.observe(files);
}

void Usage::publish(const QList<Tool> &tools, const QList<CommandFile> &files)
{
    m_defaults.setDateDictionary(usesKey, m_log.uses);
    m_defaults.setDateDictionary(readsKey, m_log.ours);
    // Written at once: a pending value would win over what another process
    // stores meanwhile when the next merge syncs.
    m_defaults.sync();

    States states;
    const CommandIndex index(files);
    for (const Tool &tool : tools) {
        const QList<int> matches = index.files(tool);
        // A tool without any matching file gets no state at all, which differs from unused: files
        // were found, but none has a logged use. With several files the latest use counts.
        if (matches.isEmpty())
            continue;
        std::optional<QDateTime> latest;
        for (int match : matches) {
            const auto use = m_log.uses.constFind(files[match].path);
            if (use != m_log.uses.cend() && (!latest || use.value() > *latest))
                latest = use.value();
        }
        states.insert(tool.id(), latest ? State::used(*latest) : State::unused());
    }
    if (states == m_states)
        return;
    m_states = std::move(states);
    emit statesChanged();
}

QStringList Usage::optFolders(const QString &opt)
{
    QStringList folders;
    for (const Entry &found : entries(QFile::encodeName(opt))) {
        const QString entry = QFile::decodeName(found.name);
        if (entry.contains('@'))
            folders.append(opt + "/" + entry + "/bin");
    }
    return folders;
}

QStringList Usage::scanFolders()
{
    static const QStringList system = {"/usr/bin", "/bin", "/usr/sbin", "/sbin"};
    QStringList folders;
    for (const QString &folder : Shell::searchPath()) {
        if (!system.contains(folder))
            folders.append(folder);
    }
    folders += optFolders("/opt/homebrew/opt");
    folders += optFolders("/usr/local/opt");
    folders += Folders::commands();
    return folders;
}

// Lists the regular files their owner may execute in all scan folders, each with its path, the
// resolved target behind any link, and its times. Folders and entries that cannot be read are
// passed over, so a failure shortens the list and gives no error.
QList<CommandFile> Usage::scan()
{
    QList<CommandFile> files;
    for (const QString &folder : scanFolders()) {
        const QByteArray encoded = QFile::encodeName(folder);
        const FolderResolver resolver(encoded);
        // Each entry's status is read within the open folder, without walking
        // the folder's path again.
        const int opened = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (opened < 0)
            continue;
        // Closes the folder on every path through the loop body, including the continue statements
        // inside.
        const struct Closer {
            int descriptor;
            ~Closer() { ::close(descriptor); }
        } closer{opened};
        for (const auto &[name, isLink] : entries(encoded)) {
            // A name that has no faithful text form cannot be a log key.
            if (QFile::encodeName(QFile::decodeName(name)) != name)
                continue;
            const QByteArray path = encoded + '/' + name;
            struct stat status;
            // Without the no-follow flag a link is judged by the file it leads to, so the times
            // are those of the real command. Broken links fail here.
            if (::fstatat(opened, name.constData(), &status, 0) != 0 || !S_ISREG(status.st_mode)
                || !(status.st_mode & S_IXUSR))
                continue;
            const std::optional<QByteArray> resolved = resolver.resolve(name, isLink);
            if (!resolved)
                continue;
            const QDateTime modified = dateOf(status.st_mtim);
            const QDateTime changed = dateOf(status.st_ctim);
            files.append(CommandFile{
                .path = QFile::decodeName(path),
                .target = QFile::decodeName(*resolved),
                .accessed = dateOf(status.st_atim),
                .installed = qMax(modified, changed),
            });
        }
    }
    return files;
}

// Decides by the folder layout of each source, and by the tool's own command entries for the rest.
// CommandIndex::files() answers the same question from indexes, so a change to a rule here has to
// be made there as well.
bool Usage::belongs(const CommandFile &file, const Tool &tool)
{
    const QString &name = tool.name;
    switch (tool.source.value()) {
    case Source::homebrew: {
        const QString display = tool.displayName();
        return file.target.contains("/Cellar/" + display + "/") || file.target.contains("/Caskroom/" + display + "/");
    }
    case Source::npm:
        // An npm tool tied to an installation falls through to its command entries. Without one,
        // files inside a runtime manager's folders are refused, though their paths have the same
        // node_modules part.
        if (!tool.installation) {
            if (!file.target.contains("/lib/node_modules/" + name + "/"))
                return false;
            for (const QString &fragment : Runtime::managers) {
                if (file.target.contains(fragment))
                    return false;
            }
            return true;
        }
        break;
    case Source::pnpm: {
        const QStringList parts = name.split('/', Qt::SkipEmptyParts);
        return file.path.endsWith("/pnpm/" + (parts.isEmpty() ? QString() : parts.last()));
    }
    case Source::yarn:
        return file.target.contains("/yarn/global/node_modules/" + name + "/");
    case Source::bun:
        return file.target.contains("/install/global/node_modules/" + name + "/");
    case Source::pipx:
        return file.target.contains("/pipx/venvs/" + name + "/");
    case Source::uv:
        return file.target.contains("/uv/tools/" + name + "/");
    default:
        break;
    }
    for (const QString &entry : tool.commands) {
        // An entry ending in "/" is a folder and covers all below it, by path or by target; any
        // other entry must equal the path.
        if (entry.endsWith('/') ? file.path.startsWith(entry) || file.target.startsWith(entry) : entry == file.path)
            return true;
    }
    return false;
}

namespace {

// under() picks from this by Marker value, so the order must follow that enum; the assertion in
// the constructor compares only the number of entries.
const QLatin1String markerFolders[] = {
    QLatin1String("/Cellar/"),      QLatin1String("/Caskroom/"),
    QLatin1String("/lib/node_modules/"), QLatin1String("/yarn/global/node_modules/"),
    QLatin1String("/install/global/node_modules/"), QLatin1String("/pipx/venvs/"),
    QLatin1String("/uv/tools/"),
};

// Files every prefix of the text that ends with "/" under the file's position.
void filePrefixes(QHash<QString, QList<int>> &index, const QString &text, int file)
{
    // For /opt/x/bin/run the keys are "/", "/opt/", "/opt/x/" and "/opt/x/bin/"; the whole text is
    // not one of them.
    for (qsizetype slash = text.indexOf('/'); slash >= 0; slash = text.indexOf('/', slash + 1))
        index[text.left(slash + 1)].append(file);
}

QList<int> joined(QList<int> a, const QList<int> &b)
{
    a += b;
    return a;
}

} // namespace

CommandIndex::CommandIndex(const QList<CommandFile> &files) : m_files(files)
{
    static_assert(std::size(markerFolders) == markers);
}

// Builds the index of a marker on its first lookup. A target /opt/homebrew/Cellar/jq/1.7/bin/jq is
// filed under "jq", "jq/1.7" and "jq/1.7/bin", so a lookup of "jq" finds it just as a search for
// "/Cellar/jq/" would.
QList<int> CommandIndex::under(Marker marker, const QString &name) const
{
    std::optional<Index> &index = m_marked[marker];
    if (!index) {
        index.emplace();
        const QLatin1String folder = markerFolders[marker];
        for (int i = 0; i < int(m_files.size()); ++i) {
            const QString &target = m_files[i].target;
            // Every occurrence of the marker, and after it each text up to a
            // later "/": "<marker><name>/" for names with "/" in them too.
            for (qsizetype at = target.indexOf(folder); at >= 0; at = target.indexOf(folder, at + 1)) {
                const qsizetype start = at + folder.size();
                for (qsizetype slash = target.indexOf('/', start); slash >= 0; slash = target.indexOf('/', slash + 1))
                    (*index)[target.mid(start, slash - start)].append(i);
            }
        }
    }
    return index->value(name);
}

const CommandIndex::Index &CommandIndex::pnpm() const
{
    if (!m_pnpm) {
        m_pnpm.emplace();
        for (int i = 0; i < int(m_files.size()); ++i) {
            const QString &path = m_files[i].path;
            const qsizetype last = path.lastIndexOf('/');
            // The slash is part of the compared text, so only a folder named exactly pnpm matches,
            // not one that merely ends in those letters.
            if (last >= 0 && QStringView(path).left(last + 1).endsWith(QLatin1String("/pnpm/")))
                (*m_pnpm)[path.mid(last + 1)].append(i);
        }
    }
    return *m_pnpm;
}

const CommandIndex::Index &CommandIndex::paths() const
{
    if (!m_paths) {
        m_paths.emplace();
        m_paths->reserve(m_files.size());
        for (int i = 0; i < int(m_files.size()); ++i)
            (*m_paths)[m_files[i].path].append(i);
    }
    return *m_paths;
}

const CommandIndex::Index &CommandIndex::prefixes() const
{
    if (!m_prefixes) {
        m_prefixes.emplace();
        for (int i = 0; i < int(m_files.size()); ++i) {
            // A file whose path and target share a folder is listed twice under it.
            // Usage::publish() only takes the latest use among the matches, so repeats do not
            // change its result.
            filePrefixes(*m_prefixes, m_files[i].path, i);
            filePrefixes(*m_prefixes, m_files[i].target, i);
        }
    }
    return *m_prefixes;
}

// One flag per file, in the order of m_files, so the positions from the other indexes can be used
// here directly.
const QList<bool> &CommandIndex::managed() const
{
    if (!m_managed) {
        m_managed.emplace();
        m_managed->reserve(m_files.size());
        for (const CommandFile &file : m_files) {
            bool managed = false;
            for (const QString &fragment : Runtime::managers)
                managed = managed || file.target.contains(fragment);
            m_managed->append(managed);
        }
    }
    return *m_managed;
}

QList<int> CommandIndex::files(const Tool &tool) const
{
    const QString &name = tool.name;
    switch (tool.source.value()) {
    case Source::homebrew: {
        const QString display = tool.displayName();
        return joined(under(cellar, display), under(caskroom, display));
    }
    case Source::npm:
        if (!tool.installation) {
            QList<int> found = under(nodeModules, name);
            found.removeIf([this](int file) { return managed()[file]; });
            return found;
        }
        break;
    case Source::pnpm: {
        // Only the last part of a scoped name is the file name: @scope/tool is looked up as
        // "tool".
        const QStringList parts = name.split('/', Qt::SkipEmptyParts);
        return pnpm().value(parts.isEmpty() ? QString() : parts.last());
    }
    case Source::yarn:
        return under(yarn, name);
    case Source::bun:
        return under(bun, name);
    case Source::pipx:
        return under(pipx, name);
    case Source::uv:
        return under(uv, name);
    default:
        break;
    }
    QList<int> found;
    for (const QString &entry : tool.commands)
        found += (entry.endsWith('/') ? prefixes() : paths()).value(entry);
    return found;
}
