#include "platform/Defaults.h"

#include "platform/BuildSettings.h"
#include "platform/Localized.h"
#include "platform/RegularFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <filesystem>

// Every value is stored wrapped with its type, so that reading can tell a
// text from a list or data even in the INI format.
namespace {
const QString booleanTag = QStringLiteral("b:");
const QString integerTag = QStringLiteral("i:");
const QString numberTag = QStringLiteral("n:");
const QString stringTag = QStringLiteral("s:");
const QString dateTag = QStringLiteral("d:");
const QString arrayTag = QStringLiteral("a:");
const QString dictionaryTag = QStringLiteral("m:");

QString dateText(const QDateTime &date) { return date.toUTC().toString(Qt::ISODateWithMs); }

std::optional<QDateTime> dateFrom(const QString &text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

// QSettings opens its file with a blocking open, which waits for ever on a
// named pipe: only a regular file (or none yet) is ever handed to it.
bool openable(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode);
}

// Writing takes the lock file beside the settings, and a lock held by
// someone is opened (blocking) to read who: a pipe or folder there would
// hang every write, and a dangling or looping link is retried for ever. The
// link itself is looked at, so only a regular file or none is taken.
bool lockable(const QString &path)
{
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode);
}

bool usable(const QString &file) { return openable(file) && lockable(file + ".lock"); }

// The file QSettings is given: the user's own, or a throw-away copy of what
// can be read of it.
QString settingsFile(const QString &file, const QTemporaryDir *spare)
{
    if (!spare)
        return file;
    const QString copy = spare->filePath("defaults.conf");
    if (const auto content = readRegularFile(file)) {
        QFile out(copy);
        if (out.open(QIODevice::WriteOnly))
            out.write(*content);
    }
    return copy;
}

// Why the settings file cannot be written: QSettings tells only that it
// could not, so the steps of its write are tried again for their error.
QString writeError(const QString &file)
{
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(QFileInfo(file).absolutePath()).toStdString(), error);
    if (error)
        return QString::fromLocal8Bit(error.message());
    QSaveFile probe(file);
    if (!probe.open(QIODevice::WriteOnly))
        return probe.errorString();
    probe.cancelWriting();
    QLockFile lock(file + ".lock");
    if (!lock.tryLock(0))
        return localized("Another program is writing the settings.");
    return localized("The settings couldn’t be saved.");
}

} // namespace

// The native format of QSettings here is this INI file.
Defaults::Defaults()
    : Defaults(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/"
               + BuildSettings::bundleIdentifier() + ".conf")
{
}

// A file that cannot be used safely is read from a copy (empty when it is
// no regular file), and what is set goes to that throw-away copy.
Defaults::Defaults(const QString &file)
    : m_spare(usable(file) ? nullptr : std::make_unique<QTemporaryDir>()),
      m_settings(std::make_unique<QSettings>(settingsFile(file, m_spare.get()), QSettings::IniFormat))
{
}

Defaults::~Defaults() = default;

Defaults &Defaults::standard()
{
    static Defaults defaults;
    return defaults;
}

QVariant Defaults::raw(const QString &key) const { return m_settings->value(key); }

Defaults::WriteError Defaults::store(const QString &key, const std::optional<QVariant> &value)
{
    if (m_failed) {
        // A settings object keeps its error for its life, so each write
        // after a failure takes a new one. The old one goes first: the new
        // one's first sync then tells whether its file can be written now.
        const QString file = m_settings->fileName();
        m_settings.reset();
        m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
        m_failed = false;
    }
    const std::optional<QVariant> before =
        m_settings->contains(key) ? std::optional(m_settings->value(key)) : std::nullopt;
    const auto put = [this, &key](const std::optional<QVariant> &content) {
        if (content)
            m_settings->setValue(key, *content);
        else
            m_settings->remove(key);
    };
    put(value);
    const QString file = m_settings->fileName();
    if (!usable(file))
        return std::nullopt;
    m_settings->sync();
    if (m_settings->status() != QSettings::AccessError)
        return std::nullopt;
    const QString cause = writeError(file);
    put(before);
    m_failed = true;
    return cause;
}

bool Defaults::contains(const QString &key) const { return m_settings->contains(key); }

static std::optional<QString> tagged(const QVariant &value, const QString &tag)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    if (!text.startsWith(tag))
        return std::nullopt;
    return text.mid(tag.size());
}

