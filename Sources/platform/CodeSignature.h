#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// Signatures of application bundles and update images, made with the
// maker's Ed25519 key.
//
// A signed bundle holds Contents/_CodeSignature/CodeResources (a manifest:
// identifier, team and the SHA-256 of every other file by relative path)
// and Contents/_CodeSignature/CodeSignature (the signature of the
// manifest's bytes). An image is a tar archive of Vantik.app followed by a
// trailer: the team, its length (two bytes, big-endian), the magic and the
// signature of every byte before the signature.
namespace CodeSignature {

// A check that did not pass, or a key that cannot be used.
class Invalid : public Error {
public:
    using Error::Error;
};

// What a check asks of the signer: the team, and the bundle identifier
// when it names one.
struct Requirement {
    std::optional<QString> identifier;
    QString team;
};

inline constexpr char imageMagic[] = "VNTKSIG1";
inline constexpr int signatureSize = 64;
inline constexpr int publicKeySize = 32;

inline const QString manifestPath = QStringLiteral("Contents/_CodeSignature/CodeResources");
inline const QString signaturePath = QStringLiteral("Contents/_CodeSignature/CodeSignature");

// The maker's public key from the build settings (base64 of the raw
// 32-byte key); none when unset or malformed.
std::optional<QByteArray> developerKey();

// Checks a bundle folder or an image file against a requirement with the
// maker's key. Throws Invalid on any mismatch.
void verify(const QString &location, const Requirement &requirement);
void verify(const QString &location, const Requirement &requirement, const QByteArray &publicKey);

// Every file of a bundle except the two signature files, by relative path:
// "sha256:<hex>" for a file, "link:<destination>" for a symbolic link.
// Throws Invalid for anything else (a device, a socket) or an unreadable file.
QMap<QString, QString> contents(const QString &bundle);
// The manifest's bytes for a bundle.
QByteArray manifest(const QString &bundle, const QString &identifier, const QString &team);

// Signing, with a PEM private key; used by the signing tool.
QByteArray sign(const QByteArray &message, const QByteArray &privateKeyPem);
QByteArray publicKeyOf(const QByteArray &privateKeyPem);
void signBundle(const QString &bundle, const QString &identifier, const QString &team, const QByteArray &privateKeyPem);
// Appends the trailer to a file (a finished tar archive).
void signImage(const QString &file, const QString &team, const QByteArray &privateKeyPem);

} // namespace CodeSignature
