#pragma once

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <optional>

// The `vantik` command: a symbolic link named "vantik" in a command folder
// that points to the application's executable.
struct TerminalLink {
    using AdminRunner = std::function<QCoro::Task<>(QString command)>;

    QStringList folders; // in order of preference
    QString executable; // the link's destination
    AdminRunner runAsAdmin = &TerminalLink::askForPassword;
    // The folder of `folders` that installing makes (0755) when it is
    // missing: the user's own, which needs no administrator.
    QString userFolder;

    // The user's ~/.local/bin, made when missing, then /usr/local/bin; a
    // folder that `searchPath` (PATH) does not list is left out, since a
    // link there would not be found.
    static TerminalLink forUser(const QString &home, const QString &searchPath, const QString &executable);
    static QStringList commandFolders(const QString &home, const QString &searchPath);

    // The first candidate that is a link to exactly `executable`.
    std::optional<QString> installed() const;
    QCoro::Task<> install() const;
    QCoro::Task<> remove() const;

    // Runs a shell command with administrator rights through pkexec; a
    // dismissed dialog counts as done.
    static QCoro::Task<> askForPassword(QString command);
    // The same with another program in pkexec's place.
    static AdminRunner administrator(QString program);
    // The text in POSIX shell single quotes.
    static QString quoted(const QString &text);

private:
    QStringList paths() const;
    // Whether something is at the path, a dangling link included.
    static bool exists(const QString &path);
    static std::optional<QString> destination(const QString &path);
};