std::optional<bool> Defaults::boolean(const QString &key) const
{
    const auto text = tagged(raw(key), booleanTag);
    if (text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<qint64> Defaults::integer(const QString &key) const
{
    const auto text = tagged(raw(key), integerTag);
    bool ok = false;
    const qint64 value = text ? text->toLongLong(&ok) : 0;
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<double> Defaults::number(const QString &key) const
{
    const auto text = tagged(raw(key), numberTag);
    bool ok = false;
    const double value = text ? text->toDouble(&ok) : 0;
    return ok ? std::optional(value) : std::nullopt;
}

std::optional<QString> Defaults::string(const QString &key) const { return tagged(raw(key), stringTag); }

std::optional<QStringList> Defaults::stringArray(const QString &key) const
{
    const auto text = tagged(raw(key), arrayTag);
    if (!text)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isArray())
        return std::nullopt;
    QStringList list;
    for (const QJsonValue &item : document.array()) {
        if (!item.isString())
            return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

std::optional<QMap<QString, QDateTime>> Defaults::dateDictionary(const QString &key) const
{
    // The usage logs hold an entry per command file: tens of thousands of
    // dates, read at every work window while they rarely change.
    const QVariant value = raw(key);
    const auto known = m_dictionaries.constFind(key);
    if (known != m_dictionaries.cend() && value.typeId() == QMetaType::QString && value.toString() == known->text)
        return known->map;
    const auto text = tagged(value, dictionaryTag);
    if (!text)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    if (!document.isObject())
        return std::nullopt;
    QMap<QString, QDateTime> map;
    const QJsonObject object = document.object();
    // An entry that is no date is dropped alone: one bad date must not cost
    // every other entry.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (const auto date = it.value().isString() ? dateFrom(it.value().toString()) : std::nullopt)
            map.insert(it.key(), *date);
    }
    m_dictionaries.insert(key, Dictionary{value.toString(), map, map.size() == object.size()});
    return map;
}

std::optional<QByteArray> Defaults::data(const QString &key) const
{
    const QVariant value = raw(key);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

std::optional<QDateTime> Defaults::date(const QString &key) const
{
    const auto text = tagged(raw(key), dateTag);
    if (!text)
        return std::nullopt;
    return dateFrom(*text);
}

Defaults::WriteError Defaults::setBoolean(const QString &key, bool value)
{
    return store(key, booleanTag + (value ? "1" : "0"));
}

Defaults::WriteError Defaults::setInteger(const QString &key, qint64 value)
{
    return store(key, integerTag + QString::number(value));
}

Defaults::WriteError Defaults::setNumber(const QString &key, double value)
{
    return store(key, numberTag + QString::number(value, 'g', 17));
}

Defaults::WriteError Defaults::setString(const QString &key, const QString &value)
{
    return store(key, stringTag + value);
}

Defaults::WriteError Defaults::setStringArray(const QString &key, const QStringList &value)
{
    const QJsonDocument document(QJsonArray::fromStringList(value));
    return store(key, arrayTag + QString::fromUtf8(document.toJson(QJsonDocument::Compact)));
}

Defaults::WriteError Defaults::setDateDictionary(const QString &key, const QMap<QString, QDateTime> &value)
{
    const auto known = m_dictionaries.constFind(key);
    if (known != m_dictionaries.cend() && known->whole && known->map == value) {
        const QVariant stored = raw(key);
        if (stored.typeId() == QMetaType::QString && stored.toString() == known->text)
            return std::nullopt;
    }
    QJsonObject object;
    for (auto it = value.begin(); it != value.end(); ++it)
        object.insert(it.key(), dateText(it.value()));
    const QString text = dictionaryTag + QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    const WriteError error = store(key, text);
    if (!error)
        m_dictionaries.insert(key, Dictionary{text, value, true});
    return error;
}

Defaults::WriteError Defaults::setData(const QString &key, const QByteArray &value) { return store(key, value); }

Defaults::WriteError Defaults::setDate(const QString &key, const QDateTime &value)
{
    return store(key, dateTag + dateText(value));
}

Defaults::WriteError Defaults::remove(const QString &key) { return store(key, std::nullopt); }

void Defaults::sync()
{
    if (usable(m_settings->fileName()))
        m_settings->sync();
}
