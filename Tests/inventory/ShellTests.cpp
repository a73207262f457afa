/*
 * Runs real shell scripts through the command runner and checks what comes back: exit status, both
 * outputs, the text shown for a failure and the messages for launch errors and time-outs. Each
 * test makes a temporary home, puts small scripts into it and starts them by name or by path. Many
 * tests end by checking that no working folder is left in that home, since each run is expected to
 * clean up after itself whether it succeeds, fails to start or is stopped.
 */
#include "inventory/Folders.h"
#include "inventory/Shell.h"
#include "platform/Error.h"

#include "support/Support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <vector>

namespace {

ShellResult runShell(const QStringList &arguments, double timeout = 30)
{
    return ::Test::run(Shell::run(arguments, timeout));
}

// Returns the message of the error a run ends with, or "no error" when it completes. A non-zero
// exit status is an ordinary result and so also gives "no error".
QString errorOf(const QStringList &arguments, double timeout = 30)
{
    try {
        runShell(arguments, timeout);
    } catch (const Error &error) {
        return error.message();
    }
    return "no error";
}

TEST(Shell, StatusesAndOutputs)
{
    ::Test::TempHome home;
    home.manager("quiet", "exit 3");
    home.manager("chatty", "printf 'out'; printf '  oops\\n' >&2; exit 1");
    // Standard error holds just a line break here. It is not empty, so it is chosen over standard
    // output, but trimming leaves nothing and the text falls back to the exit code.
    home.manager("newline", "printf 'stdout text'; printf '\\n' >&2; exit 4");
    home.manager("binary", "printf 'a\\377b'");

    const ShellResult quiet = runShell({"quiet"});
    EXPECT_EQ(quiet, (ShellResult{3, "", ""}));
    EXPECT_EQ(quiet.failureText(), "The command exited with code 3.");

    const ShellResult chatty = runShell({"chatty"});
    EXPECT_EQ(chatty.status, 1);
    EXPECT_EQ(chatty.output, "out");
    EXPECT_EQ(chatty.errorOutput, "  oops\n"); // never trimmed by the runner
    EXPECT_EQ(chatty.failureText(), "oops");

    // Standard error is chosen before trimming, even when only a line break.
    EXPECT_EQ(runShell({"newline"}).failureText(), "The command exited with code 4.");

    // The script prints the byte 0xFF, which is not valid UTF-8, and it arrives as the replacement
    // character.
    EXPECT_EQ(runShell({"binary"}).output, QString("a") + QChar(0xFFFD) + "b");
    EXPECT_TRUE(home.workingFolders().isEmpty());
}

// Other local users must not read what a command prints while it runs, even
// under a permissive umask.
TEST(Shell, WorkingFolderAndCaptureFilesArePrivateWhileTheCommandRuns)
{
    ::Test::TempHome home;
    // The script reports the permissions of its own working folder and of the two files that
    // capture its output, while they are in use.
    home.manager("modes", "stat -c '%a %n' \"$PWD\" out err");
    // The mask belongs to the whole process, so the previous one is put back as soon as the run is
    // over.
    const mode_t previous = ::umask(022);
    const ShellResult result = runShell({"modes"});
    ::umask(previous);
    const QStringList lines = result.output.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << qPrintable(result.output + result.errorOutput);
    // The folder's name is "vantik-" followed by a part shaped like a UUID, and its mode gives
    // access to the owner alone.
    const QRegularExpression folder("^700 " + QRegularExpression::escape(home.at("tmp/vantik-"))
                                    + "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    EXPECT_TRUE(folder.match(lines[0]).hasMatch()) << qPrintable(lines[0]);
    EXPECT_EQ(lines.mid(1), (QStringList{"600 out", "600 err"}));
    EXPECT_TRUE(home.workingFolders().isEmpty());
}

TEST(Shell, ArgumentsEnvironmentAndWorkingFolder)
{
    ::Test::TempHome home;
    // Everything is separated by bars: the three arguments come out as parts 0 to 2, then PATH,
    // NO_COLOR and LANG as 3 to 5, and the working folder as 6. The read at the end fails when
    // there is no input, so its echo is not reached.
    home.manager("show", "printf '%s|' \"$@\"; printf '%s|%s|%s|' \"$PATH\" \"$NO_COLOR\" \"$LANG\"; pwd; "
                         "read line && echo got-input");
    const ShellResult result = runShell({"show", "a b", "", "--flag"});
    const QStringList parts = result.output.split('|');
    ASSERT_GE(parts.size(), 7);
    // The blank inside "a b" and the empty argument survive, so no shell splits the arguments
    // again on the way.
    EXPECT_EQ(parts.mid(0, 3), (QStringList{"a b", "", "--flag"}));
    EXPECT_EQ(parts[3], Shell::searchPath().join(':'));
    EXPECT_EQ(parts[4], "1");
    EXPECT_EQ(parts[5], "en_US.UTF-8");
    EXPECT_TRUE(parts[6].contains("/vantik-")) << qPrintable(parts[6]);
    EXPECT_FALSE(result.output.contains("got-input")); // standard input is the null device
    // A folder added to or taken from the search path changes this number.
    EXPECT_EQ(Shell::searchPath().size(), 17);
    EXPECT_EQ(Shell::searchPath().first(), home.at(".local/bin"));
    EXPECT_TRUE(home.workingFolders().isEmpty());
}

TEST(Shell, ProgramOutsideTheSearchPathGetsItsFolderFirst)
{
    ::Test::TempHome home;
    home.script("elsewhere/tool", "printf '%s' \"$PATH\"");
    home.manager("inside", "printf '%s' \"$PATH\"");
    // The program's own folder goes in front, so it can find helpers that lie beside it. The next
    // check shows that a program already inside the search path doesn't get its folder added
    // twice.
    EXPECT_EQ(runShell({home.at("elsewhere/tool")}).output,
              home.at("elsewhere") + ":" + Shell::searchPath().join(':'));
    EXPECT_EQ(runShell({home.at(".local/bin/inside")}).output, Shell::searchPath().join(':'));
}

TEST(Shell, FindsProgramsInNodeRuntimes)
{
    ::Test::TempHome home;
    // Both runtimes hold the same program, and the one in v20.11.0 must win over v18.0.0, for the
    // lookup as well as for the run.
    home.script(".nvm/versions/node/v20.11.0/bin/npm", "exit 0");
    home.script(".nvm/versions/node/v20.11.0/bin/only-here", "echo from-runtime");
    home.script(".nvm/versions/node/v18.0.0/bin/npm", "exit 0");
    home.script(".nvm/versions/node/v18.0.0/bin/only-here", "echo older");
    EXPECT_EQ(Shell::find("only-here"), home.at(".nvm/versions/node/v20.11.0/bin/only-here"));
    EXPECT_EQ(runShell({"only-here"}).output, "from-runtime\n");
    EXPECT_EQ(Shell::find("nowhere-at-all"), std::nullopt);
    // A folder by the program's name is not a program.
    home.mkdir(".local/bin/folder");
    EXPECT_EQ(Shell::find("folder"), std::nullopt);
}

TEST(Shell, LaunchFailures)
{
    ::Test::TempHome home;
    // An empty argument list is reported like an unknown command, with nothing after the colon.
    EXPECT_EQ(errorOf({}), "Command not found: ");
    EXPECT_EQ(errorOf({"no-such-program-here"}), "Command not found: no-such-program-here");
    home.write("plain/file", "not a program");
    // For a path that exists but is no program, and for one that is missing, some error is
    // required but not its wording.
    EXPECT_NE(errorOf({home.at("plain/file")}), "no error");
    EXPECT_NE(errorOf({home.at("plain/missing")}), "no error");
    EXPECT_TRUE(home.workingFolders().isEmpty());
}

TEST(Shell, TimeOutReportsTheProgramAsGiven)
{
    ::Test::TempHome home;
    // With exec the sleep takes the place of the shell, so the process that gets stopped is the
    // sleeping one itself.
    home.manager("sleeper", "exec sleep 30");
    QElapsedTimer clock;
    clock.start();
    // The limit of 2.5 seconds is shown as 2: the fraction is dropped, not rounded up.
    EXPECT_EQ(errorOf({"sleeper"}, 2.5), "sleeper didn’t respond within 2 seconds.");
    // Well below the script's 30 seconds, so the program was stopped and not waited for.
    EXPECT_LT(clock.elapsed(), 20'000);
    EXPECT_EQ(errorOf({home.at(".local/bin/sleeper")}, 1),
              home.at(".local/bin/sleeper") + " didn’t respond within 1 seconds.");
    EXPECT_TRUE(home.workingFolders().isEmpty());
}

TEST(Shell, ProgramIgnoringTerminationIsKilled)
{
    ::Test::TempHome home;
    // The script ignores the termination signal and loops for ever, so the run can end only by a
    // signal that can't be ignored.
    home.manager("stubborn", "trap '' TERM; while :; do sleep 1; done");
    EXPECT_EQ(errorOf({"stubborn"}, 1), "stubborn didn’t respond within 1 seconds.");
    EXPECT_TRUE(home.workingFolders().isEmpty());
}

TEST(Shell, SignalBeforeTheTimeOutIsAnOrdinaryResult)
{
    ::Test::TempHome home;
    // The shell sends the signal to itself. The result then carries the signal's number as its
    // status, with no error thrown.
    home.manager("victim", "kill -USR1 $$; sleep 5");
    const ShellResult result = runShell({"victim"}, 60);
    EXPECT_EQ(result.status, SIGUSR1);
}

TEST(Shell, LargeOutputDoesNotStall)
{
    ::Test::TempHome home;
    // Writes 50 MiB, far more than a pipe holds, so a runner that didn't drain the output would
    // block the program.
    home.manager("flood", "head -c 52428800 /dev/zero | tr '\\0' 'x'");
    const ShellResult result = runShell({"flood"}, 60);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), 52428800);
}

// Of a long failure only the end is kept, after a mark, and the cut never
// splits a character.
TEST(Shell, AFailureTextKeepsTheEndOfALongOutput)
{
    constexpr qsizetype limit = ShellResult::failureTextLimit;
    // One character short of the limit, so each case below decides what happens to the character
    // just before it.
    const QString tail = QString("y").repeated(limit - 1);
    const QString cut = QChar(0x2026) + tail;
    // Trimming comes before measuring, so the first text fits and gets no mark. In the second, "b"
    // and the tail fill the limit exactly and follow the mark. In the last two the cut would fall
    // on the second half of a pair or on a combining mark; that unit is dropped too, leaving the
    // mark and the tail.
    const struct {
        const char *name;
        QString errorOutput;
        QString failure;
    } cases[] = {
        {"as long as kept", " \n" + QString("z").repeated(limit) + "\n", QString("z").repeated(limit)},
        {"longer", QString("a").repeated(limit) + "b" + tail + " \n\n", QString(QChar(0x2026)) + "b" + tail},
        {"cut inside a surrogate pair", "a" + QString::fromUtf8("\xF0\x9F\x98\x80") + tail, cut},
        {"cut before a combining mark", "ae" + QString(QChar(0x0301)) + tail, cut},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.name);
        const QString failure = ShellResult{1, "out", each.errorOutput}.failureText();
        EXPECT_EQ(failure.size(), each.failure.size());
        // Compared as a truth value, so that a mismatch prints eight characters and not the whole
        // text.
        EXPECT_TRUE(failure == each.failure) << failure.left(8).toStdString();
    }

