#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// An application bundle folder: <path>/Contents/MacOS/<executable> with
// its info values in <path>/Contents/Info.plist (an XML property list).
class Bundle {
public:
    explicit Bundle(QString path) : m_path(std::move(path)) {}

    // The bundle of the running program, none when its executable does not
    // lie in a bundle's Contents/MacOS folder.
    static std::optional<Bundle> main();
    // The running program's path when it lies in a bundle, else empty.
    static QString mainExecutable();
    // The bundle holding this executable, none when it holds none.
    static std::optional<Bundle> containing(const QString &executable);

    const QString &path() const { return m_path; }
    QString infoPlistPath() const;
    // Every value of Info.plist: texts, integers, reals, booleans, dates,
    // data, arrays and dictionaries; empty when the file is missing or is
    // not a property list with a dictionary at its top.
    QVariantMap info() const;
    // One info value, none when absent.
    std::optional<QVariant> infoValue(const QString &key) const;

    // The dictionary of an XML property list; none when it cannot be read.
    static std::optional<QVariantMap> readPropertyList(const QByteArray &xml);

private:
    QString m_path;
};
