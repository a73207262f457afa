#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Opening the application at login: an XDG autostart entry
// (<config>/autostart/<bundle identifier>.desktop) whose command is the
// executable with the argument that marks a login launch.
class LoginItem {
public:
    enum class Status {
        notRegistered, // no entry, or ours switched off by the desktop
        enabled,
        // The entry at our path is not ours or cannot be read, or there is no
        // executable to start; nothing of it is changed, except that
        // registering replaces another copy's of Vantik.
        notFound,
    };

    LoginItem(QString entryPath, QString executable);

    // The login item of the running bundle's executable.
    static LoginItem mainApp();
    // <config>/autostart/<bundle identifier>.desktop
    static QString standardEntryPath();
    // The argument that marks a login launch; the application's launch
    // decision looks for it.
    static QString loginArgument() { return QStringLiteral("--launched-at-login"); }

    const QString &entryPath() const { return m_entryPath; }
    const QString &executable() const { return m_executable; }

    Status status() const;
    // Writes our entry atomically, also over the entry of a copy of Vantik
    // elsewhere (one moved away, say). Throws with the file error's text
    // when the write fails, and refuses to replace any other entry.
    void registerItem() const;
    // Removes our entry; another program's entry stays where it is.
    void unregister() const;

    // The entry's Exec value for a program and its arguments, quoted and
    // escaped as desktop entries require.
    static QString execValue(const QStringList &arguments);
    // The arguments of an Exec value; none when it cannot be read.
    static std::optional<QStringList> execArguments(const QString &value);

private:
    enum class Entry { missing, ours, oursSwitchedOff, otherCopy, foreign, unreadable };
    Entry read(QString *error = nullptr) const;

    QString m_entryPath;
    QString m_executable;
};
