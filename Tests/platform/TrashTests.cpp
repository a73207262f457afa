/*
 * Moves items with Trash::move inside a temporary home and checks where they land, the mode of the
 * Trash folder made on the way, and the error when none can be made. The fixture changes the
 * environment and the working directory, which belong to the whole process, and puts them back
 * afterwards.
 */
#include "platform/Trash.h"

#include "platform/Error.h"
#include "support/Support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Runs in a folder of its own, so an item put next to the working directory
// shows; the user's data folder is the home's default one.
class TrashTest : public ::testing::Test {
protected:
    TrashTest() : m_oldData(qgetenv("XDG_DATA_HOME")), m_oldCwd(QDir::currentPath())
    {
        qunsetenv("XDG_DATA_HOME");
        home.mkdir("cwd");
        QDir::setCurrent(home.at("cwd"));
    }
    ~TrashTest() override
    {
        QDir::setCurrent(m_oldCwd);
        // An unset variable reads as empty, and is then left unset.
        if (!m_oldData.isEmpty())
            qputenv("XDG_DATA_HOME", m_oldData);
    }
    QStringList strays() const { return QDir(home.at("cwd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

    ::Test::TempHome home;

private:
    QByteArray m_oldData;
    QString m_oldCwd;
};

TEST_F(TrashTest, MakesTheUsersTrashWhenTheDataFolderIsMissing)
{
    for (const char *existing : {"", ".local", ".local/share"}) {
        SCOPED_TRACE(existing);
        // Clears the previous round's Trash and strays, so each round starts with just the folders
        // that "existing" names.
        QDir(home.at(".local")).removeRecursively();
        for (const QString &stray : strays())
            QDir(home.at("cwd/" + stray)).removeRecursively();
        if (*existing)
            home.mkdir(existing);
        home.write("doomed/inside", "x");

        Trash::move(home.at("doomed"));
        EXPECT_FALSE(QFileInfo::exists(home.at("doomed")));
        EXPECT_TRUE(QFileInfo(home.at(".local/share/Trash/files/doomed/inside")).isFile());
        EXPECT_TRUE(QFileInfo(home.at(".local/share/Trash/info/doomed.trashinfo")).isFile());
        struct stat status {};
        ASSERT_EQ(::stat(QFile::encodeName(home.at(".local/share/Trash")).constData(), &status), 0);
        // The mask drops the file type bits, leaving the permissions.
        EXPECT_EQ(status.st_mode & 0777, 0700u) << "the Trash is the user's alone";
        EXPECT_EQ(strays(), QStringList{});
    }
}

TEST_F(TrashTest, FailsWhenTheTrashCannotBeMade)
{
    // No folder can be made beneath a plain file, whatever rights the test runs with.
    home.write(".local/share", "a file where the folder should be");
    home.write("kept", "x");
    try {
        Trash::move(home.at("kept"));
        ADD_FAILURE() << "moved";
    } catch (const FileError &error) {
        EXPECT_EQ(error.message(), "“kept” couldn’t be moved to the Trash.");
    }
    EXPECT_TRUE(QFileInfo(home.at("kept")).isFile());
    EXPECT_EQ(strays(), QStringList{});
}

} // namespace
