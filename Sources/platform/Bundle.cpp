/*
 * Finds the macOS application bundle around an executable and reads its Info.plist. The bundle is
 * found from the folder names alone; info() then loads the file afresh on each call and parses it
 * with readPropertyList(), where readDictionary() and readValue() call each other to follow nested
 * values. One unreadable value makes the whole list fail, and info() turns that into an empty map,
 * so its callers cannot tell a missing file from a malformed one.
 */
#include "platform/Bundle.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

namespace {

// Reads the element the reader stands on (a start element) and everything
// inside it; none for anything that is not a property-list value.
std::optional<QVariant> readValue(QXmlStreamReader &xml);

// Expects the reader on the start of a "dict" and, on success, leaves it on the matching end,
// which the caller's own loop needs to find the next sibling. Keys and values must alternate; a
// repeated key keeps its last value.
std::optional<QVariantMap> readDictionary(QXmlStreamReader &xml)
{
    QVariantMap map;
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key"))
            return std::nullopt;
        const QString key = xml.readElementText();
        if (xml.hasError() || !xml.readNextStartElement())
            return std::nullopt;
        auto value = readValue(xml);
        if (!value)
            return std::nullopt;
        map.insert(key, *value);
    }
    // The loop ends both at the closing tag and at a parse error, so only this check keeps a
    // truncated dictionary from passing as complete.
    if (xml.hasError())
        return std::nullopt;
    return map;
}

std::optional<QVariant> readValue(QXmlStreamReader &xml)
{
    const auto name = xml.name();
    if (name == QLatin1String("dict")) {
        auto map = readDictionary(xml);
        return map ? std::optional<QVariant>(*map) : std::nullopt;
    }
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (xml.readNextStartElement()) {
            auto value = readValue(xml);
            if (!value)
                return std::nullopt;
            list.append(*value);
        }
        if (xml.hasError())
            return std::nullopt;
        return QVariant(list);
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        // Moves on to the element's end tag. Otherwise the enclosing loop would meet that tag next
        // and take it for the end of its own dictionary or array.
        xml.skipCurrentElement();
        return QVariant(value);
    }
    // Copied before the text is read, because the name only refers to data of the reader, which
    // moves on with the next call.
    const QString tag = name.toString();
    const QString text = xml.readElementText();
    if (xml.hasError())
        return std::nullopt;
    if (tag == QLatin1String("string"))
        return QVariant(text);
    if (tag == QLatin1String("integer")) {
        bool ok = false;
        // Empty text, other characters and numbers beyond 64 bits all clear the flag and so give
        // none.
        const qint64 value = text.trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }
    if (tag == QLatin1String("real")) {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }
    if (tag == QLatin1String("date")) {
        const QDateTime value = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        return value.isValid() ? std::optional<QVariant>(value) : std::nullopt;
    }
    // Decoding skips characters outside the Base64 alphabet, so line breaks and indentation in the
    // element do no harm.
    if (tag == QLatin1String("data"))
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    return std::nullopt;
}

} // namespace

std::optional<Bundle> Bundle::main()
{
    return containing(QCoreApplication::applicationFilePath());
}

QString Bundle::mainExecutable() { return main() ? QCoreApplication::applicationFilePath() : QString(); }

std::optional<Bundle> Bundle::containing(const QString &executable)
{
    if (executable.isEmpty())
        return std::nullopt;
    // For "/Applications/Some.app/Contents/MacOS/Some" this starts at "MacOS", climbs through
    // "Contents" and ends at "/Applications/Some.app". The ".app" ending itself is not required.
    QDir folder = QFileInfo(executable).absoluteDir();
    if (folder.dirName() != QLatin1String("MacOS") || !folder.cdUp() || folder.dirName() != QLatin1String("Contents")
        || !folder.cdUp())
        return std::nullopt;
    return Bundle(folder.absolutePath());
}

QString Bundle::infoPlistPath() const { return m_path + QStringLiteral("/Contents/Info.plist"); }

QVariantMap Bundle::info() const
{
    QFile file(infoPlistPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return readPropertyList(file.readAll()).value_or(QVariantMap());
}

std::optional<QVariant> Bundle::infoValue(const QString &key) const
{
    const QVariantMap values = info();
    // Looking the key up this way keeps an absent key apart from one with an empty value.
    const auto it = values.constFind(key);
    if (it == values.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QVariantMap> Bundle::readPropertyList(const QByteArray &data)
{
    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist"))
        return std::nullopt;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict"))
        return std::nullopt;
    return readDictionary(xml);
}
