#pragma once

// Keys, bundles and images for the signature tests: keys come from the
// openssl command, signatures from the signing tool.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace Signing {

struct Ran {
    int status = -1;
    QByteArray output, errors;
};

inline Ran exec(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(-1);
    Ran ran{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
    return ran;
}

// Runs the signing tool, failing the test unless it succeeds.
inline QByteArray tool(const QStringList &arguments)
{
    const Ran ran = exec(QStringLiteral(VANTIK_SIGN_TOOL), arguments);
    EXPECT_EQ(ran.status, 0) << ran.errors.constData();
    return ran.output;
}

struct Key {
    QString pem; // path of the private key
    QByteArray publicKey; // base64 of the raw key, the setting's form
};

inline Key makeKey(const QString &path)
{
    const Ran ran = exec(QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", path});
    EXPECT_EQ(ran.status, 0) << ran.errors.constData();
    return Key{path, tool({"public-key", path}).trimmed()};
}

inline void write(const QString &path, const QByteArray &content, QFile::Permissions permissions = {})
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
    file.close();
    if (permissions)
        file.setPermissions(permissions);
}

inline QByteArray infoPlist(const QString &identifier, const QString &version)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                          "\t<key>CFBundleExecutable</key>\n\t<string>Vantik</string>\n"
                          "\t<key>CFBundleIdentifier</key>\n\t<string>%1</string>\n"
                          "\t<key>CFBundleShortVersionString</key>\n\t<string>%2</string>\n</dict>\n</plist>\n")
        .arg(identifier, version)
        .toUtf8();
}

// A small bundle: Info.plist, an executable script, a resource and a link.
inline void makeBundle(const QString &path, const QString &version,
                       const QString &identifier = QStringLiteral("app.vantik.Vantik"))
{
    write(path + "/Contents/Info.plist", infoPlist(identifier, version));
    write(path + "/Contents/MacOS/Vantik", "#!/bin/sh\necho " + version.toUtf8() + "\n",
          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
    write(path + "/Contents/Resources/readme.txt", "hello\n");
    QFile::link("readme.txt", path + "/Contents/Resources/about.txt");
}

} // namespace Signing
