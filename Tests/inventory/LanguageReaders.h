#pragma once

// Helpers shared by the tests of the Go, Cargo, Python, mise and asdf readers.

#include "Tool.h"

#include "Support.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <exception>
#include <ostream>

// Readable failure messages (found by argument-dependent lookup).
static void PrintTo(const QString &text, std::ostream *out) { *out << "\"" << text.toStdString() << "\""; }

static void PrintTo(const Tool &tool, std::ostream *out)
{
    auto text = [](const std::optional<QString> &value) {
        return value ? "\"" + value->toStdString() + "\"" : std::string("none");
    };
    *out << "Tool{" << tool.source.rawValue().toStdString() << ", \"" << tool.name.toStdString() << "\", summary \""
         << tool.summary.toStdString() << "\", version " << text(tool.version) << ", registry ";
    if (tool.registry)
        *out << int(tool.registry->value()) << ":" << tool.registry->name().toStdString();
    else
        *out << "none";
    *out << ", update " << (tool.update ? tool.update->join(' ').toStdString() : "none") << ", removal ";
    if (const auto *command = tool.removal.asCommand())
        *out << "command " << command->arguments.join(' ').toStdString();
    else if (const auto *trash = tool.removal.asTrash())
        *out << "trash " << trash->location.toString().toStdString();
    else
        *out << "unavailable " << tool.removal.asUnavailable()->reason.toStdString();
    *out << ", commands [" << tool.commands.join(", ").toStdString() << "], homepage "
         << (tool.homepage ? tool.homepage->toString().toStdString() : "none") << ", installation "
         << text(tool.installation) << "}";
}

namespace Lang {

// The message of the error a task throws; fails the test when it throws none
// or another kind.
template <typename Failure, typename T>
QString failure(QCoro::Task<T> &&task)
{
    try {
        ::Test::run(std::move(task));
    } catch (const Failure &error) {
        return error.message();
    } catch (const std::exception &error) {
        ADD_FAILURE() << "unexpected error: " << error.what();
        return {};
    }
    ADD_FAILURE() << "no error";
    return {};
}

// Binary garbage with line breaks, tabs, spaces, NULs and invalid UTF-8.
inline QByteArray garbage()
{
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes.append(char((i * 131 + 7) % 256));
    return bytes;
}

// Copies a fixture folder, so builds do not write into the sources.
inline void copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
    }
}

// Runs a real program to prepare a test, failing the test when it does not succeed.
inline void runProgram(const QString &program, const QStringList &arguments, const QString &folder,
                       const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start();
    ASSERT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    ASSERT_EQ(process.exitCode(), 0) << program.toStdString() << " " << arguments.join(' ').toStdString() << ":\n"
                                     << process.readAll().toStdString();
}

} // namespace Lang
