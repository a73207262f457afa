/*
 * Signs application folders and update images with Ed25519 through OpenSSL and checks such
 * signatures against a required team. Checking enters through verify, which picks the folder or
 * the image path; both test the signature over raw bytes before comparing the team those bytes
 * name. For a folder, contents lists what is on disk both when the manifest is made and when it is
 * checked, so the two sides compare like with like. For an image, signImage appends a trailer that
 * readTrailer takes apart from the end. Failures surface as Invalid exceptions, while the small
 * helpers return false or no value and leave the message to their callers.
 */
#include "platform/CodeSignature.h"

#include "platform/BuildSettings.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QThread>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace CodeSignature {

namespace {

// These deleters let unique_ptr release OpenSSL objects on every way out, including the throws
// below.
struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

bool checkSignature(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey)
{
    // The key's length is handed to OpenSSL as a constant, so a shorter array would be read past
    // its end without this test.
    if (publicKey.size() != publicKeySize || signature.size() != signatureSize)
        return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                        reinterpret_cast<const unsigned char *>(publicKey.constData()), publicKeySize));
    Context context(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so no digest is named, and OpenSSL takes the message in one
    // call rather than in pieces.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // OpenSSL gives 1 for a match, 0 for a mismatch and may give a negative value on error;
    // comparing with 1 turns the last two into false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), reinterpret_cast<const unsigned char *>(message.constData()),
                            size_t(message.size()))
           == 1;
}

Key privateKey(const QByteArray &pem)
{
    // The BIO reads straight from the array without copying it, so pem has to outlive it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    if (!bio)
        throw Invalid(QStringLiteral("Cannot read the private key."));
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    // PEM can hold other kinds of key, such as RSA, which would parse here but not fit the fixed
    // signature and key sizes.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        throw Invalid(QStringLiteral("The private key is not an Ed25519 key in PEM form."));
    return key;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // The file test comes before the open because a folder has no bytes to give and opening a
    // named pipe could block.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        throw Invalid(QStringLiteral("Cannot read %1.").arg(path));
    return file.readAll();
}

QString linkDestination(const QString &path)
{
    QByteArray buffer(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), buffer.data(), size_t(buffer.size()));
    if (length < 0)
        throw Invalid(QStringLiteral("Cannot read the link %1.").arg(path));
    // readlink writes no terminating zero, so the length it returns decides where the text ends.
    return QFile::decodeName(buffer.left(length));
}

// Whether a link's destination, resolved from the link's folder the way the
// system resolves it (links within the bundle followed), stays inside the
// bundle at every step. Strict checking refuses links that lead out: what
// they reach is not sealed.
bool staysInside(const QString &root, const QString &link)
{
    // Starting from the canonical folder means no link is left in current, which the handling of
    // ".." below relies on. The root passed in must be canonical too, or the prefix test fails.
    QString current = QFileInfo(QFileInfo(link).absolutePath()).canonicalFilePath();
    // The added slash keeps a sibling out: /a/App.app2 starts with /a/App.app but not with
    // /a/App.app/.
    const auto inside = [&root](const QString &path) { return path == root || path.startsWith(root + QLatin1Char('/')); };
    if (current.isEmpty() || !inside(current))
        return false;
    QString destination = linkDestination(link);
    // An absolute destination is refused even when it points into the bundle, since it would lead
    // elsewhere once the bundle is moved.
    if (destination.isEmpty() || destination.startsWith(QLatin1Char('/')))
        return false;
    QStringList pending = destination.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    int followed = 0;
    while (!pending.isEmpty()) {
        const QString part = pending.takeFirst();
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // Dropping the last name equals going to the parent because links were already
            // replaced. From /a/App.app/Contents, one ".." gives /a/App.app, which passes; a
            // second gives /a, which is refused.
            current = current.left(current.lastIndexOf(QLatin1Char('/')));
        } else {
            const QString next = current + QLatin1Char('/') + part;
            struct stat status;
            // A name that does not exist fails lstat and is walked as a plain name, so a dangling
            // link passes as long as its path stays inside.
            if (::lstat(QFile::encodeName(next).constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
                // A link on the way: its destination takes its place, seen from the same folder.
                destination = linkDestination(next);
                // The count ends loops such as two links naming each other: the 41st link met on
                // the way is refused.
                if (++followed > 40 || destination.isEmpty() || destination.startsWith(QLatin1Char('/')))
                    return false;
                // With Current leading to A, the pending parts Current, lib become A, lib.
                pending = destination.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
                continue;
            }
            current = next;
        }
        // Testing after each step, not just at the end, refuses a path that leaves the bundle and
        // comes back in.
        if (!inside(current))
            return false;
    }
    return true;
}

