/*
 * Checks signature verification of bundle folders and disk images, using bundles built and signed
 * on the spot. Each test makes its keys in a temporary folder, builds a bundle, has the signing
 * tool sign it, and verifies the result against a required identifier and team. Damage is done
 * after signing, so a rejection comes from verification; the link cases sign once more, because
 * there the signed content itself is to be judged. The last test supplies the key through an
 * environment variable instead of an argument.
 */
#include "platform/CodeSignature.h"

#include "Signing.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Requirement = CodeSignature::Requirement;

// With no identifier set, a requirement asks for the team alone, so it fits a bundle and also an
// image, which has no identifier to compare.
const Requirement publisher{.identifier = std::nullopt, .team = "TEAM123456"};
const Requirement app{.identifier = "app.vantik.Vantik", .team = "TEAM123456"};
const Requirement otherTeam{.identifier = std::nullopt, .team = "TEAM000000"};

// The key pair holds its public key as Base64 text, while the three-argument verify takes the
// decoded bytes. The environment variable in the last test takes the text as it is.
QByteArray raw(const Signing::Key &key) { return QByteArray::fromBase64(key.publicKey); }

// Turns the exception into a yes or no so that tables can state the expected outcome. Any
// exception other than Invalid passes through and fails the test, so an unrelated error cannot
// count as a rejection.
bool passes(const QString &location, const Requirement &requirement, const QByteArray &key)
{
    try {
        CodeSignature::verify(location, requirement, key);
        return true;
    } catch (const CodeSignature::Invalid &) {
        return false;
    }
}

