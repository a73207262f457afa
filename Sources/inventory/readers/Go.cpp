#include "inventory/readers/Go.h"

#include "inventory/Reader.h"
#include "platform/BuildSettings.h"

#include <QFileInfo>
#include <QUrl>

namespace {

Tool goTool(const QString &file, const QString &package, const QString &module, const QString &moduleVersion)
{
    Tool tool{
        .source = Source::go,
        .name = file.section(u'/', -1, -1, QString::SectionSkipEmpty),
        .summary = package,
        .removal = Removal::trash(QUrl::fromLocalFile(file)),
        .commands = {file},
    };
    // A build from a local checkout has no published version to compare
    // against or update to.
    if (moduleVersion == QLatin1String("(devel)"))
        return tool;
    tool.version = moduleVersion.startsWith(u'v') ? moduleVersion.mid(1) : moduleVersion;
    // go would read such a path as an option (-toolexec=… runs any program):
    // no lookup, no update.
    if (package.startsWith(u'-') || module.startsWith(u'-'))
        return tool;
    tool.registry = Registry(Registry::goModule, module);
    tool.update = QStringList{"go", "install", package + "@latest"};
    tool.homepage = Tool::webAddress(BuildSettings::goDocsWebsite() + "/" + package);
    return tool;
}

} // namespace

QList<Tool> Inventory::parseGo(const QString &output)
{
    QList<Tool> tools;
    QString file;
    QString package;
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts)) {
        // A line without a tab starts the next program. Both values are reset so that its "mod"
        // line can never be joined to the path of the program before.
        if (!line.startsWith(u'\t')) {
            // The last one: a file name may hold ": go", a Go version never holds ": ".
            const qsizetype marker = line.lastIndexOf(QLatin1String(": go"));
            file = marker >= 0 ? line.left(marker) : QString();
            package.clear();
            continue;
        }
        // A line such as "mod", "example.com/m", "v1.2.0" and a checksum, parted by tabs, gives
        // the module at index 1 and the version at index 2.
        const QStringList pieces = line.split(u'\t', Qt::SkipEmptyParts);
        if (pieces.isEmpty())
            continue;
        if (pieces[0] == QLatin1String("path") && pieces.size() >= 2) {
            package = pieces[1];
        } else if (pieces[0] == QLatin1String("mod") && pieces.size() >= 3 && !file.isEmpty() && !package.isEmpty()) {
            tools.append(goTool(file, package, pieces[1], pieces[2]));
        }
    }
    return tools;
}

QCoro::Task<QList<Tool>> Inventory::go()
{
    if (!Shell::find("go"))
        co_return QList<Tool>{};

    // Argument lists are locals: g++ 12 rejects brace lists inside co_await.
    const QStringList env{"go", "env", "GOBIN", "GOPATH"};
    const ShellResult folders = co_await runChecked(env);
    // One line per variable, in the order asked. Empty lines must stay: an unset GOBIN prints one,
    // and dropping it would move GOPATH to index 0.
    const QStringList pieces = folders.output.split(u'\n');
    const QString folder = !pieces.value(0).isEmpty() ? pieces.value(0) : pieces.value(1) + "/bin";
    if (!QFileInfo::exists(folder))
        co_return QList<Tool>{};

    const QStringList version{"go", "version", "-m", folder};
    const ShellResult programs = co_await runChecked(version);
    co_return parseGo(programs.output);
}
