#pragma once

// Helpers shared by the tests of the Go, Cargo, Python, mise and asdf readers.

#include "inventory/Tool.h"

#include "support/Printing.h"
#include "support/Support.h"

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