// The signed part takes in the archive, team, length and magic, so changing the team breaks the
// signature as surely as changing the archive.
struct Trailer {
    QByteArray signedPart;
    QString team;
    QByteArray signature;
};

std::optional<Trailer> readTrailer(const QByteArray &image)
{
    // sizeof counts the closing zero of the text, which is not in the image. The magic is thus 8
    // bytes and the fixed part 64 + 8 + 2 = 74.
    const qsizetype magicSize = qsizetype(sizeof imageMagic - 1);
    const qsizetype fixed = signatureSize + magicSize + 2;
    if (image.size() < fixed)
        return std::nullopt;
    // The trailer is found from the end, as the archive's length is not stored. In an image of
    // 1000 bytes the magic starts at 928 and the team's length at 926; a team of 10 bytes then
    // starts at 916.
    const qsizetype magicAt = image.size() - signatureSize - magicSize;
    if (image.mid(magicAt, magicSize) != QByteArray(imageMagic))
        return std::nullopt;
    // char may be signed, so a byte of 0x80 or more would turn negative without quint8. Bytes 0x01
    // and 0x02 give 258.
    const auto high = quint8(image.at(magicAt - 2)), low = quint8(image.at(magicAt - 1));
    const qsizetype teamSize = (qsizetype(high) << 8) | low;
    // The length comes from the file itself and is not yet verified, so it must not place the team
    // before the image's start.
    if (image.size() < fixed + teamSize)
        return std::nullopt;
    const qsizetype teamAt = magicAt - 2 - teamSize;
    return Trailer{image.left(image.size() - signatureSize), QString::fromUtf8(image.mid(teamAt, teamSize)),
                   image.right(signatureSize)};
}

void verifyImage(const QString &path, const Requirement &requirement, const QByteArray &publicKey)
{
    // An image carries no identifier, so a requirement naming one fails.
    if (requirement.identifier)
        throw Invalid(QStringLiteral("An image cannot satisfy an identifier requirement."));
    const QByteArray image = readAll(path);
    const auto trailer = readTrailer(image);
    if (!trailer)
        throw Invalid(QStringLiteral("The image is not signed."));
    // The team is compared after this, when the bytes it was read from are known to be signed.
    if (!checkSignature(trailer->signedPart, trailer->signature, publicKey))
        throw Invalid(QStringLiteral("The image’s signature does not match the key."));
    if (trailer->team != requirement.team)
        throw Invalid(QStringLiteral("The image is signed by another team."));
}