    // 64 MiB on one line from a real program.
    ::Test::TempHome home;
    home.manager("noisy", "head -c 67108864 /dev/zero | tr '\\0' 'x' >&2; printf 'last words\\n' >&2; exit 1");
    const ShellResult result = runShell({"noisy"}, 60);
    // The 11 extra characters are "last words" and its line break.
    EXPECT_EQ(result.errorOutput.size(), 67108864 + 11) << "the whole output is still captured";
    const QString failure = result.failureText();
    EXPECT_EQ(failure.size(), limit + 1);
    EXPECT_TRUE(failure.startsWith(QChar(0x2026)));
    EXPECT_TRUE(failure.endsWith("xxxlast words"));
}

QCoro::Task<QList<ShellResult>> runMany(int count)
{
    // A QCoro task starts when it is created, so the first loop sets all commands going and the
    // second only collects them. Awaiting in the same order keeps result i with command i,
    // whichever ends first.
    std::vector<QCoro::Task<ShellResult>> tasks;
    for (int i = 0; i < count; ++i)
        tasks.push_back(Shell::run({"echoer", QString::number(i)}, 60));
    QList<ShellResult> results;
    for (auto &task : tasks)
        results.append(co_await task);
    co_return results;
}

TEST(Shell, ManyRunsInFlightKeepTheirOwnOutputs)
{
    ::Test::TempHome home;
    // The short sleep makes the runs overlap. Each prints its own number to both outputs, so
    // mixed-up captures would show.
    home.manager("echoer", "sleep 0.2; printf '%s' \"$1\"; printf 'e%s' \"$1\" >&2");
    const QList<ShellResult> results = ::Test::run(runMany(50));
    ASSERT_EQ(results.size(), 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(results[i].output, QString::number(i));
        EXPECT_EQ(results[i].errorOutput, "e" + QString::number(i));
    }
    EXPECT_TRUE(home.workingFolders().isEmpty());
}

} // namespace
