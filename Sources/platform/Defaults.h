#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QSettings;
class QTemporaryDir;

// The user's defaults: plain keys with booleans, numbers, texts, text
// arrays, dates and data. A stored value of another type reads as absent,
// so a corrupted value never reaches the callers as something else.
class Defaults {
public:
    // The user's standard defaults (QSettings in the native format, an INI
    // file in the configuration folder).
    static Defaults &standard();
    // Defaults kept in the given file (INI format); for tests.
    explicit Defaults(const QString &file);
    ~Defaults();
    Defaults(const Defaults &) = delete;
    Defaults &operator=(const Defaults &) = delete;

    bool contains(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> number(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    std::optional<QStringList> stringArray(const QString &key) const;
    std::optional<QByteArray> data(const QString &key) const;
    std::optional<QDateTime> date(const QString &key) const;
    // A dictionary from text to date; entries that are no date are skipped.
    // Reading an unchanged value again parses nothing.
    std::optional<QMap<QString, QDateTime>> dateDictionary(const QString &key) const;

    // Each change is written at once. One that cannot be written is undone,
    // so what is read is what is stored, and the cause is given back
    // (none when the change is stored).
    using WriteError = std::optional<QString>;
    WriteError setBoolean(const QString &key, bool value);
    WriteError setInteger(const QString &key, qint64 value);
    WriteError setNumber(const QString &key, double value);
    WriteError setString(const QString &key, const QString &value);
    WriteError setStringArray(const QString &key, const QStringList &value);
    WriteError setData(const QString &key, const QByteArray &value);
    WriteError setDate(const QString &key, const QDateTime &value);
    // Storing the dictionary the key already holds in full writes nothing.
    WriteError setDateDictionary(const QString &key, const QMap<QString, QDateTime> &value);
    WriteError remove(const QString &key);

    // Writes pending changes and reads what other processes wrote.
    void sync();

private:
    Defaults();
    QVariant raw(const QString &key) const;
    // Sets (or, without a value, removes) the key and writes it.
    WriteError store(const QString &key, const std::optional<QVariant> &value);
    std::unique_ptr<QTemporaryDir> m_spare; // outlives the settings kept in it
    std::unique_ptr<QSettings> m_settings;
    // The last write failed: the next one takes a new settings object.
    bool m_failed = false;
    // The date dictionaries as last read or stored, with the stored text
    // they came from; whole when no entry of the text was dropped.
    struct Dictionary {
        QString text;
        QMap<QString, QDateTime> map;
        bool whole = false;
    };
    mutable QHash<QString, Dictionary> m_dictionaries;
};