void verifyBundle(const QString &path, const Requirement &requirement, const QByteArray &publicKey)
{
    const QByteArray manifestBytes = readAll(path + QLatin1Char('/') + manifestPath);
    const QByteArray signature = readAll(path + QLatin1Char('/') + signaturePath);
    // The signature covers the manifest's exact bytes, so they are checked as read and parsed
    // afterwards.
    if (!checkSignature(manifestBytes, signature, publicKey))
        throw Invalid(QStringLiteral("The bundle’s signature does not match the key."));
    const QJsonObject manifest = QJsonDocument::fromJson(manifestBytes).object();
    if (manifest.value(QLatin1String("team")).toString() != requirement.team)
        throw Invalid(QStringLiteral("The bundle is signed by another team."));
    if (requirement.identifier && manifest.value(QLatin1String("identifier")).toString() != *requirement.identifier)
        throw Invalid(QStringLiteral("The bundle has another identifier."));
    const QJsonObject files = manifest.value(QLatin1String("files")).toObject();
    QMap<QString, QString> expected;
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (!it->isString())
            throw Invalid(QStringLiteral("The manifest is malformed."));
        expected.insert(it.key(), it->toString());
    }
    const QMap<QString, QString> actual = contents(path);
    // One map comparison catches added, missing and changed files as well as links with another
    // destination.
    if (actual != expected)
        throw Invalid(QStringLiteral("The bundle’s files do not match its manifest."));
    // staysInside compares against canonical paths, so the root is resolved the same way here.
    const QString root = QFileInfo(path).canonicalFilePath();
    for (auto it = actual.begin(); it != actual.end(); ++it) {
        if (it.value().startsWith(QLatin1String("link:")) && !staysInside(root, path + QLatin1Char('/') + it.key()))
            throw Invalid(QStringLiteral("The link %1 leads out of the bundle.").arg(it.key()));
    }
}

} // namespace

std::optional<QByteArray> developerKey()
{
    const QByteArray key = QByteArray::fromBase64(BuildSettings::developerPublicKey().toLatin1());
    // Qt's default base64 decoding skips invalid characters instead of failing, so the decoded
    // length is what tells a malformed key.
    if (key.size() != publicKeySize)
        return std::nullopt;
    return key;
}

void verify(const QString &location, const Requirement &requirement)
{
    const auto key = developerKey();
    if (!key)
        throw Invalid(QStringLiteral("No public key is built in."));
    verify(location, requirement, *key);
}

void verify(const QString &location, const Requirement &requirement, const QByteArray &publicKey)
{
    // Off the main thread a check runs on a pool thread, which outlives it
    // and may end after OpenSSL's clean-up at exit; that thread's error
    // queue is then never freed. The check gives the thread's OpenSSL state
    // back itself.
    struct ThreadState {
        // Being a destructor, this also runs when the check throws, after the OpenSSL objects of
        // the called functions are freed.
        ~ThreadState()
        {
            const QCoreApplication *application = QCoreApplication::instance();
            if (!application || QThread::currentThread() != application->thread())
                OPENSSL_thread_stop();
        }
    };
    const ThreadState threadState;
    const QFileInfo info(location);
    // exists follows links, so a link to a real bundle would pass it; the link test refuses that
    // case.
    if (info.isSymLink() || !info.exists())
        throw Invalid(QStringLiteral("Nothing to check at %1.").arg(location));
    if (info.isDir())
        verifyBundle(location, requirement, publicKey);
    else
        verifyImage(location, requirement, publicKey);
}

QMap<QString, QString> contents(const QString &bundle)
{
    QMap<QString, QString> files;
    const QString base = QFileInfo(bundle).absoluteFilePath();
    const QDir root(base);
    // Hidden and System bring in dot files, broken links and special files, which would otherwise
    // go unlisted. Links to folders are not followed, so they are recorded as links.
    QDirIterator it(base, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        // The manifest cannot hold its own hash, nor that of a signature made from it later. Other
        // files in the same folder are listed.
        if (relative == manifestPath || relative == signaturePath)
            continue;
        struct stat status;
        // lstat describes the link itself; stat would have a link hashed as the file it leads to.
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            throw Invalid(QStringLiteral("Cannot read %1.").arg(path));
        if (S_ISLNK(status.st_mode)) {
            files.insert(relative, QStringLiteral("link:") + linkDestination(path));
        } else if (S_ISREG(status.st_mode)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw Invalid(QStringLiteral("Cannot read %1.").arg(path));
            QCryptographicHash hash(QCryptographicHash::Sha256);
            // addData reads the file in pieces and returns false if it could not reach the end, so
            // a partial hash is not recorded.
            if (!hash.addData(&file))
                throw Invalid(QStringLiteral("Cannot read %1.").arg(path));
            files.insert(relative, QStringLiteral("sha256:") + QString::fromLatin1(hash.result().toHex()));
        } else if (!S_ISDIR(status.st_mode)) {
            // Folders fall through without an entry, so an empty one leaves no trace in the map.
            throw Invalid(QStringLiteral("%1 is neither a file, a folder nor a link.").arg(path));
        }
    }
    return files;
}

