// The built executable run as a whole process on a temporary home, with
// fake managers, a real npm and the registry on a local server.
#include "inventory/Tool.h"
#include "platform/BuildSettings.h"
#include "platform/Bundle.h"
#include "platform/Defaults.h"
#include "support/NativeProgram.h"
#include "support/Support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <map>
#include <optional>

namespace {

// A whole expected JSON answer from the fixtures, with %1 the nvm node's folder.
std::string expectedJson(const QString &name, const QString &node)
{
    QFile file(QStringLiteral(VANTIK_FIXTURES "/cli/") + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return QString::fromUtf8(file.readAll()).arg(node).toStdString();
}

// Started by this path without a command word the program is the desktop application; through a
// link named vantik, or with a word such as list, it is the command line. Tests choose between the
// two on purpose.
const QString executable = QStringLiteral(VANTIK_EXECUTABLE);

const QString helpText = QStringLiteral("Every CLI on your computer, in one list.\n"
                                        "\n"
                                        "Usage:\n"
                                        "  vantik [list]      everything that’s installed\n"
                                        "  vantik outdated    only what has a new version\n"
                                        "\n"
                                        "Options:\n"
                                        "  --json             structured output, for scripts and agents\n"
                                        "  --version          Vantik’s version\n"
                                        "  --help             this help\n"
                                        "\n"
                                        "To update or delete, open Vantik from its tray icon.\n");

// QJsonDocument's indented form with sorted keys, in which an empty array still takes two lines.
const std::string emptyJson = "{\n    \"problems\": [\n    ],\n    \"tools\": [\n    ]\n}\n";

// Outputs as std::string, so failures print as text.
struct Outcome {
    // Stands for a program that did not start, crashed or was killed at the timeout. An exit
    // status lies between 0 and 255, so it cannot be mistaken for one.
    int code = -1;
    std::string out;
    std::string err;
};

// Text that is no JSON object gives an empty object, so the lookups in a test fail their
// comparisons instead of crashing.
QJsonObject object(const std::string &json) { return QJsonDocument::fromJson(QByteArray::fromStdString(json)).object(); }

// A Homebrew formula or cask as `brew info --json=v2 --installed` and
// `brew outdated --json=v2` report it.
struct Keg {
    // May include a tap, as in "owner/tap/ripgrep"; the part after the last slash becomes the
    // short name.
    QString fullName;
    // Without a value the version is written as a JSON null, which the table shows as a question
    // mark.
    std::optional<QString> version;
    // Only a keg with a value here is put into the answer to brew outdated.
    std::optional<QString> newest = std::nullopt;
    // Decides which of the two lists, formulae or casks, the keg goes into in both answers.
    bool cask = false;
};

// A temporary home the executable runs on: HOME, TMPDIR and the npm prefix
// point into it, and every registry at the local server.
class Machine {
public:
    // The members are built before this body runs, so the temporary home already exists here. The
    // link gives the program the name under which it acts as the command line.
    Machine()
    {
        QDir().mkpath(npmPrefix());
        home.link("bin/vantik", executable);
    }

    ::Test::TempHome home;
    ::Test::HttpServer registry;

    QString link() const { return home.at("bin/vantik"); }
    QString npmPrefix() const { return home.at("npm-global"); }
    QString defaultsFile() const { return home.at(".config/" + BuildSettings::bundleIdentifier() + ".conf"); }
    QString nvmNode() const { return home.at(".nvm/versions/node/v20.11.0"); }

    // Begins with the system environment, so that PATH still finds tools such as npm and unshare,
    // then removes what could lead out of the temporary home and sets its own values.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // keys() returns a list of its own, so removing entries inside the loop does not disturb
        // it.
        for (const QString &name : env.keys()) {
            // npm reads variables with this prefix as configuration in either case, so an
            // inherited one could compete with the prefix and registry set below.
            if (name.startsWith("VANTIK_") || name.startsWith("npm_config_", Qt::CaseInsensitive))
                env.remove(name);
        }
        // No display either: the command line needs none.
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "DISPLAY",
                                 "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        // With the XDG variables gone, the configuration and cache folders fall back to .config
        // and .cache under this home.
        env.insert("HOME", home.path());
        env.insert("TMPDIR", home.at("tmp"));
        env.insert("NPM_CONFIG_PREFIX", npmPrefix());
        // npm itself never reaches out either.
        env.insert("NPM_CONFIG_REGISTRY", registry.base() + "/");
        env.insert("NPM_CONFIG_UPDATE_NOTIFIER", "false");
        env.insert("GOFLAGS", "-mod=mod");
        // Makes the go command refuse module downloads.
        env.insert("GOPROXY", "off");
        // All registries share one server, so a route is told apart by its path alone, such as
        // "/typescript/latest".
        for (const char *name : {"NPM_REGISTRY", "PYPI_REGISTRY", "CRATES_REGISTRY", "RUBYGEMS_REGISTRY",
                                 "PACKAGIST_REGISTRY", "NUGET_REGISTRY", "KREW_INDEX", "RUSTUP_RELEASES"})
            env.insert(QStringLiteral("VANTIK_") + name, registry.base());
        return env;
    }

    // Hides every other source in the defaults the program reads.
    void showOnly(const QList<Source> &shown) const
    {
        // The defaults store what is hidden, so the wanted list is turned round: every source not
        // in it is written. An empty list therefore hides them all.
        QStringList hidden;
        for (Source source : Source::allCases()) {
            if (!shown.contains(source))
                hidden.append(source.rawValue());
        }
        hidden.sort();
        Defaults defaults(defaultsFile());
        defaults.setStringArray("hiddenSources", hidden);
        // Brings the file to disk before the program, a separate process, reads it.
        defaults.sync();
    }

    // A fake brew; every call is logged to ~/brew.log.
    void brew(const QList<Keg> &kegs, const QString &extra = {}) const
    {
        // Builds the two answers the fake script will print: info with every keg, outdated with
        // those that have a newer version. Calling this again replaces both files and the script,
        // but leaves the log.
        QJsonArray formulae, casks, outdatedFormulae, outdatedCasks;
        for (const Keg &keg : kegs) {
            // "owner/tap/ripgrep" gives "ripgrep".
            const QString name = keg.fullName.split('/').last();
            const QJsonValue version = keg.version ? QJsonValue(*keg.version) : QJsonValue(QJsonValue::Null);
            if (keg.cask) {
                // A cask names its command among the artifacts, whereas a formula's command is a
                // file under the prefix.
                casks.append(QJsonObject{{"token", name}, {"full_token", keg.fullName}, {"desc", QJsonValue::Null},
                                         {"homepage", QJsonValue::Null}, {"installed", version},
                                         {"artifacts", QJsonArray{QJsonObject{{"binary", QJsonArray{name}}}}}});
            } else {
                formulae.append(QJsonObject{
                    {"name", name}, {"full_name", keg.fullName}, {"desc", QJsonValue::Null},
                    {"homepage", QJsonValue::Null}, {"linked_keg", version}, {"pinned", false},
                    {"installed", QJsonArray{QJsonObject{{"version", version}, {"installed_on_request", true}}}}});
                // An empty file is enough to give the formula a command of its own name in its bin
                // folder.
                home.write("brew/prefix/opt/" + name + "/bin/" + name, "");
            }
            if (keg.newest) {
                (keg.cask ? outdatedCasks : outdatedFormulae)
                    .append(QJsonObject{{"name", keg.fullName},
                                        {"installed_versions", QJsonArray{version}},
                                        {"current_version", *keg.newest},
                                        {"pinned", false},
                                        {"pinned_version", QJsonValue::Null}});
            }
        }
        home.write("brew/info.json", QJsonDocument(QJsonObject{{"formulae", formulae}, {"casks", casks}}).toJson());
        home.write("brew/outdated.json",
                   QJsonDocument(QJsonObject{{"formulae", outdatedFormulae}, {"casks", outdatedCasks}}).toJson());
        // A list without formulae writes nothing below the prefix, yet the script still answers
        // with this path, so the folder is made in any case.
        home.mkdir("brew/prefix");
        // The extra lines run on every call, after the logging and before the answer. They can
        // take notes and let the call go on, or exit and so make a single subcommand fail.
        // Subcommands not listed end with status 1.
        home.manager("brew", "echo \"$*\" >> \"$HOME/brew.log\"\n" + extra
                                 + "\ncase \"$1\" in\n"
                                   "  info) cat \"$HOME/brew/info.json\" ;;\n"
                                   "  --prefix) echo \"$HOME/brew/prefix\" ;;\n"
                                   "  outdated) cat \"$HOME/brew/outdated.json\" ;;\n"
                                   "  *) exit 1 ;;\n"
                                   "esac");
    }

    // The log exists once the script has run at least once, so a test that ran brew earlier has to
    // delete the file before asking again.
    bool brewWasCalled() const { return QFile::exists(home.at("brew.log")); }

    // Packages of an nvm Node.js, read from their files.
    void nvmPackage(const QString &name, const QString &version) const
    {
        // This npm succeeds but prints nothing, so a name and version in the list can only come
        // from the package.json written next.
        home.script(".nvm/versions/node/v20.11.0/bin/npm", "exit 0");
        home.write(".nvm/versions/node/v20.11.0/lib/node_modules/" + name + "/package.json",
                   QJsonDocument(QJsonObject{{"name", name}, {"version", version}}).toJson());
    }

    // Real packages installed with the real npm into the temporary prefix,
    // from tarballs it packed itself.
    bool npmInstall(const QList<std::pair<QString, QString>> &packages) const
    {
        // Writes one folder per package, packs them all into tarballs and installs those globally.
        // False means that npm failed, which the helper has already reported.
        QStringList folders;
        for (const auto &[name, version] : packages) {
            // "@vantik-test/greet" becomes the folder "vantik-test-greet". The copy is needed
            // because remove() and replace() change the string they are called on.
            const QString folder = home.at("packages/" + QString(name).remove('@').replace('/', '-'));
            // A scope is not part of the command: "@vantik-test/greet" installs "greet".
            const QString command = name.split('/').last();
            ::Test::writeFile(folder + "/package.json",
                              QJsonDocument(QJsonObject{{"name", name},
                                                        {"version", version},
                                                        {"bin", QJsonObject{{command, "cli.js"}}}})
                                  .toJson());
            ::Test::writeFile(folder + "/cli.js", "#!/usr/bin/env node\nconsole.log('" + command.toUtf8() + "');\n");
            folders.append(folder);
        }
        const QString tarballs = home.at("tarballs");
        QDir().mkpath(tarballs);
        if (!npm(QStringList{"pack", "--silent", "--pack-destination", tarballs} + folders))
            return false;
        // The packages have no dependencies, so the tarballs are all npm needs and it can work
        // offline.
        QStringList install{"install", "-g", "--offline", "--no-audit", "--no-fund"};
        // Takes every tarball in the folder, so a second call on the same machine would install
        // the earlier packages again too.
        for (const QString &file : QDir(tarballs).entryList({"*.tgz"}))
            install.append(tarballs + "/" + file);
        return npm(install);
    }

    // Starts a program in the temporary home and collects its status and output. A failed start or
    // a timeout is reported here as a test failure and also gives code -1.
    Outcome run(const QString &program, const QStringList &arguments, int timeoutMs = 60'000) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(home.path());
        // A program that tries to read input meets the end of file at once instead of waiting for
        // a user.
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(program, arguments);
        if (!process.waitForStarted(10'000)) {
            ADD_FAILURE() << "cannot start " << qPrintable(program);
            return {};
        }
        // Waited for on the event loop, so the registry can answer meanwhile.
        QEventLoop loop;
        QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        // A process that has already ended does not emit finished a second time; entering the loop
        // then would wait out the whole timeout.
        if (process.state() != QProcess::NotRunning)
            loop.exec();
        // Still running here means that the timer ended the loop. The kill makes the exit status a
        // crash, so the code below comes out as -1.
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << qPrintable(program) << " did not finish";
        }
        // exitCode() means nothing after a crash, so it is used for a normal exit only.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
    }

    Outcome vantik(const QStringList &arguments = {}) const { return run(link(), arguments); }

    // The command with an empty /usr/local/bin of its own (a private mount),
    // so the machine's programs there are neither listed nor started.
    // A launcher (a program and its arguments) may run it, from outside the
    // private mount or, as inner, from inside it.
    Outcome vantikIsolated(const QStringList &arguments, int timeoutMs = 60'000, const QStringList &launcher = {},
                           const QStringList &inner = {}) const
    {
        const QStringList command = launcher
                                    + QStringList{"unshare", "--mount", "sh", "-c", isolate + " && exec \"$0\" \"$@\""}
                                    + inner + QStringList{link()} + arguments;
        return run(command.first(), command.mid(1), timeoutMs);
    }
    bool canIsolate() const { return run("unshare", {"--mount", "sh", "-c", isolate}).code == 0; }

    // A command line under a pseudo-terminal: what the terminal showed, with
    // standard output sent to ~/out.txt.
    Outcome underTerminal(const QStringList &arguments) const
    {
        // The line is read by a shell, so each word is put in single quotes. An argument that
        // itself contains a single quote would break it.
        QString command = "'" + link() + "'";
        for (const QString &argument : arguments)
            command += " '" + argument + "'";
        // With standard output in a file, what script shows can only come from standard error.
        command += " > '" + home.at("out.txt") + "'";
        // -e passes on the command's exit status and -q leaves out script's own messages; the
        // recording itself goes to /dev/null.
        return run("script", {"-qec", command, "/dev/null"});
    }

private:
    // The empty file system covers the folder's content for processes inside the namespace only.
    const QString isolate = QStringLiteral("mount -t tmpfs vantik-test /usr/local/bin");

    bool npm(const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(home.path());
        process.setStandardInputFile(QProcess::nullDevice());
        process.start("npm", arguments);
        // Blocking is possible here, unlike in run(): packing local folders and installing offline
        // need no answer from the registry in this thread.
        if (!process.waitForFinished(120'000) || process.exitCode() != 0) {
            ADD_FAILURE() << "npm " << qPrintable(arguments.join(' ')) << ": "
                          << process.readAllStandardError().toStdString();
            return false;
        }
        return true;
    }
};

// The body for a "/<name>/latest" route, reduced to the one field the tests set.
QByteArray npmLatest(const QString &version) { return QJsonDocument(QJsonObject{{"version", version}}).toJson(); }

// Homebrew with one formula behind, one current and a cask without a
// version; nvm's TypeScript one version behind.
void standardTools(Machine &machine, const QString &brewExtra = {})
{
    // The third value is the newer version, so jq goes from 1.7.1 to 1.8.0 and ripgrep is current.
    // lazy-tool has neither version and is marked as a cask.
    machine.brew({{"jq", "1.7.1", "1.8.0"}, {"owner/tap/ripgrep", "14.1.0"}, {"lazy-tool", std::nullopt, {}, true}},
                 brewExtra);
    machine.nvmPackage("typescript", "5.4.5");
    machine.registry.route("/typescript/latest", 200, npmLatest("5.6.0"));
    // A test that needs other sources has to call showOnly() again after this, since each call
    // replaces the list.
    machine.showOnly({Source::homebrew, Source::npm});
}

// Each column is as wide as its longest entry plus two spaces. The longest name, "typescript (nvm
// 20.11.0)", has 24 characters, so versions begin 26 after the start of the names. Nothing is
// padded after the last column of a row.
const std::string standardTable = "Homebrew  jq                        1.7.1   → 1.8.0\n"
                                 "Homebrew  lazy-tool                 ?\n"
                                 "Homebrew  ripgrep                   14.1.0\n"
                                 "npm       typescript (nvm 20.11.0)  5.4.5   → 5.6.0\n";

TEST(Process, ListsAsTableAndJsonByteForByte)
{
    Machine machine;
    standardTools(machine);
    ASSERT_TRUE(machine.npmInstall({{"hello-cli", "1.0.0"}, {"@vantik-test/greet", "2.0.0"}}));
    machine.registry.route("/hello-cli/latest", 200, npmLatest("1.2.0"));
    machine.registry.route("/@vantik-test%2Fgreet/latest", 200, npmLatest("2.0.0"));

    const std::string table = "Homebrew  jq                        1.7.1   → 1.8.0\n"
                              "Homebrew  lazy-tool                 ?\n"
                              "Homebrew  ripgrep                   14.1.0\n"
                             "npm       @vantik-test/greet        2.0.0\n"
                             "npm       hello-cli                 1.0.0   → 1.2.0\n"
                             "npm       typescript (nvm 20.11.0)  5.4.5   → 5.6.0\n";
    const std::string outdated = "Homebrew  jq                        1.7.1  → 1.8.0\n"
                                "npm       hello-cli                 1.0.0  → 1.2.0\n"
                                "npm       typescript (nvm 20.11.0)  5.4.5  → 5.6.0\n";
    const QString node = machine.nvmNode();
    const std::string outdatedJson = expectedJson("outdated.json", node);

    struct Case {
        QString program;
        QStringList arguments;
        std::string out;
    };
    const Case cases[] = {
        {machine.link(), {}, table},
        {machine.link(), {"list"}, table},
        {machine.link(), {"outdated"}, outdated},
        {machine.link(), {"outdated", "--json"}, outdatedJson},
        {machine.link(), {"--json", "--json", "outdated"}, outdatedJson},
        {executable, {"outdated", "--json"}, outdatedJson},
        {executable, {"list"}, table},
    };
    for (const Case &c : cases) {
        const Outcome run = machine.run(c.program, c.arguments);
        const QString what = QFileInfo(c.program).fileName() + " " + c.arguments.join(' ');
        EXPECT_EQ(run.code, 0) << qPrintable(what);
        EXPECT_EQ(run.out, c.out) << qPrintable(what);
        EXPECT_EQ(run.err, "") << qPrintable(what);
    }

    // The whole list as JSON, the same in every spelling.
    const Outcome json = machine.vantik({"--json"});
    EXPECT_EQ(json.code, 0);
    EXPECT_EQ(json.err, "");
    for (const QStringList &arguments : {QStringList{"list", "--json"}, QStringList{"--json", "list"}})
        EXPECT_EQ(machine.vantik(arguments).out, json.out) << qPrintable(arguments.join(' '));
    const QJsonArray tools = object(json.out)["tools"].toArray();
    QStringList names;
    for (const QJsonValue &tool : tools) {
        names.append(tool["name"].toString());
        EXPECT_EQ(tool.toObject().keys(),
                  (QStringList{"installation", "latest", "name", "source", "updateCommand", "version"}));
    }
    EXPECT_EQ(names, (QStringList{"jq", "lazy-tool", "owner/tap/ripgrep", "@vantik-test/greet", "hello-cli",
                                  "typescript"}));
    EXPECT_TRUE(tools[1]["version"].isNull());
    EXPECT_EQ(tools[1]["updateCommand"], (QJsonArray{"brew", "upgrade", "--cask", "lazy-tool"}));
    EXPECT_TRUE(tools[2]["latest"].isNull());
    EXPECT_NE(json.out.find("\"name\": \"@vantik-test/greet\""), std::string::npos) << "slashes are written as they are";
}

TEST(Process, HelpVersionAndUnknownOptions)
{
    Machine machine;
    standardTools(machine);
    const auto bundle = Bundle::containing(executable);
    ASSERT_TRUE(bundle);
    // The expected version is read from the bundle the executable belongs to, so the test needs no
    // change for a new release.
    const QString version = bundle->infoValue("CFBundleShortVersionString").value_or(QVariant()).toString();
    // An empty version would let an output of just a line feed pass as correct.
    ASSERT_FALSE(version.isEmpty());
    ASSERT_NE(version, "0");

    const std::string help = helpText.toStdString();
    const std::string shown = version.toStdString() + "\n";
    // An unknown option prints the message, a blank line and the whole help, all on standard
    // error. The empty argument is reported as well, with nothing after the colon.
    auto unknown = [&help](const std::string &argument) { return "Unknown option: " + argument + "\n\n" + help; };
    struct Case {
        QString program;
        QStringList arguments;
        int code;
        std::string out;
        std::string err;
    };
    // Arguments are judged from left to right and the first decisive one wins: "--help --bogus"
    // prints the help with 0, while "--bogus --help" fails with 2. A second command word is an
    // unknown option even when it repeats the first, and case matters.
    const Case cases[] = {
        {machine.link(), {"--help"}, 0, help, ""},
        {machine.link(), {"-h"}, 0, help, ""},
        {machine.link(), {"help"}, 0, help, ""},
        {machine.link(), {"--help", "--bogus"}, 0, help, ""},
        {machine.link(), {"--version"}, 0, shown, ""},
        {machine.link(), {"-v"}, 0, shown, ""},
        {machine.link(), {"--version", "--help"}, 0, shown, ""},
        {machine.link(), {"--bogus", "--help"}, 2, "", unknown("--bogus")},
        {machine.link(), {"list", "outdated"}, 2, "", unknown("outdated")},
        {machine.link(), {"outdated", "outdated"}, 2, "", unknown("outdated")},
        {machine.link(), {"--JSON"}, 2, "", unknown("--JSON")},
        {machine.link(), {""}, 2, "", unknown("")},
        {executable, {"list", "--wat"}, 2, "", unknown("--wat")},
        {executable, {"outdated", "-v"}, 0, shown, ""},
    };
    for (const Case &c : cases) {
        const Outcome run = machine.run(c.program, c.arguments);
        const QString what = QFileInfo(c.program).fileName() + " " + c.arguments.join(' ');
        EXPECT_EQ(run.code, c.code) << qPrintable(what);
        EXPECT_EQ(run.out, c.out) << qPrintable(what);
        EXPECT_EQ(run.err, c.err) << qPrintable(what);
    }

    // Started by its own path without a command word it is the menu-bar
    // application, whatever the options; here it has no display to run on.
    for (const QStringList &arguments : {QStringList{}, QStringList{"--help"}, QStringList{"--json"},
                                         QStringList{"--version"}}) {
        // Help and version give way to the application as well here, so none of these option lists
        // may print to standard output.
        const Outcome run = machine.run(executable, arguments);
        EXPECT_EQ(run.code, 1) << qPrintable(arguments.join(' '));
        EXPECT_EQ(run.out, "");
        // rfind() with position 0 can match only at the beginning, so this asks for a prefix
        // without searching the rest.
        EXPECT_EQ(run.err.rfind("Vantik needs a desktop session", 0), 0u) << run.err;
    }
    // The fake brew logs every call, so a missing log shows that help, version and errors are
    // answered without loading the sources.
    EXPECT_FALSE(machine.brewWasCalled()) << "none of these lists anything";
}

// Output that cannot be written is a failure, reported in one line.
TEST(Process, FailedOutputIsReportedAndExitsNonZero)
{
    Machine machine;
    standardTools(machine);
    // Covers each kind of output: JSON, both tables, help and version.
    for (const QStringList &arguments : {QStringList{"list", "--json"}, QStringList{}, QStringList{"outdated"},
                                         QStringList{"--help"}, QStringList{"--version"}}) {
        // Every write to /dev/full fails with "no space left". Only standard output goes there, so
        // the message still arrives on standard error, and exec makes the status the program's
        // own.
        const Outcome run =
            machine.run("sh", QStringList{"-c", "exec \"$0\" \"$@\" > /dev/full", machine.link()} + arguments);
        EXPECT_EQ(run.code, 1) << qPrintable(arguments.join(' '));
        EXPECT_EQ(run.err, "Couldn’t write the output: No space left on device\n") << qPrintable(arguments.join(' '));
    }
}

TEST(Process, ProblemsGoToStandardErrorInTableModeAndIntoJson)
{
    Machine machine;
    machine.home.manager("brew", "echo 'Error: simulated failure' >&2\nexit 1");
    machine.nvmPackage("eslint", "9.0.0");
    machine.nvmPackage("typescript", "5.4.5");
    machine.registry.route("/typescript/latest", 500, "{}");
    machine.registry.route("/eslint/latest", ::Test::HttpServer::Response{.mode = ::Test::HttpServer::Mode::Close});
    machine.showOnly({Source::homebrew, Source::npm});

    const std::string problems = "Homebrew: Error: simulated failure\n"
                                "npm: couldn’t check 2 CLIs for updates.\n";
    Outcome run = machine.vantik();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "npm  eslint (nvm 20.11.0)      9.0.0\n"
                       "npm  typescript (nvm 20.11.0)  5.4.5\n");
    EXPECT_EQ(run.err, problems);

    run = machine.vantik({"outdated"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "Everything is up to date\n");
    EXPECT_EQ(run.err, problems);

    run = machine.vantik({"--json"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, expectedJson("problems.json", machine.nvmNode()));

    // An answer that cannot be decoded is a problem of its own source too.
    machine.home.manager("brew", "echo 'this is not JSON'");
    run = machine.vantik();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "npm  eslint (nvm 20.11.0)      9.0.0\n"
                       "npm  typescript (nvm 20.11.0)  5.4.5\n");
    EXPECT_EQ(run.err.rfind("Homebrew: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("\nnpm: couldn’t check 2 CLIs for updates.\n"), std::string::npos) << run.err;
}

TEST(Process, EmptyListsAndCurrentTools)
{
    Machine machine;
    // No newer version is given, so jq is current and the outdated list is empty.
    machine.brew({{"jq", "1.8.0"}});
    machine.showOnly({Source::homebrew});
    struct Case {
        QStringList arguments;
        std::string out;
    };
    const Case current[] = {
        {{"outdated"}, "Everything is up to date\n"},
        {{"outdated", "--json"}, emptyJson},
        {{}, "Homebrew  jq  1.8.0\n"},
    };
    for (const Case &c : current) {
        const Outcome run = machine.vantik(c.arguments);
        EXPECT_EQ(run.code, 0) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(run.out, c.out) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(run.err, "") << qPrintable(c.arguments.join(' '));
    }

    // The runs above called brew, so its log has to go before the last check can say anything
    // about the runs below.
    QFile::remove(machine.home.at("brew.log"));
    // Hides every source. The plain list then says that nothing was found, while outdated gives
    // the same answer as for current tools.
    machine.showOnly({});
    const Case nothing[] = {
        {{}, "No CLIs found.\n"},
        {{"outdated"}, "Everything is up to date\n"},
        {{"--json"}, emptyJson},
    };
    for (const Case &c : nothing) {
        const Outcome run = machine.vantik(c.arguments);
        EXPECT_EQ(run.code, 0) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(run.out, c.out) << qPrintable(c.arguments.join(' '));
        EXPECT_EQ(run.err, "") << qPrintable(c.arguments.join(' '));
    }
    EXPECT_FALSE(machine.brewWasCalled()) << "a hidden source is not loaded";
}

TEST(Process, CheckingIsShownAndErasedOnlyOnATerminal)
{
    Machine machine;
    machine.brew({{"jq", "1.7.1", "1.8.0"}});
    machine.showOnly({Source::homebrew});
    const std::string table = "Homebrew  jq  1.7.1  → 1.8.0\n";
    // The carriage return goes back to the start of the line and the escape sequence clears to its
    // end, so the text is gone before anything else is printed.
    const std::string progress = "Checking…\r\x1b[K";

    // Not a terminal: nothing at all on standard error.
    Outcome run = machine.vantik();
    EXPECT_EQ(run.out, table);
    EXPECT_EQ(run.err, "");

    // "(missing)" sets a file that was not written apart from one that is empty.
    auto out = [&machine] {
        QFile file(machine.home.at("out.txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(missing)");
    };
    run = machine.underTerminal({});
    EXPECT_EQ(run.code, 0);
    // Standard output is a file in this run and the progress is shown all the same, so standard
    // error is what decides.
    EXPECT_EQ(run.out, progress);
    EXPECT_EQ(out(), table);

    run = machine.underTerminal({"outdated", "--json"});
    EXPECT_EQ(run.code, 0);
    // JSON mode shows the progress too; it does not get into the document, which is parsed from
    // the file below.
    EXPECT_EQ(run.out, progress);
    EXPECT_EQ(object(out())["tools"][0]["latest"], "1.8.0");

    // Problems follow the erased line (the terminal turns the line feed
    // into a carriage return and a line feed).
    machine.brew({{"jq", "1.7.1", "1.8.0"}}, "[ \"$1\" = outdated ] && { echo 'Error: offline' >&2; exit 1; }");
    // Only brew outdated fails here, as the added line exits for that one subcommand. brew info
    // still answers, so jq keeps its version and loses just the arrow.
    run = machine.underTerminal({});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, progress + "Homebrew: couldn’t check 1 CLIs for updates.\r\n");
    EXPECT_EQ(out(), "Homebrew  jq  1.7.1\n");
}

// Looks at the listing process from inside the fake brew, whose parent it is, because its name and
// arguments can be read only while it runs.
TEST(Process, StartedThroughTheLinkRunsAsTheRealExecutable)
{
    Machine machine;
    // The fake brew notes the name and arguments of the process that runs it.
    machine.brew({{"jq", "1.7.1", "1.8.0"}}, "cat /proc/$PPID/comm > \"$HOME/parent-name\"\n"
                                             "tr '\\0' '\\n' < /proc/$PPID/cmdline > \"$HOME/parent-arguments\"");
    machine.showOnly({Source::homebrew});
    auto file = [&machine](const QString &name) {
        QFile file(machine.home.at(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string("(missing)");
    };

    // A link to the link: resolved all the way.
    machine.home.link("other/vantik", machine.link());
    // A direct link and a link to that link must end at the same executable.
    for (const QString &program : {machine.link(), machine.home.at("other/vantik")}) {
        const Outcome run = machine.run(program, {"list"});
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, "Homebrew  jq  1.7.1  → 1.8.0\n");
        EXPECT_EQ(run.err, "");
        // Started as "vantik" the kernel names the process so; only the
        // replaced image is named after the real executable. The argument
        // vector is passed on unchanged.
        EXPECT_EQ(file("parent-name"), "Vantik\n") << qPrintable(program);
        // The kernel separates the arguments by zero bytes, which the script turned into line
        // feeds. The first one is still the link's path, although the process is named after the
        // executable.
        EXPECT_EQ(file("parent-arguments"), program.toStdString() + "\nlist\n");
    }
}

TEST(Process, CorruptedDefaultsReadAsTheirFallback)
{
    Machine machine;
    standardTools(machine);
    // Values of the wrong form for every other key the command line reads
    // (the hidden sources have their own test); the listing stays exact.
    struct Case {
        QString key;
        QVariant value;
    };
    // Three forms of damage: text or a number where another type belongs, cut-off or undecodable
    // data, and a readable container with the wrong kind of values in it.
    const Case others[] = {
        {"favorites", "jq"},
        {"favorites", "a:{\"jq\":1}"},
        {"favorites", QByteArray("\x00\xff", 2)},
        {"commandUses", "m:[1]"},
        {"commandUses", "m:{\"/x\":\"not a date\"}"},
        {"commandUses", QStringList{"a", "b"}},
        {"commandReads", "m:{"},
        {"commandReads", 5},
    };
    for (const Case &c : others) {
        // Every case starts from a new file, so only the key under test is wrong and the hidden
        // sources are intact.
        QFile::remove(machine.defaultsFile());
        machine.showOnly({Source::homebrew, Source::npm});
        {
            // QSettings writes the value past the Defaults class, which is how a wrong form gets
            // in. The block ends its life before the run, which brings the file to disk.
            QSettings raw(machine.defaultsFile(), QSettings::IniFormat);
            raw.setValue(c.key, c.value);
        }
        const Outcome run = machine.vantik();
        EXPECT_EQ(run.code, 0) << qPrintable(c.key);
        EXPECT_EQ(run.out, standardTable) << qPrintable(c.key);
        EXPECT_EQ(run.err, "") << qPrintable(c.key);
    }
}

// The standard tools with no source hidden: the fake brew is a stand-alone
// script as well.
const std::string unhiddenTable = "Homebrew    jq                        1.7.1   → 1.8.0\n"
                                  "Homebrew    lazy-tool                 ?\n"
                                  "Homebrew    ripgrep                   14.1.0\n"
                                  "npm         typescript (nvm 20.11.0)  5.4.5   → 5.6.0\n"
                                  "Standalone  brew                      ?\n";

// Every value names Homebrew or something unusable. If any part of it were accepted, the Homebrew
// rows would be gone from the table.
TEST(Process, UnreadableHiddenSourcesHideNothing)
{
    Machine machine;
    standardTools(machine);
    // With nothing hidden the standalone source scans /usr/local/bin and
    // starts what it finds there; this machine's programs must not run.
    if (!machine.canIsolate())
        GTEST_SKIP() << "no private mount for /usr/local/bin (needs unshare and mount rights)";

    const std::string &table = unhiddenTable;
    // A list counts as a whole or not at all: the one holding "Homebrew" and the number 1 hides
    // nothing, although its first entry alone would be valid.
    const QVariant values[] = {
        "Homebrew",
        "a:[\"Homebrew\"",
        "a:[\"Homebrew\",1]",
        "s:Homebrew",
        QStringList{"a:[\"Homebrew\"]", "x"},
        7,
    };
    for (const QVariant &value : values) {
        QFile::remove(machine.defaultsFile());
        {
            QSettings raw(machine.defaultsFile(), QSettings::IniFormat);
            raw.setValue("hiddenSources", value);
        }
        // Isolated because all sources are shown, so /usr/local/bin would otherwise be searched as
        // well.
        const Outcome run = machine.vantikIsolated({});
        EXPECT_EQ(run.code, 0) << qPrintable(value.toString());
        EXPECT_EQ(run.out, table) << qPrintable(value.toString());
        EXPECT_EQ(run.err, "") << qPrintable(value.toString());
    }

    // A file that is not a settings file at all.
    const char garbage[] = "\x00\xff[General\nhiddenSources=a:[\n=\n\x01";
    ::Test::writeFile(machine.defaultsFile(), QByteArray(garbage, sizeof garbage - 1));
    // The bytes were written with an explicit length, since the text starts with a zero byte that
    // would end a C string. The file then hides nothing, like the bad values above.
    const Outcome run = machine.vantikIsolated({});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, table);
    EXPECT_EQ(run.err, "");
}

// A defaults file that is a named pipe would block any opening for ever; it
// is never opened and reads as empty defaults.
TEST(Process, DefaultsFileThatIsNoRegularFileIsNeverOpened)
{
    Machine machine;
    standardTools(machine);
    if (!machine.canIsolate())
        GTEST_SKIP() << "no private mount for /usr/local/bin (needs unshare and mount rights)";
    // standardTools() has written a regular file here, and mkfifo() fails on a path that exists.
    QFile::remove(machine.defaultsFile());
    ASSERT_EQ(::mkfifo(QFile::encodeName(machine.defaultsFile()).constData(), 0600), 0);

    // Opening a pipe for reading waits for a writer that does not come, so a hang ends at this
    // shorter limit with code -1.
    const Outcome run = machine.vantikIsolated({}, 20'000);
    EXPECT_EQ(run.code, 0);
    // The hidden sources cannot be read from a pipe, so all are shown, including the standalone
    // one.
    EXPECT_EQ(run.out, unhiddenTable);
    EXPECT_EQ(run.err, "");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(machine.defaultsFile()).constData(), &status), 0);
    // The program must not have put a regular file in the pipe's place either.
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// Writing the defaults takes a lock file beside them, which Qt opens with a
// blocking open to see who holds it: one that is no regular file must not
// hang the listing, and the defaults themselves are still read.
TEST(Process, DefaultsLockThatIsNoRegularFileBlocksNothing)
{
    Machine machine;
    standardTools(machine);
    const QString lock = machine.defaultsFile() + ".lock";
    // A dangling or looping link counts as no file for stat, and Qt then
    // retries taking the lock for ever.
    for (const std::string kind : {"pipe", "folder", "dangling link", "looping link"}) {
        SCOPED_TRACE(kind);
        QFile::remove(lock);
        QDir(lock).removeRecursively();
        if (kind == "pipe")
            ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        else if (kind == "folder")
            ASSERT_TRUE(QDir().mkpath(lock));
        else
            ASSERT_TRUE(QFile::link(kind == "dangling link" ? machine.home.at("nowhere") : lock, lock));
        const QByteArray before = [&] {
            QFile file(machine.defaultsFile());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();

        const Outcome run = machine.run(machine.link(), {}, 20'000);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.out, standardTable);
        EXPECT_EQ(run.err, "");
        QFile file(machine.defaultsFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
    }
}

// A run killed mid-way leaves its working folder. The next run removes it
// once nothing of the killed run is left (its program may still run), and
// leaves everything else in the temporary folder alone.
TEST(Process, WorkingFoldersOfKilledRunsAreRemovedByTheNextRun)
{
    Machine machine;
    // While ~/slow exists, brew's listing waits, its process id in ~/brew.pid.
    standardTools(machine, "if [ -e \"$HOME/slow\" ] && [ \"$1\" = info ]; then\n"
                           "  echo $$ > \"$HOME/pid.new\"; mv \"$HOME/pid.new\" \"$HOME/brew.pid\"; exec sleep 60\n"
                           "fi");
    machine.home.write("slow", "");
    QProcess killed;
    killed.setProcessEnvironment(machine.environment());
    killed.setWorkingDirectory(machine.home.path());
    killed.start(machine.link(), {});
    ASSERT_TRUE(killed.waitForStarted(10'000));
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(machine.home.at("brew.pid")) && waited.elapsed() < 20'000)
        QThread::msleep(20);
    QFile pidFile(machine.home.at("brew.pid"));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const pid_t brew = pidFile.readAll().trimmed().toInt();
    ASSERT_GT(brew, 0);
    ::kill(pid_t(killed.processId()), SIGKILL);
    killed.waitForFinished();
    QFile::remove(machine.home.at("slow"));

    const QString held = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(brew))).fileName();
    ASSERT_TRUE(held.startsWith("vantik-")) << qPrintable(held);
    const QStringList left = machine.home.workingFolders();
    ASSERT_TRUE(left.contains(held));
    // Not a run's folder: another name, a link to a folder of the same
    // shape, and a plain file by a run's name.
    machine.home.write("tmp/vantik-keep/out", "");
    machine.home.write("elsewhere/out", "");
    const QString linkName = "vantik-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    machine.home.link("tmp/" + linkName, machine.home.at("elsewhere"));
    const QString fileName = "vantik-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    machine.home.write("tmp/" + fileName, "");

    Outcome run = machine.vantik();
    EXPECT_EQ(run.out, standardTable);
    EXPECT_TRUE(QFileInfo::exists(machine.home.at("tmp/" + held))) << "the killed run's program still holds its folder";

    ::kill(brew, SIGKILL);
    // The killed run's programs (its npm too) have all ended once each of
    // its folders can be locked.
    const auto free = [&](const QString &name) {
        const int folder = ::open(QFile::encodeName(machine.home.at("tmp/" + name)).constData(), O_RDONLY | O_DIRECTORY);
        const bool unheld = folder < 0 || ::flock(folder, LOCK_EX | LOCK_NB) == 0;
        if (folder >= 0)
            ::close(folder);
        return unheld;
    };
    waited.restart();
    while (!std::all_of(left.begin(), left.end(), free) && waited.elapsed() < 20'000)
        QThread::msleep(20);
    run = machine.vantik();
    EXPECT_EQ(run.out, standardTable);
    EXPECT_EQ(machine.home.workingFolders(), QStringList({linkName, "vantik-keep"}));
    EXPECT_TRUE(QFileInfo(machine.home.at("tmp/" + fileName)).isFile());
    EXPECT_EQ(QFile::symLinkTarget(machine.home.at("tmp/" + linkName)), machine.home.at("elsewhere"));
    EXPECT_TRUE(QFile::exists(machine.home.at("elsewhere/out")));
}

TEST(Process, UnwritableCachesFolderLeavesTheRestWorking)
{
    Machine machine;
    standardTools(machine);
    // The lock file's folder cannot be made under a regular file.
    machine.home.write(".cache", "not a folder");

    Outcome run = machine.vantik();
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, standardTable);
    EXPECT_EQ(run.err, "");

    run = machine.vantik({"outdated", "--json"});
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    // jq and typescript are the two that are behind.
    EXPECT_EQ(object(run.out)["tools"].toArray().size(), 2);
    // The obstacle is still there, so it was not replaced by a folder to make room.
    EXPECT_TRUE(QFileInfo(machine.home.at(".cache")).isFile());
}

// A file's text; empty when it cannot be read.
QString contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The hard open-file limit of this process.
rlim_t ulimitHard()
{
    // Goes into the first round of the open-file test, where the hard limit is to stay as it is.
    struct rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    return limit.rlim_max;
}

// Name and version ("null" when none) of every listed tool, from the JSON
// output.
std::map<std::string, std::string> versions(const Outcome &run)
{
    // Keyed by name, so tools of the same name from two sources would share one entry, with the
    // later one winning.
    std::map<std::string, std::string> found;
    for (const QJsonValue &tool : object(run.out)["tools"].toArray())
        found[tool["name"].toString().toStdString()] =
            tool["version"].isNull() ? "null" : tool["version"].toString().toStdString();
    return found;
}

// A macro because GTEST_SKIP() returns from the function it stands in; inside a helper it would
// leave only the helper. It expands to two if statements and needs a semicolon after it, so it
// should not be the body of an if without braces.
#define REQUIRE_ISOLATION_AND_COMPILER(machine)                                                                    \
    if (!::Test::haveCompiler())                                                                                   \
        GTEST_SKIP() << "no C compiler";                                                                           \
    if (!(machine).canIsolate())                                                                                   \
    GTEST_SKIP() << "no private mount for /usr/local/bin (needs unshare and mount rights)"

// Only a regular file is a stand-alone program: a named pipe would block the
// magic-byte test for ever, and a folder would be offered for the Trash.
TEST(Process, StandaloneProgramsAreRegularFilesOnly)
{
    Machine machine;
    REQUIRE_ISOLATION_AND_COMPILER(machine);
    machine.showOnly({Source::standalone});
    // The one entry that has to be found, which shows that the folder was searched at all.
    ASSERT_TRUE(::Test::nativeProgram(machine.home.at(".local/bin/realtool"), {.out = "realtool 1.2.3\n"}));
    // One pipe lies directly in the searched folder, the other is reached through the link made
    // below.
    for (const QString pipe : {".local/bin/pipetool", "pipes/elsewhere"}) {
        QDir().mkpath(QFileInfo(machine.home.at(pipe)).path());
        ASSERT_EQ(::mkfifo(QFile::encodeName(machine.home.at(pipe)).constData(), 0755), 0);
        // mkfifo() takes the umask off its mode; chmod() sets the full 0755, so the pipe is not
        // passed over just for lacking an executable bit.
        ASSERT_EQ(::chmod(QFile::encodeName(machine.home.at(pipe)).constData(), 0755), 0);
    }
    machine.home.link(".local/bin/pipelink", machine.home.at("pipes/elsewhere"));
    machine.home.write(".local/bin/notes/todo.txt", "keep me");
    machine.home.write("folders/inside/readme", "keep me too");
    // A folder behind a link must be left out like the real folder "notes" beside it.
    machine.home.link(".local/bin/folderlink", machine.home.at("folders"));

    // A read from either pipe would block, so a short limit turns that into a failure.
    const Outcome run = machine.vantikIsolated({"list", "--json"}, 20'000);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(versions(run), (std::map<std::string, std::string>{{"realtool", "1.2.3"}}));
}

// A program that swaps its capture file for a named pipe before it exits
// must not block the runner reading it: that output counts as empty.
TEST(Process, CaptureFileReplacedByAPipeCountsAsEmpty)
{
    Machine machine;
    REQUIRE_ISOLATION_AND_COMPILER(machine);
    machine.showOnly({Source::standalone});
    // The program writes 9.9.9 to standard output and 2.0.0 to standard error, then replaces the
    // file "out" in its working folder. The listed version tells which of the two was read.
    ASSERT_TRUE(::Test::nativeProgram(machine.home.at(".local/bin/swapper"),
                                      {.out = "swapper 9.9.9\n",
                                       .err = "swapper 2.0.0\n",
                                       .statements = "unlink(\"out\"); mkfifo(\"out\", 0600);"}));
    // An ordinary program beside it shows that the swap affects no other entry.
    ASSERT_TRUE(::Test::nativeProgram(machine.home.at(".local/bin/plain"), {.out = "plain 1.0\n"}));

    const Outcome run = machine.vantikIsolated({"list", "--json"}, 20'000);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    // 2.0.0 means that the swapped output counted as empty and the version was taken from standard
    // error.
    EXPECT_EQ(versions(run), (std::map<std::string, std::string>{{"plain", "1.0"}, {"swapper", "2.0.0"}}));
}

// Copies of one native program, prog000 onwards, in ~/.local/bin; each
// answers "prog 1.0.0".
bool nativeCopies(const Machine &machine, int programs)
{
    const QString program = machine.home.at("prog");
    if (!::Test::nativeProgram(program, {.out = "prog 1.0.0\n"}))
        return false;
    for (int i = 0; i < programs; ++i) {
        if (!QFile::copy(program, machine.home.at(QString(".local/bin/prog%1").arg(i, 3, 10, QChar('0')))))
            return false;
    }
    return true;
}

// A listing of the copies beside the standard tools that lost no version
// and no source.
void expectNothingLost(const Outcome &run, int programs)
{
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(object(run.out)["problems"].toArray(), QJsonArray());
    std::map<std::string, std::string> found = versions(run);
    int versioned = 0;
    for (int i = 0; i < programs; ++i)
        versioned += found[QString("prog%1").arg(i, 3, 10, QChar('0')).toStdString()] == "1.0.0";
    EXPECT_EQ(versioned, programs);
    EXPECT_EQ(found["jq"], "1.7.1");
    EXPECT_EQ(found["typescript"], "5.4.5");
    EXPECT_EQ(found["brew"], "null"); // the fake manager, a script
}

// Hundreds of native programs under a low open-file limit: every version is
// found and no other source is lost, whether the soft limit can be raised
// (the usual case) or the hard limit is just as low.
TEST(Process, LowOpenFileLimitLosesNoVersionAndNoSource)
{
    Machine machine;
    REQUIRE_ISOLATION_AND_COMPILER(machine);
    // brew notes the limits of the listing process and its own.
    standardTools(machine, "grep '^Max open files' /proc/$PPID/limits > \"$HOME/parent-limits\"\n"
                           "ulimit -Sn > \"$HOME/child-limit\"");
    machine.showOnly({Source::homebrew, Source::npm, Source::standalone});
    constexpr int programs = 300;
    ASSERT_TRUE(nativeCopies(machine, programs));

    const QString hard = QString::number(ulimitHard());
    for (const QString &limit : {"256:" + hard, QString("256:256")}) {
        SCOPED_TRACE(limit.toStdString());
        const Outcome run = machine.vantikIsolated({"list", "--json"}, 60'000, {"prlimit", "--nofile=" + limit, "--"});
        // The soft limit is raised to the hard one; started programs keep the
        // limit they would have had.
        const QStringList parent = contents(machine.home.at("parent-limits")).split(' ', Qt::SkipEmptyParts);
        EXPECT_EQ(parent.mid(3, 2), (QStringList{limit.section(':', 1), limit.section(':', 1)}));
        EXPECT_EQ(contents(machine.home.at("child-limit")), "256\n");
        expectNothingLost(run, programs);
    }
}

// Tasks (threads included, as the process limit counts them) whose real
// user is uid.
int tasksOf(uid_t uid)
{
    int tasks = 0;
    for (const QString &entry : QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status("/proc/" + entry + "/status");
        if (!entry.front().isDigit() || !status.open(QIODevice::ReadOnly))
            continue;
        bool mine = false;
        for (const QByteArray &line : status.readAll().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.value(0) == "Uid:")
                mine = fields.value(1).toUInt() == uid;
            else if (fields.value(0) == "Threads:" && mine)
                tasks += fields.value(1).toInt();
        }
    }
    return tasks;
}

// Hundreds of native programs under a process limit a few hundred above
// what runs already: every version is found and no other source is lost.
// The limit binds no superuser, so the command runs as a user of its own.
TEST(Process, LowProcessLimitLosesNoVersionAndNoSource)
{
    Machine machine;
    REQUIRE_ISOLATION_AND_COMPILER(machine);
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser, to run the command as another user";
    standardTools(machine);
    machine.showOnly({Source::homebrew, Source::npm, Source::standalone});
    constexpr int programs = 400;
    ASSERT_TRUE(nativeCopies(machine, programs));
    constexpr uid_t user = 65534;
    ASSERT_EQ(QProcess::execute("chown", {"-R", QString("%1:%1").arg(user), machine.home.path()}), 0);

    const QString limit = QString::number(tasksOf(user) + 300);
    const Outcome run = machine.vantikIsolated(
        {"list", "--json"}, 60'000, {},
        {"prlimit", "--nproc=" + limit, "--", "setpriv", QString("--reuid=%1").arg(user),
         QString("--regid=%1").arg(user), "--clear-groups", "--"});
    expectNothingLost(run, programs);
}

} // namespace
