/*
 * Checks that gh extensions are read from their folders on disk, either from a manifest.yml or
 * from the git data of a checkout. The gh program has to be present, but the script used for it
 * prints nothing, so the details can come from those files alone. Checkouts are made with the real
 * git, and makeRepository returns the commit that the reader must find by itself. Most tests turn
 * on one distinction: extensions that can be upgraded have an update command and a registry, while
 * pinned, detached or linked ones have neither but can still be listed.
 */
#include "inventory/readers/GhExtensions.h"
#include "support/Support.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Relative to the home; the trailing slash lets extension names be appended directly.
const QString extensions = QStringLiteral(".local/share/gh/extensions/");

QByteArray fixture(const QString &name)
{
    QFile file(QStringLiteral(VANTIK_FIXTURES "/gh/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

// Runs the real git in a folder; gives its trimmed output.
QString git(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Leaving out the system configuration and setting the names below lets commits succeed on a
    // machine where git was never configured.
    environment.insert("GIT_CONFIG_NOSYSTEM", "1");
    environment.insert("GIT_AUTHOR_NAME", "Test");
    environment.insert("GIT_AUTHOR_EMAIL", "test@example.com");
    environment.insert("GIT_COMMITTER_NAME", "Test");
    environment.insert("GIT_COMMITTER_EMAIL", "test@example.com");
    process.setProcessEnvironment(environment);
    // The branch name is fixed here because the default depends on the configuration; -c has to
    // stand before the subcommand.
    process.start("git", QStringList{"-c", "init.defaultBranch=main"} + arguments);
    // The wait also fails when git can't be started or takes longer than 30 seconds. Going on with
    // a half-made repository would give misleading failures later, so the whole run ends.
    if (!process.waitForFinished(30000) || process.exitCode() != 0)
        qFatal("git %s failed: %s", qPrintable(arguments.join(' ')), process.readAllStandardError().constData());
    // Trimming removes the line break after a commit hash, which would otherwise spoil
    // comparisons.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A git checkout with one commit and an origin remote; gives the commit.
QString makeRepository(const ::Test::TempHome &home, const QString &relative, const QString &remote)
{
    const QString folder = home.at(relative);
    // The commit needs some content; the file takes the name of its folder, as in
    // gh-branch/gh-branch.
    home.write(relative + "/" + QFileInfo(folder).fileName(), "#!/bin/sh\necho hi\n");
    git(folder, {"init", "-q"});
    git(folder, {"add", "."});
    git(folder, {"commit", "-q", "-m", "First"});
    // The remote is merely recorded, never contacted, so its address need not exist.
    git(folder, {"remote", "add", "origin", remote});
    return git(folder, {"rev-parse", "HEAD"});
}

// The result points into the list, so the list must stay alive and unchanged while it is used. An
// unknown name gives nullptr.
const Tool *find(const QList<Tool> &tools, const QString &name)
{
    for (const Tool &tool : tools) {
        if (tool.name == name)
            return &tool;
    }
    return nullptr;
}

} // namespace

TEST(GhExtensions, DownloadedExtensions)
{
    ::Test::TempHome home;
    home.manager("gh", "exit 0");
    home.write(extensions + "gh-dash/manifest.yml", fixture("manifest.yml"));
    home.write(extensions + "gh-webhook/manifest.yml", fixture("pinned.yml"));
    home.write(extensions + "gh-branch/manifest.yml", fixture("nohost.yml"));
    home.write(extensions + "gh-garbage/manifest.yml", fixture("garbage.yml"));

    const QList<Tool> tools = Inventory::ghExtensions();
    ASSERT_EQ(tools.size(), 4);
    const QString dash = home.at(extensions + "gh-dash");
    // The name loses the gh- of its folder. The command entry is the folder with a trailing slash,
    // not a file in it.
    EXPECT_EQ(*find(tools, "dash"), (Tool{
                                        .source = Source::gh,
                                        .name = "dash",
                                        .version = "4.0.0",
                                        .registry = Registry(Registry::ghExtensions),
                                        .update = QStringList{"gh", "extension", "upgrade", "dash"},
                                        .removal = Removal::command({"gh", "extension", "remove", "dash"}),
                                        .commands = {dash + "/"},
                                        .homepage = QUrl("https://github.com/dlvhdr/gh-dash"),
                                    }));

    // A pinned extension must stay at its version, so it is neither looked up nor updated, but
    // removal still works.
    const Tool *pinned = find(tools, "webhook");
    EXPECT_EQ(pinned->version, "0.1.2");
    EXPECT_EQ(pinned->update, std::nullopt);
    EXPECT_EQ(pinned->registry, std::nullopt);
    EXPECT_EQ(pinned->removal, Removal::command({"gh", "extension", "remove", "webhook"}));

    // Without a host line the GitHub website is used; quotes are trimmed.
    const Tool *branch = find(tools, "branch");
    EXPECT_EQ(branch->version, "1.2.3");
    EXPECT_EQ(branch->homepage, QUrl("https://github.com/mislav/gh-branch"));

    // Garbage still names a folder; an empty tag is no version.
    const Tool *garbage = find(tools, "garbage");
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->version, std::nullopt);
}

TEST(GhExtensions, GitExtensions)
{
    ::Test::TempHome home;
    home.manager("gh", "exit 0");
    const QString branchCommit = makeRepository(home, extensions + "gh-branch", "https://github.com/o/gh-branch.git");
    const QString detachedCommit = makeRepository(home, extensions + "gh-detached", "git@github.com:o/gh-detached.git");
    // HEAD now holds the commit itself instead of a branch reference. The version can still be
    // read, but there is no branch to move forward, hence no update.
    git(home.at(extensions + "gh-detached"), {"checkout", "-q", "--detach"});
    makeRepository(home, extensions + "gh-packed", "https://github.com/o/gh-packed");
    // Packing moves the branch reference out of its own file, so HEAD names a reference file that
    // no longer exists.
    git(home.at(extensions + "gh-packed"), {"pack-refs", "--all"});
    // Installed from a local folder.
    const QString linkedCommit = makeRepository(home, "src/gh-linked", "https://github.com/o/gh-linked.git");
    home.link(extensions + "gh-linked", home.at("src/gh-linked"));
    // An empty folder is listed too, which makes five extensions.
    home.mkdir(extensions + "gh-plain");

    const QList<Tool> tools = Inventory::ghExtensions();
    ASSERT_EQ(tools.size(), 5);

    const Tool *branch = find(tools, "branch");
    // The version is the first eight characters of the full commit hash.
    EXPECT_EQ(branch->version, branchCommit.left(8));
    EXPECT_EQ(branch->update, (QStringList{"gh", "extension", "upgrade", "branch"}));
    EXPECT_EQ(branch->registry, Registry(Registry::ghExtensions));
    // The .git ending of the remote is dropped to get a web address.
    EXPECT_EQ(branch->homepage, QUrl("https://github.com/o/gh-branch"));
    EXPECT_EQ(branch->commands, QStringList{home.at(extensions + "gh-branch/")});

    const Tool *detached = find(tools, "detached");
    EXPECT_EQ(detached->version, detachedCommit.left(8));
    EXPECT_EQ(detached->update, std::nullopt);
    EXPECT_EQ(detached->registry, std::nullopt);
    EXPECT_EQ(detached->homepage, std::nullopt); // an SSH remote
    EXPECT_EQ(detached->removal, Removal::command({"gh", "extension", "remove", "detached"}));

    // The branch's reference lives only in packed-refs.
    const Tool *packed = find(tools, "packed");
    // The packed file is not searched, so the version stays unknown; that alone does not freeze
    // the extension.
    EXPECT_EQ(packed->version, std::nullopt);
    EXPECT_TRUE(packed->update);
    EXPECT_EQ(packed->homepage, QUrl("https://github.com/o/gh-packed"));

    const Tool *linked = find(tools, "linked");
    // The commit is read through the link, but a linked folder belongs to the user's own checkout
    // and gets no update.
    EXPECT_EQ(linked->version, linkedCommit.left(8));
    EXPECT_EQ(linked->update, std::nullopt);
    EXPECT_EQ(linked->registry, std::nullopt);

    // Neither manifest nor git folder.
    const Tool *plain = find(tools, "plain");
    EXPECT_EQ(plain->version, std::nullopt);
    EXPECT_EQ(plain->homepage, std::nullopt);
    EXPECT_TRUE(plain->update);
}

TEST(GhExtensions, LinkedDownloadedExtensionIsFrozen)
{
    ::Test::TempHome home;
    home.manager("gh", "exit 0");
    home.write("src/gh-dash/manifest.yml", fixture("manifest.yml"));
    home.link(extensions + "gh-dash", home.at("src/gh-dash"));
    const QList<Tool> tools = Inventory::ghExtensions();
    ASSERT_EQ(tools.size(), 1);
    // The manifest is read through the link as usual, so it is the link and not missing data that
    // takes away the update.
    EXPECT_EQ(tools[0].version, "4.0.0");
    EXPECT_EQ(tools[0].update, std::nullopt);
}

TEST(GhExtensions, ReferencesOutsideTheGitFolderAreNotFollowed)
{
    ::Test::TempHome home;
    home.manager("gh", "exit 0");
    // The content resembles a commit hash on purpose: if a reference were followed here, 01234567
    // would show up as the version.
    home.write("secret", "0123456789abcdef\n");
    // Six steps up from .git lead through gh-odd, extensions, gh, share and .local to the home,
    // exactly where the file lies. The next line tries the same with an absolute path.
    home.write(extensions + "gh-odd/.git/HEAD", "ref: ../../../../../../secret\n");
    home.write(extensions + "gh-abs/.git/HEAD", "ref: " + home.at("secret").toUtf8() + "\n");
    const QList<Tool> tools = Inventory::ghExtensions();
    ASSERT_EQ(tools.size(), 2);
    for (const Tool &tool : tools) {
        EXPECT_EQ(tool.version, std::nullopt) << tool.name.toStdString();
        // A refused reference is treated like an unreadable one: the version is missing, but the
        // extension can still be upgraded.
        EXPECT_TRUE(tool.update);
    }
}

TEST(GhExtensions, WithoutTheProgramNothingIsListed)
{
    ::Test::TempHome home;
    // A complete manifest is in place, so the empty list is due to the absent program alone.
    home.write(extensions + "gh-dash/manifest.yml", fixture("manifest.yml"));
    EXPECT_TRUE(Inventory::ghExtensions().isEmpty());
}
