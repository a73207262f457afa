/*
 * Checks the reader of global dotnet tools in two layers: parseDotnet is given text directly, and
 * the whole reader runs against a shell script put in place of dotnet in a temporary home.
 * Expected rows are built by dotnetTool. The reader looks for a tool folder below
 * .dotnet/tools/.store before it runs the command, so the later tests set up that part of the tree
 * first.
 */
#include "inventory/readers/Dotnet.h"
#include "platform/Error.h"
#include "support/Support.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString fixtures = QStringLiteral(VANTIK_FIXTURES "/dotnet/");

QString fixture(const QString &name)
{
    QFile file(fixtures + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

Tool dotnetTool(const QString &id, const QString &version, const QStringList &commands)
{
    return Tool{
        .source = Source::dotnet,
        .name = id,
        .version = version,
        .registry = Registry(Registry::nuget, id),
        .update = QStringList{"dotnet", "tool", "update", "--global", id},
        .removal = Removal::command({"dotnet", "tool", "uninstall", "--global", id}),
        .commands = commands,
    };
}

} // namespace

TEST(Dotnet, ParsesTheRowsAfterTheLastRule)
{
    ::Test::TempHome home;
    // The trailing slash matters because the command names are appended to it directly.
    const QString tools = home.at(".dotnet/tools/");
    EXPECT_EQ(Inventory::parseDotnet(fixture("list.txt")),
              (QList<Tool>{dotnetTool("dotnet-ef", "8.0.1", {tools + "dotnet-ef"}),
                           dotnetTool("powershell", "7.4.1", {tools + "pwsh"})}));
    // A heading with its own rule above the table; a comma-separated command
    // column; a row without commands is skipped.
    EXPECT_EQ(Inventory::parseDotnet(fixture("rules.txt")),
              (QList<Tool>{dotnetTool("dotnet-reportgenerator-globaltool", "5.2.0",
                                      {tools + "reportgenerator", tools + "rg"})}));
    // The row is well formed, but with no rule line above it nothing marks the end of the heading,
    // so it is not read.
    EXPECT_TRUE(Inventory::parseDotnet("Package Id   Version   Commands\ndotnet-ef 8.0.1 dotnet-ef\n").isEmpty());
    EXPECT_TRUE(Inventory::parseDotnet("").isEmpty());
    // The explicit length is needed: the second byte is zero, and without a length the string
    // would end after one character.
    EXPECT_TRUE(Inventory::parseDotnet(QString::fromLatin1("\xff\x00---\n\x01\x02", 8)).isEmpty());
}

TEST(Dotnet, RunsTheListCommandWhenAToolIsInstalled)
{
    ::Test::TempHome home;
    home.manager("dotnet", "echo \"$@\" > \"$HOME/arguments\"\ncat '" + fixtures + "list.txt'");
    // One store folder is enough to start the command; the two tools expected below then come from
    // its output, not from the folder.
    home.mkdir(".dotnet/tools/.store/dotnet-ef");

    const QList<Tool> tools = ::Test::run(Inventory::dotnet());
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(tools[1], dotnetTool("powershell", "7.4.1", {home.at(".dotnet/tools/pwsh")}));
    QFile arguments(home.at("arguments"));
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    EXPECT_EQ(arguments.readAll(), "tool list --global\n");
}

TEST(Dotnet, NothingIsRunWithoutAnInstalledTool)
{
    ::Test::TempHome home;
    home.manager("dotnet", "touch \"$HOME/ran\"");
    home.mkdir(".dotnet/tools/.store");
    EXPECT_TRUE(::Test::run(Inventory::dotnet()).isEmpty());
    // An empty list alone would not prove this, since the script prints nothing even when it runs;
    // the marker file does.
    EXPECT_FALSE(QFileInfo::exists(home.at("ran")));
}

TEST(Dotnet, WithoutTheProgramTheListIsEmpty)
{
    ::Test::TempHome home;
    home.mkdir(".dotnet/tools/.store/dotnet-ef");
    EXPECT_TRUE(::Test::run(Inventory::dotnet()).isEmpty());
}

TEST(Dotnet, AFailedCommandFailsWithItsMessage)
{
    ::Test::TempHome home;
    // Output printed before the failure is dropped, and the trimmed error text becomes the message
    // of the ShellError.
    home.manager("dotnet", "echo 'partial table'\necho '  The tool manifest is broken.  ' >&2\nexit 1");
    home.mkdir(".dotnet/tools/.store/dotnet-ef");
    try {
        ::Test::run(Inventory::dotnet());
        FAIL() << "no failure";
    } catch (const ShellError &error) {
        EXPECT_EQ(error.message(), "The tool manifest is broken.");
    }
}
