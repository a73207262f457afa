#pragma once

#include "inventory/Shell.h"
#include "platform/CodeSignature.h"
#include "store/AppVersion.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>

// Reading the update feed, downloading and checking a new copy of the
// application, and swapping it in for the running one.
namespace AppInstaller {

// The update feed's record.
struct Release {
    QString version;
    QString minimumSystemVersion;

    bool operator==(const Release &) const = default;

    // Both keys are required texts; other keys are ignored. Throws
    // DecodingError.
    static Release decode(const QByteArray &json);
};

// The requirements: code of the maker's team, and this application by it.
CodeSignature::Requirement publisher();
CodeSignature::Requirement app();

// Fails with the signature message unless the bundle folder or image at
// the location satisfies the requirement.
void verify(const QString &location, const CodeSignature::Requirement &requirement);

QString signatureMessage();
QString cannotReplaceMessage();

// What the installer acts on: the running bundle and the way programs are
// run. Tests point these elsewhere.
struct Host {
    QString bundle; // empty when the program does not run from a bundle
    std::function<QCoro::Task<ShellResult>(QStringList, double)> run;
    std::function<void()> terminate;
    // The running program's bundle, Shell::run and quitting the application.
    static Host current();
};

QCoro::Task<Release> latestRelease();

// Downloads, checks and unpacks a version beside the bundle; gives the
// location of the verified copy ("Vantik.app" in a fresh work folder).
QCoro::Task<QString> prepare(QString version);
QCoro::Task<QString> prepare(QString version, Host host);

// Swaps the copy in for the bundle, removes the work folder, starts the new
// copy and asks this process to end.
QCoro::Task<> replaceAndRelaunch(QString copy);
QCoro::Task<> replaceAndRelaunch(QString copy, Host host);

// Removes a prepared copy that will not be installed, with its work folder;
// anything that is not a copy in a work folder is left alone.
void discard(const QString &copy);
// Removes the work folders of this process, finished or not: the
// application calls it as it ends.
void discardUnfinished();
// Removes the work folders beside the bundle (by default the running one)
// that no running copy holds: left by a copy that was killed or ended
// before it could.
void removeAbandonedWork(const QString &bundle);
void removeAbandonedWork();

} // namespace AppInstaller
