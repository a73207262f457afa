// vantik-sign: signs an application bundle and wraps it into a signed
// update image. Built with the tests and for release builds; never
// installed.

#include "platform/BuildSettings.h"
#include "platform/Bundle.h"
#include "platform/CodeSignature.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include <cstdio>

namespace {

// Implements a command-line signer with four commands. main passes the words after the program
// name to run, which takes the options out, picks a command by its name and the number of words
// left, and hands the key file's bytes to CodeSignature. Failures thrown as Error end in main with
// exit code 1; a command line that fits no command prints this text and gives 2.
const char usage[] = "usage: vantik-sign public-key <key.pem>\n"
                     "       vantik-sign bundle <key.pem> <Vantik.app> [--team <team>] [--identifier <id>]\n"
                     "       vantik-sign image <key.pem> <Vantik.app> <image> [--team <team>]\n"
                     "       vantik-sign sign-image <key.pem> <file> [--team <team>]\n";

QByteArray readKey(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CodeSignature::Invalid(QStringLiteral("Cannot read %1.").arg(path));
    return file.readAll();
}

// Takes "--name value" out of the arguments.
QString option(QStringList &arguments, const QString &name, const QString &fallback)
{
    const int at = arguments.indexOf(name);
    // A name that stands last has no value: it stays in the list, and the extra word then counts
    // in run's checks.
    if (at < 0 || at + 1 >= arguments.size())
        return fallback;
    const QString value = arguments.at(at + 1);
    // With both words gone, run can count the positional arguments: image --team X key.pem
    // Vantik.app out shrinks from six words to four.
    arguments.remove(at, 2);
    return value;
}

void archive(const QString &bundle, const QString &image)
{
    const QFileInfo info(bundle);
    if (info.fileName() != QLatin1String("Vantik.app") || !info.isDir())
        throw CodeSignature::Invalid(QStringLiteral("The bundle must be a folder named Vantik.app."));
    QProcess tar;
    tar.setProcessChannelMode(QProcess::ForwardedChannels);
    // Changing to the parent folder makes the archived paths start with Vantik.app instead of the
    // caller's path.
    tar.start(QStringLiteral("tar"), {QStringLiteral("-c"), QStringLiteral("-f"), image, QStringLiteral("-C"),
                                      info.absolutePath(), QStringLiteral("Vantik.app")});
    // -1 lifts the default limit of 30 seconds, which a large bundle could exceed. The wait also
    // fails when tar cannot be started.
    if (!tar.waitForFinished(-1) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        throw CodeSignature::Invalid(QStringLiteral("tar could not archive %1.").arg(bundle));
}

int run(QStringList arguments)
{
    // Read before the options are taken out, so the command has to be the first word.
    const QString command = arguments.value(0);
    const QString team = option(arguments, QStringLiteral("--team"), BuildSettings::developerTeamID());
    if (command == QLatin1String("public-key") && arguments.size() == 2) {
        std::printf("%s\n", CodeSignature::publicKeyOf(readKey(arguments.at(1))).toBase64().constData());
        return 0;
    }
    // At least three, because --identifier and its value may still be in the list.
    if (command == QLatin1String("bundle") && arguments.size() >= 3) {
        const QString bundle = arguments.at(2);
        // A bundle without this key gives an empty fallback, which is refused below unless
        // --identifier supplies a name.
        const QString fallback = Bundle(bundle).infoValue(QStringLiteral("CFBundleIdentifier")).value_or(QString()).toString();
        const QString identifier = option(arguments, QStringLiteral("--identifier"), fallback);
        if (arguments.size() != 3 || identifier.isEmpty())
            throw CodeSignature::Invalid(QStringLiteral("The bundle has no identifier."));
        CodeSignature::signBundle(bundle, identifier, team, readKey(arguments.at(1)));
        return 0;
    }
    if (command == QLatin1String("image") && arguments.size() == 4) {
        // Read before archiving, so an unreadable key stops the command before tar writes the
        // image.
        const QByteArray key = readKey(arguments.at(1));
        archive(arguments.at(2), arguments.at(3));
        CodeSignature::signImage(arguments.at(3), team, key);
        return 0;
    }
    if (command == QLatin1String("sign-image") && arguments.size() == 3) {
        CodeSignature::signImage(arguments.at(2), team, readKey(arguments.at(1)));
        return 0;
    }
    std::fputs(usage, stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        return run(app.arguments().mid(1));
    } catch (const Error &error) {
        std::fprintf(stderr, "vantik-sign: %s\n", error.what());
        return 1;
    }
}
