#pragma once

#include "inventory/Tool.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

// The `vantik` command: its grammar, what it prints and its exit codes.
namespace Terminal {

struct Request {
    enum class Kind { list, unknown, help, version };
    Kind kind = Kind::list;
    bool outdated = false;
    bool json = false;
    QString argument; // the offending argument of `unknown`

    static Request list(bool outdated, bool json) { return {Kind::list, outdated, json, {}}; }
    static Request unknown(QString argument) { return {Kind::unknown, false, false, std::move(argument)}; }
    static Request help() { return {Kind::help, false, false, {}}; }
    static Request version() { return {Kind::version, false, false, {}}; }
    bool operator==(const Request &) const = default;
};

// What the arguments (the program path first) ask for; none means the
// menu-bar application is to run.
std::optional<Request> request(const QStringList &arguments);

// When started through a link, replaces the process with the real
// executable, keeping the arguments.
void leaveLink(char **argv);

// Runs a request, writing to standard output and error; gives the exit code.
QCoro::Task<int> run(Request request);

QString helpText();
QString table(const QList<Tool> &tools);
QString json(const QList<Tool> &tools, const QHash<Source, QString> &problems);
QString emptyMessage(bool outdated);

// Writes the text and a line feed to standard output; false when that failed
// (errno tells why).
bool print(const QString &text);
void printError(const QString &text);

} // namespace Terminal
