/*
 * Checks how krew's YAML receipts become Tool values, first one receipt at a time through the
 * parser, then a whole receipts folder through the reader. The parser is handed the path of the
 * krew program and puts it in the commands, so its tests use a fixed path, while the reader tests
 * place scripts in a temporary home and check which one was chosen. Parser tests create a home as
 * well, because the folder stored in commands lies under it.
 */
#include "inventory/readers/KrewReader.h"
#include "support/Support.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(VANTIK_FIXTURES "/krew/") + name);
    // Aborts the run, since an unread receipt would be empty text, which the parser answers with
    // no tool, just as it does for the garbage fixture.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

std::optional<Tool> parse(const QString &name) { return Inventory::parseKrew(QString::fromUtf8(fixture(name)), "/k/kubectl-krew"); }

QStringList names(const QList<Tool> &tools)
{
    QStringList result;
    for (const Tool &tool : tools)
        result.append(tool.name);
    return result;
}

} // namespace

TEST(Krew, PluginOfTheDefaultIndex)
{
    ::Test::TempHome home;
    // The store folder in commands ends with a slash, and the comparison is exact.
    EXPECT_EQ(parse("ctx.yaml"), (Tool{
                                     .source = Source::krew,
                                     .name = "ctx",
                                     .summary = "Switch between contexts in your kubeconfig",
                                     .version = "0.9.5",
                                     .registry = Registry(Registry::krew, "ctx"),
                                     .update = QStringList{"/k/kubectl-krew", "upgrade", "ctx"},
                                     .removal = Removal::command({"/k/kubectl-krew", "uninstall", "ctx"}),
                                     .commands = {home.at(".krew/store/ctx/")},
                                     .homepage = QUrl("https://github.com/ahmetb/kubectx"),
                                 }));

    // Without any index line, with quoted values.
    const auto neat = parse("neat.yaml");
    // Stops the test here when there is no tool, since the lines below dereference it.
    ASSERT_TRUE(neat);
    EXPECT_EQ(neat->name, "neat");
    EXPECT_EQ(neat->version, "2.0.3");
    EXPECT_EQ(neat->registry, Registry(Registry::krew, "neat"));
    EXPECT_EQ(neat->update, (QStringList{"/k/kubectl-krew", "upgrade", "neat"}));
    EXPECT_EQ(neat->homepage, QUrl("https://github.com/itaysk/kubectl-neat"));
}

// Only removal is withheld: krew still gets its upgrade command, and the refusal carries a reason
// as text.
TEST(Krew, KrewItselfCannotBeRemoved)
{
    ::Test::TempHome home;
    const auto krew = parse("krew.yaml");
    ASSERT_TRUE(krew);
    EXPECT_EQ(krew->version, "0.4.4");
    EXPECT_EQ(krew->update, (QStringList{"/k/kubectl-krew", "upgrade", "krew"}));
    EXPECT_EQ(krew->removal, Removal::unavailable("krew manages the other plugins in this list."));
}

// The plug-in loses its registry and its update but keeps the uninstall command, which uses the
// plain name without an index.
TEST(Krew, PluginOfAnotherIndexIsNeverUpdated)
{
    ::Test::TempHome home;
    const auto whoami = parse("whoami.yaml");
    ASSERT_TRUE(whoami);
    EXPECT_EQ(whoami->version, "0.0.46");
    EXPECT_EQ(whoami->registry, std::nullopt);
    EXPECT_EQ(whoami->update, std::nullopt);
    EXPECT_EQ(whoami->removal, Removal::command({"/k/kubectl-krew", "uninstall", "whoami"}));
    EXPECT_EQ(whoami->homepage, std::nullopt); // an SSH address
}

// The parser goes by indentation: the name and the version count only at exactly two spaces, and a
// receipt missing either gives no tool instead of an error.
TEST(Krew, ReceiptsWithoutNameOrVersionGiveNoTool)
{
    ::Test::TempHome home;
    EXPECT_EQ(parse("garbage.yaml"), std::nullopt);
    for (const char *text : {
             "metadata:\n  name: ctx\nspec:\n  shortDescription: no version\n",
             "metadata:\n   name: ctx\nspec:\n  version: v1.0\n", // three spaces: no plug-in name
             "spec:\n    version: v1.0\n  name: ctx\n", // four spaces: no version
             "",
         })
        EXPECT_EQ(Inventory::parseKrew(text, "/k/kubectl-krew"), std::nullopt) << text;
}

TEST(Krew, ReadsEveryReadableReceipt)
{
    ::Test::TempHome home;
    // Two programs are installed so that the choice between them shows in the commands.
    home.script(".krew/bin/kubectl-krew", "exit 0");
    home.manager("kubectl-krew", "exit 0");
    for (const char *name : {"ctx.yaml", "krew.yaml", "neat.yaml", "whoami.yaml", "garbage.yaml"})
        home.write(QStringLiteral(".krew/receipts/") + name, fixture(name));
    // The folder and the dangling link have the right ending but cannot be read as files, and the
    // text file holds a valid receipt under the wrong ending. All three must be passed over
    // without failing the rest.
    home.mkdir(".krew/receipts/folder.yaml");
    home.link(".krew/receipts/broken.yaml", home.at("nowhere"));
    home.write(".krew/receipts/notes.txt", fixture("ctx.yaml"));

    const QList<Tool> tools = Inventory::krew();
    // The tools come in the order of the receipts' file names, with garbage.yaml dropped between
    // ctx and krew.
    EXPECT_EQ(names(tools), (QStringList{"ctx", "krew", "neat", "whoami"}));
    // krew's own copy is preferred to one on the search path.
    const QString own = home.at(".krew/bin/kubectl-krew");
    for (const Tool &tool : tools) {
        // whoami has no update and krew has no removal command, so whichever command exists is
        // taken; no tool here lacks both.
        const QStringList command = tool.update ? *tool.update : tool.removal.asCommand()->arguments;
        EXPECT_EQ(command.first(), own) << tool.name.toStdString();
    }
}

TEST(Krew, ProgramOnTheSearchPath)
{
    ::Test::TempHome home;
    home.manager("kubectl-krew", "exit 0");
    home.write(".krew/receipts/ctx.yaml", fixture("ctx.yaml"));
    const QList<Tool> tools = Inventory::krew();
    ASSERT_EQ(tools.size(), 1);
    // Without a copy under .krew/bin, the full path of the program found on the search path goes
    // into the command.
    EXPECT_EQ(tools[0].update, (QStringList{home.at(".local/bin/kubectl-krew"), "upgrade", "ctx"}));
}

// A valid receipt alone is not enough: with no krew program the list is empty, and no error is
// raised.
TEST(Krew, WithoutTheProgramNothingIsListed)
{
    ::Test::TempHome home;
    home.write(".krew/receipts/ctx.yaml", fixture("ctx.yaml"));
    EXPECT_TRUE(Inventory::krew().isEmpty());
}
