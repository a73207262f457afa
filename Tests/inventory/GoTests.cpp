#include "LanguageReaders.h"
#include "support/Support.h"

#include "inventory/Reader.h"
#include "inventory/readers/Go.h"
#include "platform/Error.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

Tool published(const QString &file, const QString &package, const QString &module, const QString &version)
{
    return Tool{
        .source = Source::go,
        .name = QFileInfo(file).fileName(),
        .summary = package,
        .version = version,
        .registry = Registry(Registry::goModule, module),
        .update = QStringList{"go", "install", package + "@latest"},
        .removal = Removal::trash(QUrl::fromLocalFile(file)),
        .commands = {file},
        .homepage = QUrl("https://pkg.go.dev/" + package),
    };
}

Tool devel(const QString &file, const QString &package)
{
    return Tool{
        .source = Source::go,
        .name = QFileInfo(file).fileName(),
        .summary = package,
        .removal = Removal::trash(QUrl::fromLocalFile(file)),
        .commands = {file},
    };
}

TEST(GoParse, ProgramsOfRealOutput)
{
    const auto text = Inventory::readText(VANTIK_FIXTURES "/go/version-m.txt");
    ASSERT_TRUE(text);
    const QList<Tool> expected = {
        // The registry uses the module path, the rest the package path.
        published("/home/me/go/bin/dlv", "github.com/go-delve/delve/cmd/dlv", "github.com/go-delve/delve", "1.22.1"),
        published("/home/me/go/bin/gopls", "golang.org/x/tools/gopls", "golang.org/x/tools/gopls", "0.15.2"),
        devel("/home/me/go/bin/hello", "example.com/hello"),
    };
    EXPECT_EQ(Inventory::parseGo(*text), expected);
}

TEST(GoParse, LinesOutOfPlace)
{
    const QString output =
        // A mod line before any program line adds nothing.
        "\tpath\texample.com/early\n"
        "\tmod\texample.com/early\tv1.0.0\n"
        // A program line without ": go" clears the program.
        "/home/me/go/bin/README: not a program\n"
        "\tpath\texample.com/readme\n"
        "\tmod\texample.com/readme\tv1.0.0\n"
        // A mod line needs the path line before it.
        "/home/me/go/bin/nopath: go1.22.1\n"
        "\tmod\texample.com/nopath\tv1.0.0\n"
        // The last ": go" ends the file name; a version without "v" is kept.
        "/home/me/go/bin/odd: gone: go1.22.1\n"
        "\t\t\n"
        "\tpath\n"
        "\tpath\texample.com/odd\n"
        "\tmod\texample.com/odd\n"
        "\tmod\texample.com/odd\t2.0.0\n"
        "\tmod\texample.com/odd\tvv3\n"
        // Beside the program named by the first part, each points at its own file.
        "/home/me/go/bin/odd: go1.22.1\n"
        "\tpath\texample.com/plain\n"
        "\tmod\texample.com/plain\tv1.1.0\n";
    const QList<Tool> expected = {
        published("/home/me/go/bin/odd: gone", "example.com/odd", "example.com/odd", "2.0.0"),
        published("/home/me/go/bin/odd: gone", "example.com/odd", "example.com/odd", "v3"),
        published("/home/me/go/bin/odd", "example.com/plain", "example.com/plain", "1.1.0"),
    };
    EXPECT_EQ(Inventory::parseGo(output), expected);
}

// go would read a path starting with "-" as an option (-toolexec runs any
// program): such a build is listed with its version, but never looked up
// or updated.
TEST(GoParse, PathsThatLookLikeOptionsGetNoLookupOrUpdate)
{
    const QString output = "/home/me/go/bin/evil: go1.22.1\n"
                           "\tpath\t-toolexec=/tmp/evil\n"
                           "\tmod\texample.com/evil\tv1.0.0\n"
                           "/home/me/go/bin/evilmod: go1.22.1\n"
                           "\tpath\texample.com/evilmod\n"
                           "\tmod\t-modfile=/tmp/x\tv1.0.0\n";
    Tool evil = devel("/home/me/go/bin/evil", "-toolexec=/tmp/evil");
    evil.version = "1.0.0";
    Tool evilModule = devel("/home/me/go/bin/evilmod", "example.com/evilmod");
    evilModule.version = "1.0.0";
    EXPECT_EQ(Inventory::parseGo(output), (QList<Tool>{evil, evilModule}));
}

TEST(GoParse, GarbageGivesNoTool)
{
    EXPECT_TRUE(Inventory::parseGo(QString::fromUtf8(Lang::garbage())).isEmpty());
    EXPECT_TRUE(Inventory::parseGo("").isEmpty());
}

// A temporary Go workspace: real builds with no network.
struct GoWorkspace {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString root;

    explicit GoWorkspace(const ::Test::TempHome &home) : root(home.at("work"))
    {
        QDir().mkpath(root);
        environment.insert("HOME", home.path());
        environment.insert("GOCACHE", root + "/cache");
        environment.insert("GOMODCACHE", root + "/modcache");
        environment.insert("GOFLAGS", "-mod=mod");
        environment.insert("GOPROXY", "off");
        environment.insert("GOSUMDB", "off");
        environment.remove("GOBIN");
        environment.remove("GOPATH");
    }

