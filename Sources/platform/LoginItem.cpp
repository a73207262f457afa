/*
 * Registers, recognises and removes the autostart entry that opens the application at login. A
 * private read classifies whatever lies at the entry path, and status, registerItem and unregister
 * act on that class. An entry is recognised by its Exec command, so execArguments has to undo
 * exactly what execValue does; if the two drift apart, the application no longer knows its own
 * entry.
 */
#include "platform/LoginItem.h"

#include "platform/BuildSettings.h"
#include "platform/Bundle.h"
#include "platform/Error.h"
#include "platform/Localized.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>

namespace {

const QString group = QStringLiteral("[Desktop Entry]");

// Characters that make an Exec argument need double quotes, and those that
// need a backslash inside them.
const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
// Used both when quoting and when parsing, so the two directions agree on which backslashes are
// escapes.
const QString escapedInQuotes = QStringLiteral("\"`$\\");

QString quotedArgument(const QString &argument)
{
    QString text = argument;
    // An empty argument is not plain either: it is written as a pair of quotes, since otherwise it
    // would vanish between two spaces.
    const bool plain = !text.isEmpty() && std::none_of(text.begin(), text.end(), [](QChar c) { return reserved.contains(c); });
    if (!plain) {
        QString quoted = QStringLiteral("\"");
        for (const QChar c : text) {
            if (escapedInQuotes.contains(c))
                quoted.append(QLatin1Char('\\'));
            quoted.append(c);
        }
        text = quoted + QLatin1Char('"');
    }
    // A single percent sign starts a field code in Exec, so it is doubled in plain and quoted
    // arguments alike. For example, /opt/My App/50% becomes "/opt/My App/50%%".
    return text.replace(QLatin1Char('%'), QStringLiteral("%%"));
}

// The string escapes of desktop-entry values, applied before the quoting.
QString escapedValue(const QString &text)
{
    QString value;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\': value.append(QStringLiteral("\\\\")); break;
        case u'\n': value.append(QStringLiteral("\\n")); break;
        case u'\t': value.append(QStringLiteral("\\t")); break;
        case u'\r': value.append(QStringLiteral("\\r")); break;
        default: value.append(c);
        }
    }
    return value;
}

// Reverses escapedValue and also accepts \s for a space. A lone backslash at the end of the value
// is kept as it is.
QString unescapedValue(const QString &value)
{
    QString text;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\') || i + 1 == value.size()) {
            text.append(value[i]);
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case u's': text.append(QLatin1Char(' ')); break;
        case u'n': text.append(QLatin1Char('\n')); break;
        case u't': text.append(QLatin1Char('\t')); break;
        case u'r': text.append(QLatin1Char('\r')); break;
        case u'\\': text.append(QLatin1Char('\\')); break;
        // An unknown escape keeps both characters, so a \$ written with a single backslash still
        // reaches execArguments as an escaped dollar sign.
        default: text.append(QLatin1Char('\\')).append(next);
        }
    }
    return text;
}

// The values of the [Desktop Entry] group; none when the text has no such group.
std::optional<QHash<QString, QString>> entryValues(const QString &text)
{
    std::optional<QHash<QString, QString>> values;
    bool inGroup = false;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line.trimmed() == group;
            // A second header of the same group keeps the values gathered so far.
            if (inGroup && !values)
                values.emplace();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips keys of other groups, comments and lines without an equals sign. Past this point
        // inGroup is true, so values has been set and can be dereferenced.
        if (!inGroup || line.startsWith(QLatin1Char('#')) || equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // The first occurrence of a key wins; later duplicates are ignored.
        if (!values->contains(key))
            values->insert(key, line.mid(equals + 1).trimmed());
    }
    return values;
}

} // namespace

LoginItem::LoginItem(QString entryPath, QString executable)
    : m_entryPath(std::move(entryPath)), m_executable(std::move(executable))
{
}

LoginItem LoginItem::mainApp()
{
    // Only a bundle's executable gets a login item: a loose build has no
    // lasting place to start from.
    return LoginItem(standardEntryPath(), Bundle::mainExecutable());
}

QString LoginItem::standardEntryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart/")
           + BuildSettings::bundleIdentifier() + QStringLiteral(".desktop");
}

QString LoginItem::execValue(const QStringList &arguments)
{
    QStringList quoted;
    for (const QString &argument : arguments)
        quoted.append(quotedArgument(argument));
    // Escaping runs over the finished quoting: a $ in an argument is \$ inside the quotes and \\$
    // in the file. execArguments takes the two layers off in the opposite order.
    return escapedValue(quoted.join(QLatin1Char(' ')));
}

// Splits the unescaped text at spaces and tabs outside quotes. Quoted and bare pieces that touch
// form one argument, so a"b c"d gives the single argument ab cd.
std::optional<QStringList> LoginItem::execArguments(const QString &value)
{
    const QString text = unescapedValue(value);
    QStringList arguments;
    QString current;
    // Tells an argument that is empty but present, written as "", from no argument at all; testing
    // current for emptiness would lose it.
    bool started = false, quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == QLatin1Char('"'))
                quoted = false;
            else if (c == QLatin1Char('\\') && i + 1 < text.size() && escapedInQuotes.contains(text[i + 1]))
                current.append(text[++i]);
            else if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('%'))
                current.append(text[++i]);
            else
                current.append(c);
        } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
            if (started)
                arguments.append(current);
            current.clear();
            started = false;
        } else {
            started = true;
            if (c == QLatin1Char('"'))
                quoted = true;
            else if (c == QLatin1Char('%') && i + 1 < text.size() && text[i + 1] == QLatin1Char('%'))
                current.append(text[++i]);
            else
                current.append(c);
        }
    }
    // The quote was never closed, so where the last argument ends is unknown.
    if (quoted)
        return std::nullopt;
    if (started)
        arguments.append(current);
    return arguments;
}

