#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

// The outcome of one program run; the runner judges no exit status.
struct ShellResult {
    int status = 0;
    QString output;
    QString errorOutput;

    // Standard error when it has text, else standard output, trimmed; the
    // exit-code text when nothing is left. Of a longer text only the last
    // failureTextLimit characters are kept, after a "…" that marks the cut.
    QString failureText() const;
    static constexpr qsizetype failureTextLimit = 64 * 1024;

    bool operator==(const ShellResult &) const = default;
};

// The one way the system starts another program.
namespace Shell {

// The seventeen folders searched for programs, computed once.
const QStringList &searchPath();
// The environment every program gets, computed once at first use.
const QProcessEnvironment &environment();

// folder + "/" + name for the first folder holding an executable file by
// that name.
std::optional<QString> find(const QString &name, const QStringList &folders);
// find() in the search path, then in the node runtimes' bin folders.
std::optional<QString> find(const QString &name);

// Runs the argument vector (program first) with a quiet environment, null
// input, output captured through files and a fresh working folder. Throws
// ShellError when the program is not found or does not end within the
// time-out, FileError when it cannot be started.
//
// At the time-out the program gets SIGTERM; one that is still running five
// seconds later gets SIGKILL, so a program that ignores SIGTERM cannot hang
// the caller.
QCoro::Task<ShellResult> run(QStringList arguments, double timeout);

// Seconds between the termination request and the kill.
inline constexpr int killGraceSeconds = 5;

} // namespace Shell