    // "go install" of the local module at fixtures/go/local: a "(devel)" build.
    void installLocal(const QString &gobin)
    {
        QProcessEnvironment env = environment;
        if (!gobin.isEmpty())
            env.insert("GOBIN", gobin);
        Lang::runProgram("go", {"install", "."}, VANTIK_FIXTURES "/go/local", env);
    }

    // "go install example.com/tools/cmd/greet@v1.2.0" from a module proxy in a
    // local folder, so the binary carries a real module version.
    void installPublished(const QString &gobin)
    {
        const QString staging = root + "/staging";
        const QString module = staging + "/example.com/tools@v1.2.0";
        QDir().mkpath(module + "/cmd/greet");
        QFile::copy(VANTIK_FIXTURES "/go/tools/go.mod", module + "/go.mod");
        QFile::copy(VANTIK_FIXTURES "/go/tools/cmd/greet/main.go", module + "/cmd/greet/main.go");
        const QString versions = root + "/proxy/example.com/tools/@v";
        QDir().mkpath(versions);
        Lang::runProgram("zip", {"-qr", versions + "/v1.2.0.zip", "example.com/tools@v1.2.0"}, staging, environment);
        QFile::copy(module + "/go.mod", versions + "/v1.2.0.mod");
        ::Test::writeFile(versions + "/list", "v1.2.0\n");
        ::Test::writeFile(versions + "/v1.2.0.info", R"({"Version":"v1.2.0","Time":"2024-01-01T00:00:00Z"})");

        QProcessEnvironment env = environment;
        env.insert("GOPROXY", "file://" + root + "/proxy");
        env.insert("GOBIN", gobin);
        Lang::runProgram("go", {"install", "example.com/tools/cmd/greet@v1.2.0"}, root, env);
    }
};

bool haveTools()
{
    return !QStandardPaths::findExecutable("go").isEmpty() && !QStandardPaths::findExecutable("zip").isEmpty();
}

TEST(GoReader, ReadsGobinWithRealBuilds)
{
    if (!haveTools())
        GTEST_SKIP() << "go or zip is not installed";
    ::Test::TempHome home;
    GoWorkspace workspace(home);
    const QString gobin = home.at("gobin");
    workspace.installLocal(gobin);
    workspace.installPublished(gobin);
    // A GOPATH with programs of its own is not read when GOBIN is set.
    workspace.installLocal({});
    ASSERT_TRUE(QFile::exists(home.at("go/bin/local")));

    qputenv("GOBIN", QFile::encodeName(gobin));
    qunsetenv("GOPATH");
    const QList<Tool> expected = {
        published(gobin + "/greet", "example.com/tools/cmd/greet", "example.com/tools", "1.2.0"),
        devel(gobin + "/local", "example.com/local"),
    };
    EXPECT_EQ(::Test::run(Inventory::go()), expected);
}

TEST(GoReader, ReadsDefaultGopathBin)
{
    if (!haveTools())
        GTEST_SKIP() << "go or zip is not installed";
    ::Test::TempHome home;
    GoWorkspace workspace(home);
    workspace.installLocal({});

    qunsetenv("GOBIN");
    qunsetenv("GOPATH");
    // With HOME at the temporary home, go reports <home>/go as GOPATH.
    const QList<Tool> expected = {devel(home.at("go/bin/local"), "example.com/local")};
    EXPECT_EQ(::Test::run(Inventory::go()), expected);
}

TEST(GoReader, MissingProgramFolderGivesNothing)
{
    ::Test::TempHome home;
    // "go version -m" of a missing folder would fail; it must not be run.
    home.manager("go", "case \"$1\" in\n"
                       "env) printf '\\n%s\\n' \"$HOME/nowhere\" ;;\n"
                       "*) echo 'go: no such file' >&2; exit 1 ;;\n"
                       "esac");
    EXPECT_TRUE(::Test::run(Inventory::go()).isEmpty());
}

TEST(GoReader, FailuresCarryTheMessage)
{
    ::Test::TempHome home;
    home.mkdir("gp/bin");
    // GOPATH is taken whole, untrimmed, from the second line.
    home.manager("go", "case \"$1\" in\n"
                       "env) printf '\\n%s\\n' \"$HOME/gp\" ;;\n"
                       "version) echo \"$3\" > \"$HOME/asked\"; echo '  go: cannot read  ' >&2; exit 1 ;;\n"
                       "esac");
    EXPECT_EQ(Lang::failure<ShellError>(Inventory::go()), "go: cannot read");
    EXPECT_EQ(Inventory::readText(home.at("asked")), home.at("gp/bin") + "\n");

    home.manager("go", "echo 'go: GOPATH entry is relative' >&2; exit 2");
    EXPECT_EQ(Lang::failure<ShellError>(Inventory::go()), "go: GOPATH entry is relative");
}

} // namespace