LoginItem::Entry LoginItem::read(QString *error) const
{
    const QFileInfo info(m_entryPath);
    // A dangling link fails exists() yet still occupies the path, so it must not count as missing.
    if (!info.exists() && !info.isSymLink())
        return Entry::missing;
    // A pipe or device there is never opened: that could wait for ever.
    const std::optional<QByteArray> content = readRegularFile(m_entryPath);
    if (!content) {
        if (error) {
            // The file is opened again only to obtain the system's error text. isFile() is tested
            // first, so the open is not tried on a pipe or device.
            QFile file(m_entryPath);
            *error = info.isFile() && !file.open(QIODevice::ReadOnly) ? file.errorString()
                                                                      : localized("The file isn’t a regular file.");
        }
        return Entry::unreadable;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(*content);
    if (decoder.hasError()) {
        if (error)
            *error = localized("The file isn’t UTF-8 text.");
        return Entry::unreadable;
    }
    const auto values = entryValues(text);
    if (!values)
        return Entry::foreign;
    const auto arguments = execArguments(values->value(QStringLiteral("Exec")));
    // Ours has exactly two arguments, the program and the login argument. A missing Exec key gives
    // an empty list and therefore counts as foreign.
    if (m_executable.isEmpty() || !arguments || arguments->size() != 2 || arguments->last() != loginArgument())
        return Entry::foreign;
    if (arguments->first() != m_executable) {
        // Written by a copy of Vantik elsewhere, exactly as we write ours.
        const QString inBundle = QStringLiteral("/Contents/MacOS/") + QFileInfo(m_executable).fileName();
        // With /opt/A.app/Contents/MacOS/App as our executable, an entry for
        // /home/A.app/Contents/MacOS/App is another copy, while one for /usr/bin/App is foreign.
        return arguments->first().endsWith(inBundle) ? Entry::otherCopy : Entry::foreign;
    }
    // Either key can switch the entry off. When both are absent it is on, which is the form
    // registerItem writes.
    const bool hidden = values->value(QStringLiteral("Hidden")) == QLatin1String("true");
    const bool switchedOff = values->value(QStringLiteral("X-GNOME-Autostart-enabled")) == QLatin1String("false");
    return hidden || switchedOff ? Entry::oursSwitchedOff : Entry::ours;
}

LoginItem::Status LoginItem::status() const
{
    // Needed before reading: with no entry present, read would answer missing and the status would
    // be notRegistered, although there is nothing to start.
    if (m_executable.isEmpty())
        return Status::notFound;
    switch (read()) {
    case Entry::missing:
    case Entry::oursSwitchedOff:
        return Status::notRegistered;
    case Entry::ours:
        return Status::enabled;
    case Entry::otherCopy:
    case Entry::foreign:
    case Entry::unreadable:
        break;
    }
    return Status::notFound;
}

void LoginItem::registerItem() const
{
    if (m_executable.isEmpty())
        throw ShellError(localized("Vantik isn’t running from its application bundle."));
    QString error;
    // The error text is filled in only for an unreadable entry, the one case that uses it.
    switch (read(&error)) {
    case Entry::foreign:
        throw ShellError(localized("There’s already another login item at %1.").arg(m_entryPath));
    case Entry::unreadable:
        throw FileError(localized("Couldn’t read %1: %2").arg(m_entryPath, error));
    case Entry::missing:
    case Entry::ours:
    case Entry::oursSwitchedOff:
    case Entry::otherCopy:
        break;
    }

    // The whole entry is written anew, without Hidden or the GNOME key, so registering also turns
    // a switched-off entry back on.
    const QString text = group + QStringLiteral("\nType=Application\nName=Vantik\nExec=")
                         + execValue({m_executable, loginArgument()}) + QStringLiteral("\nTerminal=false\n");
    // The folder's own error is the cause: the write that would follow only
    // finds no folder.
    std::error_code folderError;
    std::filesystem::create_directories(QFile::encodeName(QFileInfo(m_entryPath).absolutePath()).toStdString(),
                                        folderError);
    if (folderError)
        throw FileError(QString::fromLocal8Bit(folderError.message()));
    QSaveFile file(m_entryPath);
    if (!file.open(QIODevice::WriteOnly))
        throw FileError(file.errorString());
    // The result needs no check here: QSaveFile remembers a failed write, and commit then fails
    // and leaves the existing file in place.
    file.write(text.toUtf8());
    if (!file.commit())
        throw FileError(file.errorString());
}

void LoginItem::unregister() const
{
    const Entry entry = read();
    // Returns quietly for a missing entry, so a second call does nothing. Another copy's entry is
    // left too, although registerItem would replace it.
    if (entry != Entry::ours && entry != Entry::oursSwitchedOff)
        return;
    QFile file(m_entryPath);
    if (!file.remove())
        throw FileError(file.errorString());
}