// Each change to a signed bundle must make the check fail.
TEST(CodeSignature, BundleMustMatchItsManifest)
{
    QTemporaryDir dir;
    const auto key = Signing::makeKey(dir.filePath("key.pem"));
    const auto other = Signing::makeKey(dir.filePath("other.pem"));

    // Adds a link and signs the bundle again.
    const auto resigned = [&key](QString link, QString destination) {
        // The returned function runs long after this call has ended, so it copies link and
        // destination. The key is held by reference, which works because it lives until the end of
        // the test.
        return [&key, link, destination](const QString &b) {
            // The first argument is the text stored in the link. A relative text is resolved from
            // the folder that holds the link, not from the bundle's root.
            QFile::link(destination, b + "/" + link);
            Signing::tool({"bundle", key.pem, b, "--team", "TEAM123456"});
        };
    };

    // One row of the table: change is applied to a freshly signed bundle and may be empty,
    // otherKey verifies with a key that did not sign, and passes is the expected result.
    struct Case {
        const char *name;
        std::function<void(const QString &bundle)> change;
        Requirement requirement;
        bool otherKey;
        bool passes;
    };
    const Case cases[] = {
        {"untouched", {}, app, false, true},
        {"publisher only", {}, publisher, false, true},
        {"another key", {}, app, true, false},
        {"another identifier required", {}, Requirement{.identifier = "app.other", .team = "TEAM123456"}, false, false},
        {"another team required", {}, Requirement{.identifier = "app.vantik.Vantik", .team = "TEAM000000"}, false, false},
        {"file changed", [](const QString &b) { Signing::write(b + "/Contents/Resources/readme.txt", "hellO\n"); }, app, false, false},
        {"file added", [](const QString &b) { Signing::write(b + "/Contents/Resources/extra", ""); }, app, false, false},
        {"file added beside the signature", [](const QString &b) { Signing::write(b + "/Contents/_CodeSignature/x", ""); }, app, false, false},
        {"file removed", [](const QString &b) { QFile::remove(b + "/Contents/Resources/readme.txt"); }, app, false, false},
        {"link retargeted",
         [](const QString &b) {
             QFile::remove(b + "/Contents/Resources/about.txt");
             // The new destination is Contents/Info.plist, still inside the bundle, so the row
             // fails for the changed link text and not for leaving the bundle.
             QFile::link("../Info.plist", b + "/Contents/Resources/about.txt");
         },
         app, false, false},
        {"manifest edited",
         [](const QString &b) {
             QFile file(b + "/" + CodeSignature::manifestPath);
             file.open(QIODevice::ReadOnly);
             // The requirement of this row names the edited team. The team therefore matches, and
             // the failure has to come from the signature no longer fitting the manifest.
             QByteArray bytes = file.readAll().replace("TEAM123456", "TEAM000000");
             file.close();
             Signing::write(file.fileName(), bytes);
         },
         Requirement{.identifier = "app.vantik.Vantik", .team = "TEAM000000"}, false, false},
        {"signature removed", [](const QString &b) { QFile::remove(b + "/" + CodeSignature::signaturePath); }, app, false, false},
        // Links are sealed by their text; the signer's own links must stay inside.
        {"link to an absolute path", resigned("Contents/Resources/x", "/etc/passwd"), app, false, false},
        {"link out of the bundle", resigned("Contents/Resources/x", "../../../Other.app/Contents/MacOS/Vantik"), app, false, false},
        {"link out through a link to a folder",
         [&](const QString &b) {
             // The link up leads to Contents, so up/../../elsewhere goes to Contents, the bundle,
             // its parent, and ends beside the bundle. Shortening the text alone would give
             // Contents/elsewhere, which looks inside; the check must follow links step by step.
             QFile::link("..", b + "/Contents/Resources/up");
             resigned("Contents/Resources/x", "up/../../elsewhere")(b);
         },
         app, false, false},
        {"links inside through a link to a folder",
         [&](const QString &b) {
             // Here the same kind of link stays inside: up/MacOS/../Info.plist goes to Contents,
             // MacOS, back to Contents, and ends at Contents/Info.plist. This keeps the check from
             // refusing every path through a folder link.
             QFile::link("..", b + "/Contents/Resources/up");
             resigned("Contents/Resources/x", "up/MacOS/../Info.plist")(b);
         },
         app, false, true},
        {"dangling link inside", resigned("Contents/Resources/x", "../MacOS/gone"), app, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder named after the row gives each case a fresh bundle, so one change cannot affect
        // the next, while the bundle keeps the same name.
        const QString bundle = dir.filePath(QString::fromLatin1(c.name) + "/Vantik.app");
        Signing::makeBundle(bundle, "2.0.0");
        Signing::tool({"bundle", key.pem, bundle, "--team", "TEAM123456"});
        if (c.change)
            c.change(bundle);
        EXPECT_EQ(passes(bundle, c.requirement, raw(c.otherKey ? other : key)), c.passes);
    }

    const QString unsigned_ = dir.filePath("unsigned/Vantik.app");
    Signing::makeBundle(unsigned_, "2.0.0");
    // A bundle without a signature and a path with no bundle must both be reported as Invalid;
    // another kind of exception would escape from passes.
    EXPECT_FALSE(passes(unsigned_, app, raw(key)));
    EXPECT_FALSE(passes(dir.filePath("missing/Vantik.app"), app, raw(key)));
}

// An image carries its signature data at its end. The test takes the bytes of one signed image and
// verifies altered copies of them.
TEST(CodeSignature, ImageTrailer)
{
    QTemporaryDir dir;
    const auto key = Signing::makeKey(dir.filePath("key.pem"));
    const auto other = Signing::makeKey(dir.filePath("other.pem"));
    const QString bundle = dir.filePath("Vantik.app");
    Signing::makeBundle(bundle, "2.0.0");
    const QString image = dir.filePath("signed.dmg");
    Signing::tool({"image", key.pem, bundle, image, "--team", "TEAM123456"});

    EXPECT_TRUE(passes(image, publisher, raw(key)));
    EXPECT_FALSE(passes(image, publisher, raw(other)));
    EXPECT_FALSE(passes(image, otherTeam, raw(key)));
    // An image carries no identifier.
    EXPECT_FALSE(passes(image, app, raw(key)));

    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    const QByteArray team = "TEAM123456";
    struct Case {
        const char *name;
        QByteArray content;
    };
    QByteArray flipped = bytes;
    // Flipping one bit keeps the length, so the trailer stays where it was and only the content
    // differs.
    flipped[100] = char(flipped[100] ^ 1);
    QByteArray relabelled = bytes;
    // Counted back from the end, the team starts 64 + 8 + 2 + 10 = 84 bytes before it. The cases
    // without a trailer and with nothing but the trailer are cut at this same offset.
    const qsizetype teamAt = bytes.size() - 64 - 8 - 2 - team.size();
    relabelled.replace(teamAt, team.size(), "TEAM000000");
    const Case cases[] = {
        {"byte of the archive changed", flipped},
        {"team changed", relabelled},
        {"no trailer", bytes.left(teamAt)},
        {"truncated", bytes.left(bytes.size() - 1)},
        {"empty", QByteArray()},
        {"trailer only", bytes.mid(teamAt)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        Signing::write(path, c.content);
        EXPECT_FALSE(passes(path, publisher, raw(key)));
        // The relabelled image names this second team, so here the team matches and only the
        // signature can reject it. With the first team alone, a mere comparison of names would be
        // enough to pass the test.
        EXPECT_FALSE(passes(path, otherTeam, raw(key)));
    }
}

TEST(CodeSignature, BuiltInKeyIsRequired)
{
    QTemporaryDir dir;
    const auto key = Signing::makeKey(dir.filePath("key.pem"));
    const QString bundle = dir.filePath("Vantik.app");
    Signing::makeBundle(bundle, "2.0.0");
    Signing::tool({"bundle", key.pem, bundle, "--team", "TEAM123456"});

    // The variable is changed three times within one process, so the key must be looked up at each
    // call and not kept from the first one.
    qputenv("VANTIK_DEVELOPER_PUBLIC_KEY", "");
    EXPECT_FALSE(CodeSignature::developerKey());
    EXPECT_THROW(CodeSignature::verify(bundle, app), CodeSignature::Invalid);
    qputenv("VANTIK_DEVELOPER_PUBLIC_KEY", "bm90IGEga2V5");
    EXPECT_THROW(CodeSignature::verify(bundle, app), CodeSignature::Invalid);
    qputenv("VANTIK_DEVELOPER_PUBLIC_KEY", key.publicKey);
    // Nothing but the key has changed since the two failures above, which shows that they were not
    // caused by the bundle.
    EXPECT_NO_THROW(CodeSignature::verify(bundle, app));
}

} // namespace