// QJsonObject keeps its keys sorted, so the same files, identifier and team give the same bytes.
QByteArray manifest(const QString &bundle, const QString &identifier, const QString &team)
{
    QJsonObject files;
    const auto entries = contents(bundle);
    for (auto it = entries.begin(); it != entries.end(); ++it)
        files.insert(it.key(), it.value());
    QJsonObject object;
    object.insert(QStringLiteral("identifier"), identifier);
    object.insert(QStringLiteral("team"), team);
    object.insert(QStringLiteral("files"), files);
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

QByteArray sign(const QByteArray &message, const QByteArray &privateKeyPem)
{
    const Key key = privateKey(privateKeyPem);
    Context context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        throw Invalid(QStringLiteral("Cannot sign."));
    QByteArray signature(signatureSize, Qt::Uninitialized);
    // Goes in as the room in the buffer and comes back as the bytes written, hence the comparison
    // below.
    size_t length = size_t(signature.size());
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()))
            != 1
        || length != size_t(signatureSize))
        throw Invalid(QStringLiteral("Cannot sign."));
    return signature;
}

// Returns the raw 32 bytes that verify takes; their base64 form is what developerKey decodes.
QByteArray publicKeyOf(const QByteArray &privateKeyPem)
{
    const Key key = privateKey(privateKeyPem);
    QByteArray raw(publicKeySize, Qt::Uninitialized);
    size_t length = size_t(raw.size());
    if (EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(raw.data()), &length) != 1
        || length != size_t(publicKeySize))
        throw Invalid(QStringLiteral("Cannot read the public key."));
    return raw;
}

void signBundle(const QString &bundle, const QString &identifier, const QString &team, const QByteArray &privateKeyPem)
{
    if (!QDir(bundle).mkpath(QStringLiteral("Contents/_CodeSignature")))
        throw Invalid(QStringLiteral("Cannot create the signature folder in %1.").arg(bundle));
    // These same bytes are signed and written. Signing again works because contents leaves out the
    // earlier signature files.
    const QByteArray bytes = manifest(bundle, identifier, team);
    const QByteArray signature = sign(bytes, privateKeyPem);
    for (const auto &[relative, content] : {std::pair(manifestPath, bytes), std::pair(signaturePath, signature)}) {
        QSaveFile file(bundle + QLatin1Char('/') + relative);
        // QSaveFile replaces the target on commit, so a failed or short write leaves the previous
        // file in place.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
            throw Invalid(QStringLiteral("Cannot write %1.").arg(file.fileName()));
    }
}

void signImage(const QString &path, const QString &team, const QByteArray &privateKeyPem)
{
    const QByteArray teamBytes = team.toUtf8();
    // The limit is what two bytes can hold, counted in UTF-8 bytes rather than characters: "é"
    // takes two.
    if (teamBytes.size() > 0xFFFF)
        throw Invalid(QStringLiteral("The team is too long."));
    QByteArray image = readAll(path);
    image.append(teamBytes);
    image.append(char((teamBytes.size() >> 8) & 0xFF));
    image.append(char(teamBytes.size() & 0xFF));
    image.append(imageMagic);
    // Signs everything appended so far, so the order above has to match what readTrailer expects;
    // the argument is computed before the append changes the image.
    image.append(sign(image, privateKeyPem));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit())
        throw Invalid(QStringLiteral("Cannot write %1.").arg(path));
}

} // namespace CodeSignature
