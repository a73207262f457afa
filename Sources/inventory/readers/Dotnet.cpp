/*
 * Lists .NET global tools by running the dotnet program and reading the table it prints. dotnet
 * goes through its checks from cheap to costly and starts the program only if the tool store has
 * content; parseDotnet turns the table's rows into tools.
 */
#include "inventory/readers/Dotnet.h"

#include "inventory/Folders.h"
#include "inventory/Reader.h"
#include "inventory/Shell.h"

#include <QRegularExpression>

QCoro::Task<QList<Tool>> Inventory::dotnet()
{
    if (!Shell::find("dotnet"))
        co_return QList<Tool>{};
    // Without a tool in the store there is nothing to list, and starting the
    // .NET host is slow.
    if (Folders::matching("~/.dotnet/tools/.store/*").isEmpty())
        co_return QList<Tool>{};
    const QStringList command{"dotnet", "tool", "list", "--global"};
    const ShellResult result = co_await runChecked(command, listTimeout);
    co_return parseDotnet(result.output);
}

QList<Tool> Inventory::parseDotnet(const QString &output)
{
    const QStringList lines = output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    qsizetype rule = -1;
    // Searching from the end finds the last rule, so the column titles and any message printed
    // above it are ignored. With the titles at 0 and the rule at 1, rows start at 2.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines[i].startsWith(QLatin1String("---"))) {
            rule = i;
            break;
        }
    }
    if (rule < 0)
        return {};

    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QList<Tool> tools;
    for (qsizetype i = rule + 1; i < lines.size(); ++i) {
        const QStringList words = lines[i].split(separators, Qt::SkipEmptyParts);
        // A row needs an id, a version and at least one command.
        if (words.size() < 3)
            continue;
        QStringList commands;
        // Commas separate as well as blanks, so a row "demo 1.2.0 one, two" gives the commands one
        // and two, both placed in the tools folder.
        for (qsizetype w = 2; w < words.size(); ++w)
            commands.append(expandHome("~/.dotnet/tools/" + words[w]));
        tools.append(Tool{
            .source = Source::dotnet,
            .name = words[0],
            .summary = QString(),
            .version = words[1],
            .registry = Registry(Registry::nuget, words[0]),
            .update = QStringList{"dotnet", "tool", "update", "--global", words[0]},
            .removal = Removal::command({"dotnet", "tool", "uninstall", "--global", words[0]}),
            .commands = commands,
        });
    }
    return tools;
}
