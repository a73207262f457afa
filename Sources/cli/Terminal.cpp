/*
 * Answers the command line: it turns arguments into a request, runs it and returns the exit code.
 * request() first decides whether the arguments are meant for the terminal at all; run() then
 * either prints a fixed text or refreshes a store and prints its tools as a table or JSON. Results
 * go to stdout, while progress, problems and errors go to stderr, so a script can read the one
 * without the other. leaveLink() replaces the process image when it was started through a link.
 */
#include "cli/Terminal.h"

#include "platform/Localized.h"

#include "platform/Defaults.h"
#include "platform/OpenFiles.h"
#include "store/AppVersion.h"
#include "store/Store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <sys/auxv.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {


// Number of user-perceived characters.
qsizetype characters(const QString &text)
{
    // A letter followed by a combining accent is two code units but one grapheme, so it counts as
    // 1 and the table's columns stay aligned.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

void writeAll(int descriptor, const QByteArray &bytes)
{
    // write() may take only part of the bytes, so the loop goes on from where it stopped. An error
    // ends it silently; it serves only messages on stderr.
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(descriptor, bytes.constData() + written, bytes.size() - written);
        if (n <= 0)
            return;
        written += n;
    }
}

// A script reading the output must not take an unwritten listing for an
// empty one.
int outputFailed()
{
    Terminal::printError(localized("Couldn’t write the output: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    return 1;
}

QJsonValue optionalValue(const std::optional<QString> &value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

} // namespace

// Gives nothing when the arguments aren't a terminal request. A program file named `vantik` always
// makes one, even without further words; under another name the first word has to be `list` or
// `outdated`.
std::optional<Terminal::Request> Terminal::request(const QStringList &arguments)
{
    if (arguments.isEmpty())
        return std::nullopt;
    QStringList words;
    if (QFileInfo(arguments.first()).fileName() == QLatin1String("vantik")) {
        words = arguments.mid(1);
    } else if (arguments.size() >= 2 && (arguments[1] == QLatin1String("list") || arguments[1] == QLatin1String("outdated"))) {
        words = arguments.mid(1);
    } else {
        return std::nullopt;
    }

    bool json = false;
    std::optional<QString> command;
    for (const QString &word : words) {
        // Words are taken from left to right and the first decisive one wins: `--help foo` gives
        // help, but `foo --help` reports foo as unknown.
        if (word == QLatin1String("-h") || word == QLatin1String("--help") || word == QLatin1String("help"))
            return Request::help();
        if (word == QLatin1String("-v") || word == QLatin1String("--version"))
            return Request::version();
        if (word == QLatin1String("--json")) {
            json = true;
        } else if (word == QLatin1String("list") || word == QLatin1String("outdated")) {
            // Only one command is accepted, so `list outdated` reports `outdated` as unknown.
            if (command)
                return Request::unknown(word);
            command = word;
        } else {
            return Request::unknown(word);
        }
    }
    // Without a command the comparison is false, so a bare `vantik` lists everything.
    return Request::list(command == QLatin1String("outdated"), json);
}

void Terminal::leaveLink(char **argv)
{
    // The path the process image was started from, as given to exec.
    const char *started = reinterpret_cast<const char *>(getauxval(AT_EXECFN));
    if (!started)
        return;
    // With a null buffer realpath() allocates the result, which is freed below.
    char *resolved = realpath(started, nullptr);
    if (!resolved)
        return;
    // Once started by its resolved path the new image finds both strings equal and goes on, so
    // this can't loop. A relative path differs as well and leads to one restart.
    if (std::strcmp(resolved, started) != 0) {
        // The real executable raises the limit itself, from the one we had.
        OpenFiles::restoreForChild();
        execv(resolved, argv); // only returns when it failed; then carry on here
        OpenFiles::raiseLimit();
    }
    std::free(resolved);
}

QString Terminal::helpText()
{
    return localized("Every CLI on your computer, in one list.\n"
              "\n"
              "Usage:\n"
              "  vantik [list]      everything that’s installed\n"
              "  vantik outdated    only what has a new version\n"
              "\n"
              "Options:\n"
              "  --json             structured output, for scripts and agents\n"
              "  --version          Vantik’s version\n"
              "  --help             this help\n"
              "\n"
              "To update or delete, open Vantik from its tray icon.");
}

QString Terminal::emptyMessage(bool outdated)
{
    return outdated ? localized("Everything is up to date") : localized("No CLIs found.");
}

// Lays out source, name, version and latest version in columns. The first pass finds the widest
// entry of each of the first three, the second pads to it: beside `ripgrep`, 7 wide, `git` gets 4
// spaces. The last column needs no padding.
QString Terminal::table(const QList<Tool> &tools)
{
    QList<QStringList> rows;
    qsizetype widths[3] = {0, 0, 0};
    for (const Tool &tool : tools) {
        QStringList row = {tool.source.title(), tool.displayName(), tool.version.value_or(QStringLiteral("?")),
                           tool.latest ? QStringLiteral("→ ") + *tool.latest : QString()};
        for (int column = 0; column < 3; ++column)
            widths[column] = std::max(widths[column], characters(row[column]));
        rows.append(row);
    }
    // Any Unicode white space, not only ASCII: a no-break space left at the
    // end of a version would otherwise survive.
    static const QRegularExpression trailing(QStringLiteral("\\s+$"),
                                             QRegularExpression::UseUnicodePropertiesOption);
    QStringList lines;
    for (QStringList &row : rows) {
        for (int column = 0; column < 3; ++column)
            row[column] += QString(widths[column] - characters(row[column]), u' ');
        // Where there is no latest version the row would end in padding and a separator, which are
        // cut off here.
        lines.append(row.join(QStringLiteral("  ")).remove(trailing));
    }
    return lines.join(u'\n');
}

// A missing value is written as null and not left out, so every tool has the same keys.
QString Terminal::json(const QList<Tool> &tools, const QHash<Source, QString> &problems)
{
    QJsonArray entries;
    for (const Tool &tool : tools) {
        QJsonObject entry;
        entry.insert("name", tool.name);
        entry.insert("source", tool.source.rawValue());
        entry.insert("installation", optionalValue(tool.installation));
        entry.insert("version", optionalValue(tool.version));
        entry.insert("latest", optionalValue(tool.latest));
        entry.insert("updateCommand", tool.update ? QJsonValue(QJsonArray::fromStringList(*tool.update))
                                                  : QJsonValue(QJsonValue::Null));
        entries.append(entry);
    }
    QJsonArray problemList;
    // Goes through the sources in their fixed order, because the order of a QHash isn't stable and
    // the output should be.
    for (Source source : Source::allCases()) {
        if (problems.contains(source))
            problemList.append(QJsonObject{{"source", source.rawValue()}, {"message", problems.value(source)}});
    }
    // QJsonObject keeps its keys sorted and never escapes "/".
    const QJsonObject root{{"tools", entries}, {"problems", problemList}};
    // Indented JSON ends in a line break and print() adds its own, so this one is trimmed.
    return QString::fromUtf8(QJsonDocument(root).toJson(QJsonDocument::Indented)).trimmed();
}

bool Terminal::print(const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    // stdout is buffered, so a full disk or closed pipe may only show up on flushing; both steps
    // have to succeed.
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) == size_t(bytes.size())
           && std::fflush(stdout) == 0;
}

void Terminal::printError(const QString &text) { writeAll(STDERR_FILENO, (text + "\n").toUtf8()); }

// The exit code is 2 for an unknown word, 1 when the output couldn't be written and 0 otherwise.
QCoro::Task<int> Terminal::run(Request request)
{
    switch (request.kind) {
    case Request::Kind::unknown:
        printError(localized("Unknown option: %1").arg(request.argument));
        printError(QString());
        printError(helpText());
        co_return 2;
    case Request::Kind::help:
        co_return print(helpText()) ? 0 : outputFailed();
    case Request::Kind::version:
        co_return print(AppInstaller::currentVersion()) ? 0 : outputFailed();
    case Request::Kind::list:
        break;
    }

    Store store(Defaults::standard());
    // Asks about stderr, where the progress text goes: it still appears when stdout is piped, and
    // stays out of a log that collects stderr.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    if (terminal)
        writeAll(STDERR_FILENO, localized("Checking…").toUtf8());
    co_await store.refresh();
    // Returns to the start of the line and erases it, so no progress text remains before the
    // listing.
    if (terminal)
        writeAll(STDERR_FILENO, "\r\x1b[K");

    QList<Tool> tools = store.tools();
    if (request.outdated)
        tools.removeIf([](const Tool &tool) { return !tool.latest; });

    // The JSON carries the problems itself, so this returns before they are printed to stderr. No
    // tools give an empty array, not the message for people.
    if (request.json)
        co_return print(json(tools, store.problems())) ? 0 : outputFailed();
    if (!print(tools.isEmpty() ? emptyMessage(request.outdated) : table(tools)))
        co_return outputFailed();
    // Problems with single sources are reported after the listing and leave the exit code at 0.
    for (Source source : Source::allCases()) {
        if (store.problems().contains(source))
            printError(source.title() + ": " + store.problems().value(source));
    }
    co_return 0;
}
