/*
 * Lists the globally configured tools of mise from its JSON output, one entry per installed
 * version. mise() runs the command, then parses on a worker thread, because parseMise calls
 * miseBackendFile for each version and that reads from disk. The backend found there, such as
 * npm:prettier, is turned into a homepage by misePage. Missing backend files only cost the
 * homepage, while a document that does not decode fails the whole listing.
 */
#include "inventory/readers/Mise.h"

#include "inventory/Json.h"
#include "inventory/Reader.h"
#include "platform/BuildSettings.h"
#include "platform/Error.h"

#include <QRegularExpression>
#include <QtConcurrent>

#include <QCoroFuture>

#include <variant>

namespace {

struct Entry {
    QString version;
    // What the configuration asks for, which may be looser than the version: 20 requested, 20.11.0
    // installed.
    std::optional<QString> requestedVersion;
    QString installPath;
    bool installed = false;
};

Entry decodeEntry(const QJsonValue &value)
{
    const QJsonObject object = Json::object(value);
    // A missing flag fails the document, since guessing it would list or hide a version wrongly.
    const std::optional<bool> installed = Json::optionalBool(object, "installed");
    if (!installed)
        Json::fail();
    return Entry{
        .version = Json::string(object, "version"),
        .requestedVersion = Json::optionalString(object, "requested_version"),
        .installPath = Json::string(object, "install_path"),
        .installed = *installed,
    };
}

// The path without its last component, as the parent folder.
QString parentFolder(QString path)
{
    // Trailing slashes go first, otherwise /a/b/ would give /a/b instead of /a. The size check
    // keeps a lone / from becoming empty.
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0)
        return {};
    // For /a the cut at position 0 would give an empty text, so the root is returned explicitly.
    if (slash == 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// The text split once at the first separator, pieces that would be empty
// skipped: "a:b:c" gives a and b:c, ":a" gives only a.
QStringList splitOnce(const QString &text, QChar separator)
{
    // Only leading separators are skipped here; later ones stay in the second piece.
    qsizetype start = 0;
    while (start < text.size() && text[start] == separator)
        ++start;
    if (start == text.size())
        return {};
    const qsizetype at = text.indexOf(separator, start);
    if (at < 0)
        return {text.mid(start)};
    QStringList pieces{text.mid(start, at - start)};
    // Nothing after the separator means no second piece: "npm:" gives only npm, which misePage
    // then turns down.
    if (at + 1 < text.size())
        pieces.append(text.mid(at + 1));
    return pieces;
}

} // namespace

// The backend file lies beside the version folders: for installs/node/20.11.0 it is
// installs/node/.mise.backend.toml, shared by all versions of that tool.
std::optional<QString> Inventory::miseBackendFile(const QString &installPath)
{
    const QString path = expandHome(parentFolder(installPath) + "/.mise.backend.toml");
    const std::optional<QString> text = readText(path);
    if (!text)
        return std::nullopt;
    // The lazy group ends at the first closing quote, so anything later on the line is ignored.
    static const QRegularExpression full(QStringLiteral("^full = \"(.+?)\""), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = full.match(*text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

// The part before the first colon picks the website, the rest the page: npm:prettier leads to
// /package/prettier on the npm website. For aqua, ubi and github only the first two path parts are
// kept, so owner/repo/tool leads to owner/repo. An unknown kind or an identifier without a colon
// gives no page.
std::optional<QUrl> Inventory::misePage(const QString &backend)
{
    const QStringList pieces = splitOnce(backend, u':');
    if (pieces.size() != 2)
        return std::nullopt;
    const QString &kind = pieces[0];
    const QString &rest = pieces[1];
    QString address;
    if (kind == QLatin1String("core"))
        address = BuildSettings::miseDocsWebsite() + "/lang/" + rest + ".html";
    else if (kind == QLatin1String("npm"))
        address = BuildSettings::npmWebsite() + "/package/" + rest;
    else if (kind == QLatin1String("pipx"))
        address = BuildSettings::pypiWebsite() + "/project/" + rest + "/";
    else if (kind == QLatin1String("cargo"))
        address = BuildSettings::cratesWebsite() + "/crates/" + rest;
    else if (kind == QLatin1String("gem"))
        address = BuildSettings::rubygemsWebsite() + "/gems/" + rest;
    else if (kind == QLatin1String("go"))
        address = BuildSettings::goDocsWebsite() + "/" + rest;
    else if (kind == QLatin1String("aqua") || kind == QLatin1String("ubi") || kind == QLatin1String("github"))
        address = BuildSettings::githubWebsite() + "/" + rest.split(u'/', Qt::SkipEmptyParts).mid(0, 2).join(u'/');
    else
        return std::nullopt;
    return Tool::webAddress(address);
}

QList<Tool> Inventory::parseMise(const QString &output, const MiseBackend &backend)
{
    const QJsonObject root = Json::object(Json::parse(output));
    QList<Tool> tools;
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString name = it.key();
        // Collected before any tool is made, because each entry's label depends on how many
        // versions are installed. Versions that are configured but not installed do not count.
        QList<Entry> installed;
        for (const QJsonValue &value : Json::array(it.value())) {
            Entry entry = decodeEntry(value);
            if (entry.installed)
                installed.append(std::move(entry));
        }
        for (const Entry &entry : std::as_const(installed)) {
            std::optional<QString> installation;
            // With node 20 and 22 both installed the removals name node@20 and node@22, so each
            // drops only its own version. A single version has no label and is removed as plain
            // node.
            if (installed.size() > 1)
                installation = entry.requestedVersion.value_or(entry.version);
            // The callback may be empty; then no file is read and the tools have no homepage.
            const std::optional<QString> id = backend ? backend(entry.installPath) : std::nullopt;
            tools.append(Tool{
                .source = Source::mise,
                .name = name,
                .version = entry.version,
                .registry = Registry(Registry::mise),
                .update = QStringList{"mise", "upgrade", name},
                .removal = Removal::command({"mise", "unuse", "--global", installation ? name + "@" + *installation : name}),
                .commands = {entry.installPath + "/"},
                .homepage = id ? misePage(*id) : std::nullopt,
                .installation = installation,
            });
        }
    }
    return tools;
}

QCoro::Task<QList<Tool>> Inventory::mise()
{
    if (!Shell::find("mise"))
        co_return QList<Tool>{};
    const QStringList arguments{"mise", "ls", "--global", "--json"};
    const ShellResult result = co_await runChecked(arguments);

    // The backend files are read off the main thread; a decoding error is
    // carried back and raised here.
    using Outcome = std::variant<QList<Tool>, DecodingError>;
    // Captured by value, so the worker thread holds its own string and does not depend on this
    // coroutine's locals.
    const QString output = result.output;
    // Held in a local: g++ 12 corrupts the heap with this temporary inside co_await.
    QFuture<Outcome> parsing = QtConcurrent::run([output]() -> Outcome {
        try {
            return parseMise(output, miseBackendFile);
        } catch (const DecodingError &error) {
            return error;
        }
    });
    Outcome outcome = co_await parsing;
    // Once the error case has been thrown the variant can only hold the list, so the std::get
    // below cannot fail.
    if (auto *error = std::get_if<DecodingError>(&outcome))
        throw DecodingError(*error);
    co_return std::get<QList<Tool>>(std::move(outcome));
}
