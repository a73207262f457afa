/*
 * Finds on the disk the folders where command-line tools may live. Glob patterns are expanded into
 * existing paths; for Node.js and Ruby the matches are then filtered down to real installations
 * with the wanted program, and sorted by version. The command folders combine the bin folders of
 * those runtimes with the matches of a fixed list of patterns. Apart from the home path, results
 * are computed anew at each call.
 */
#include "inventory/Folders.h"

#include "inventory/Tool.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

const QString &Inventory::home()
{
    static const QString path = QDir::homePath();
    return path;
}

QStringList Folders::matching(const QString &pattern)
{
    QString expanded = pattern;
    if (expanded.startsWith(QLatin1String("~/")))
        expanded = Inventory::home() + expanded.mid(1);

    glob_t found{};
    QStringList paths;
    const QByteArray encoded = QFile::encodeName(expanded);
    // No match is a nonzero result like any other failure and gives an empty list. A pattern
    // without wildcards thus works as a test for existence.
    if (glob(encoded.constData(), 0, nullptr, &found) == 0) {
        for (size_t i = 0; i < found.gl_pathc; ++i)
            paths.append(QFile::decodeName(found.gl_pathv[i]));
    }
    globfree(&found);
    return paths;
}

bool Folders::isLink(const QString &path)
{
    struct stat info{};
    const QByteArray encoded = QFile::encodeName(path);
    return lstat(encoded.constData(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool isExecutableFile(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat info{};
    // The test for a regular file is needed because folders usually carry the execute permission
    // as well.
    return stat(encoded.constData(), &info) == 0 && S_ISREG(info.st_mode) && access(encoded.constData(), X_OK) == 0;
}

const QStringList Runtime::managers = {
    "/.nvm/", "/fnm/", "/mise/installs/", "/.asdf/", "/.nodenv/", "/Herd/", "/.volta/",
};

// Each pair holds the manager's name and a pattern whose matches are prefixes with a bin folder
// inside. fnm keeps that one level deeper, in "installation", and has two possible data folders.
const Runtime::Table Runtime::nodeTable = {
    {"nvm", "~/.nvm/versions/node/*"},
    {"fnm", "~/.local/share/fnm/node-versions/*/installation"},
    {"fnm", "~/Library/Application Support/fnm/node-versions/*/installation"},
    {"mise", "~/.local/share/mise/installs/node/*"},
    {"asdf", "~/.asdf/installs/nodejs/*"},
    {"nodenv", "~/.nodenv/versions/*"},
    {"Herd", "~/Library/Application Support/Herd/config/nvm/versions/node/*"},
};

const Runtime::Table Runtime::rubyTable = {
    {"rbenv", "~/.rbenv/versions/*"},
    {"mise", "~/.local/share/mise/installs/ruby/*"},
    {"asdf", "~/.asdf/installs/ruby/*"},
    {"chruby", "~/.rubies/*"},
    {"RVM", "~/.rvm/rubies/*"},
};

QList<Runtime> Runtime::installed(const Table &table, const QString &program)
{
    // Strips "v" or "ruby-" only before a digit: "v20.11.0" gives "20.11.0" and "ruby-3.3.0" gives
    // "3.3.0", while "jruby-9.4" stays whole.
    static const QRegularExpression prefix(QStringLiteral("^(v|ruby-)(?=\\d)"));
    QList<Runtime> found;
    for (const auto &[manager, pattern] : table) {
        for (const QString &match : Folders::matching(pattern)) {
            QString folder = match;
            // The version is in the name of the folder above "installation". `match` stays uncut,
            // since the program is looked up below it and it becomes the prefix.
            if (folder.endsWith(QLatin1String("/installation")))
                folder.chop(QStringLiteral("/installation").size());
            // A link here is an alias, such as "20" for "20.11.0", and would list the same
            // installation twice.
            if (Folders::isLink(folder))
                continue;
            if (!isExecutableFile(match + "/bin/" + program))
                continue;
            QString version = QFileInfo(folder).fileName();
            version.replace(prefix, QString());
            found.append(Runtime{manager, version, match});
        }
    }
    // Newest first; being stable, the sort leaves equal versions in the order of the table.
    std::stable_sort(found.begin(), found.end(), [](const Runtime &a, const Runtime &b) {
        return Version::isNewer(a.version, b.version);
    });
    return found;
}

QList<Runtime> Runtime::nodes() { return installed(nodeTable, QStringLiteral("npm")); }

QList<Runtime> Runtime::rubies() { return installed(rubyTable, QStringLiteral("gem")); }

QStringList Folders::commands()
{
    static const QStringList patterns = {
        "~/.local/share/mise/installs/*/*",
        "~/.local/share/mise/installs/*/*/bin",
        "~/.local/share/mise/installs/*/*/node_modules/.bin",
        "~/.asdf/installs/*/*/bin",
        "~/.volta/tools/image/packages/*/bin",
        "~/.volta/tools/image/packages/@*/*/bin",
        "~/.yarn/bin",
        "~/.gem/ruby/*/bin",
        "~/.local/share/gem/ruby/*/bin",
        "~/.rvm/gems/*/bin",
        "/opt/homebrew/lib/ruby/gems/*/bin",
        "~/.composer/vendor/bin",
        "~/.config/composer/vendor/bin",
        "~/.dotnet/tools",
        "~/.krew/bin",
        "~/.local/share/gh/extensions/*",
    };
    QStringList folders;
    for (const Runtime &runtime : Runtime::nodes())
        folders.append(runtime.prefix + "/bin");
    for (const Runtime &runtime : Runtime::rubies())
        folders.append(runtime.prefix + "/bin");
    for (const QString &pattern : patterns)
        folders.append(matching(pattern));
    return folders;
}
