/*
 * Lists the Ruby gems a user is likely to have installed on purpose, across the Rubies on the
 * machine. gemFolders finds the gem folders and pairs them with the gem program that manages them;
 * gems reads the specifications in a folder, requested thins them out, and what remains becomes
 * tools. A gem present in several folders gives one tool for each, told apart by the installation
 * text. Whether a folder has a gem program decides if its tools can be updated and removed.
 */
#include "inventory/readers/Gems.h"

#include "platform/Localized.h"

#include "inventory/Folders.h"
#include "inventory/Reader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

namespace {

QString lastComponent(const QString &path) { return QFileInfo(path).fileName(); }

// The text between the double quotes after "= ", or none.
std::optional<QString> quotedValue(const QString &line)
{
    // The lazy group ends at the first closing quote, so anything after it, such as ".freeze", is
    // left out.
    static const QRegularExpression pattern(QStringLiteral("= \"(.*?)\""));
    const QRegularExpressionMatch match = pattern.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

} // namespace

const QSet<QString> &Inventory::bundledGems()
{
    // These gems ship with Ruby itself, so finding one does not show that the user installed it.
    static const QSet<QString> names = {
        "bundler", "debug", "erb", "irb", "minitest", "racc", "rake", "rbs", "rdoc", "syntax_suggest", "test-unit",
        "typeprof",
    };
    return names;
}

// root is put before the Homebrew and system folders only; the version managers' Rubies and the
// folders below the home directory do not depend on it.
QList<Inventory::GemFolder> Inventory::gemFolders(const QString &root)
{
    const QList<Runtime> rubies = Runtime::rubies();
    const QStringList brewPrefixes = Folders::matching(root + "/opt/homebrew/opt/ruby*");

    // The gem program of the Ruby that has a gem folder of this version.
    const auto gemCommand = [&](const QString &version) -> std::optional<QString> {
        // Homebrew's prefixes are tried before the version managers' Rubies, so they win when both
        // have a gem folder of the same version.
        QStringList candidates = brewPrefixes;
        for (const Runtime &ruby : rubies)
            candidates.append(ruby.prefix);
        for (const QString &candidate : candidates) {
            if (QFileInfo::exists(candidate + "/lib/ruby/gems/" + version))
                return candidate + "/bin/gem";
        }
        // 2.6.0 is the gem folder version of the Ruby in macOS, whose gem program lies outside the
        // prefixes tried above.
        if (version == QLatin1String("2.6.0"))
            return QStringLiteral("/usr/bin/gem");
        return std::nullopt;
    };

    QList<GemFolder> folders;
    for (const Runtime &ruby : rubies) {
        const QString installation = ruby.manager + " " + ruby.version;
        const QString gem = ruby.prefix + "/bin/gem";
        for (const QString &folder : Folders::matching(ruby.prefix + "/lib/ruby/gems/*"))
            folders.append({folder, ruby.prefix + "/bin", gem, {}, installation});
        // RVM keeps gems in a home of their own, named like the Ruby's folder. The --install-dir
        // option points the gem program there, and with no bin given, programs are expected in the
        // home's own bin folder.
        if (ruby.manager == QLatin1String("RVM")) {
            for (const QString &gemHome : Folders::matching("~/.rvm/gems/" + lastComponent(ruby.prefix)))
                folders.append({gemHome, std::nullopt, gem, {"--install-dir", gemHome}, installation});
        }
    }

    for (const QString &folder : Folders::matching(root + "/opt/homebrew/lib/ruby/gems/*")) {
        const QString version = lastComponent(folder);
        // A folder whose Ruby is gone has no gem program to manage it and is left out. The same
        // holds for the user folders below.
        if (const auto gem = gemCommand(version)) {
            std::optional<QString> installation;
            // The version is needed as a label only when several Homebrew Rubies could be
            // confused; with one prefix the tool keeps its plain name.
            if (brewPrefixes.size() >= 2)
                installation = version;
            folders.append({folder, std::nullopt, gem, {}, installation});
        }
    }

    for (const char *pattern : {"~/.gem/ruby/*", "~/.local/share/gem/ruby/*"}) {
        for (const QString &folder : Folders::matching(QString::fromLatin1(pattern))) {
            const QString version = lastComponent(folder);
            if (const auto gem = gemCommand(version))
                folders.append({folder, std::nullopt, gem, {"--user-install"}, "Ruby " + version});
        }
    }

    // Passing no gem program marks these folders as read-only for gems, which then offers neither
    // update nor removal.
    for (const QString &folder : Folders::matching(root + "/Library/Ruby/Gems/*"))
        folders.append({folder, QStringLiteral("/usr/local/bin"), std::nullopt, {}, QStringLiteral("macOS")});

    return folders;
}

QList<Tool> Inventory::gems()
{
    QList<Tool> tools;
    for (const GemFolder &folder : gemFolders())
        tools += gems(folder.folder, folder.bin, folder.gem, folder.options, folder.installation);
    return tools;
}

QList<Tool> Inventory::gems(const QString &folder, const std::optional<QString> &bin,
                            const std::optional<QString> &gem, const QStringList &options,
                            const std::optional<QString> &installation)
{
    QList<Gem> parsed;
    for (const QString &path : Folders::matching(folder + "/specifications/*.gemspec")) {
        const auto text = readText(expandHome(path));
        // An unreadable or incomplete specification costs only its own gem.
        if (!text)
            continue;
        if (auto spec = parseGemspec(*text))
            parsed.append(std::move(*spec));
    }

    const QString programFolder = bin.value_or(folder + "/bin");
    QList<Tool> tools;
    for (const Gem &spec : requested(parsed)) {
        QStringList commands;
        for (const QString &executable : spec.executables)
            commands.append(programFolder + "/" + executable);

        std::optional<QUrl> homepage = Tool::webAddress(spec.homepage);
        // A gem without a usable homepage links to its page on the gem registry.
        if (!homepage)
            homepage = Registry(Registry::rubygem, spec.name).page();

        Tool tool{
            .source = Source::gem,
            .name = spec.name,
            .summary = spec.summary,
            .version = spec.version,
            .commands = commands,
            .homepage = homepage,
            .installation = installation,
        };
        if (gem) {
            tool.registry = Registry(Registry::rubygem, spec.name);
            // The folder's options go into both commands, so that update and removal act on the
            // folder the gem was found in and not on the program's default one.
            tool.update = QStringList{*gem, "install", "--no-document"} + options + QStringList{spec.name};
            // With --all and --executables the gem program removes every version and its commands
            // without asking which ones.
            tool.removal = Removal::command(QStringList{*gem, "uninstall", "--all", "--executables"} + options
                                            + QStringList{spec.name});
        } else {
            tool.removal = Removal::unavailable(localized("This gem belongs to the Ruby that comes with macOS, which needs an administrator password."));
        }
        tools.append(std::move(tool));
    }
    return tools;
}

std::optional<Inventory::Gem> Inventory::parseGemspec(const QString &text)
{
    static const QRegularExpression quoted(QStringLiteral("\"(.+?)\""));
    // Matches plain and runtime dependencies but not development ones:
    // "s.add_runtime_dependency(%q<rack>.freeze" gives rack.
    static const QRegularExpression dependency(QStringLiteral("^s\\.add_(?:runtime_)?dependency\\(%q<(.+?)>"));

    Gem spec;
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &raw : lines) {
        qsizetype start = 0;
        // The assignments are indented inside the specification block, while the checks below
        // compare from the start of the line.
        while (start < raw.size() && raw.at(start).isSpace())
            ++start;
        const QString line = raw.mid(start);

        if (line.startsWith(QLatin1String("s.name = "))) {
            spec.name = quotedValue(line).value_or(QString());
        } else if (line.startsWith(QLatin1String("s.version = "))) {
            spec.version = quotedValue(line).value_or(QString());
        } else if (line.startsWith(QLatin1String("s.summary = "))) {
            spec.summary = quotedValue(line).value_or(QString());
        } else if (line.startsWith(QLatin1String("s.homepage = "))) {
            spec.homepage = quotedValue(line);
        } else if (line.startsWith(QLatin1String("s.executables = "))) {
            spec.executables.clear();
            auto matches = quoted.globalMatch(line);
            while (matches.hasNext())
                spec.executables.append(matches.next().captured(1));
        } else if (const QRegularExpressionMatch match = dependency.match(line); match.hasMatch()) {
            spec.dependencies.append(match.captured(1));
        }
    }

    // Name and version are the minimum for a tool; a missing summary stays empty.
    if (spec.name.isEmpty() || spec.version.isEmpty())
        return std::nullopt;
    return spec;
}

QList<Inventory::Gem> Inventory::requested(const QList<Gem> &gems)
{
    // Keeps the order in which names were first seen, because a QHash has no dependable order to
    // loop over.
    QStringList names;
    QHash<QString, Gem> newest;
    for (const Gem &spec : gems) {
        // One entry survives per name: versions 1.9.0 and 1.10.0 leave 1.10.0, and on a tie the
        // first one read stays.
        auto found = newest.find(spec.name);
        if (found == newest.end()) {
            names.append(spec.name);
            newest.insert(spec.name, spec);
        } else if (Version::isNewer(spec.version, found->version)) {
            *found = spec;
        }
    }

    // Only the surviving versions count, so a dependency that the newest version has dropped no
    // longer hides the gem it named.
    QSet<QString> dependencies;
    for (const QString &name : names) {
        for (const QString &dependency : newest.value(name).dependencies)
            dependencies.insert(dependency);
    }

    QList<Gem> kept;
    for (const QString &name : names) {
        const Gem &spec = newest[name];
        // A gem must bring a program and be needed by no other gem here. If one and two both have
        // programs and one depends on two, only one is kept.
        if (!spec.executables.isEmpty() && !dependencies.contains(name) && !bundledGems().contains(name))
            kept.append(spec);
    }
    return kept;
}
