/*
 * Compares FolderResolver, which is built for one folder and then asked for names in it, with
 * realPath given the joined path. The first test fills a temporary home with files, folders and
 * links and asks for each name both through the folder and through a link to it. The second covers
 * the root and a folder that does not exist.
 */
#include "platform/RealPath.h"

#include "support/Support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QByteArray encoded(const QString &path) { return QFile::encodeName(path); }

// Every kind of entry, reached through the folder itself and through a link
// to it: the resolver must give exactly what realpath(3) gives the whole path.
TEST(FolderResolver, ResolvesEveryEntryAsRealpathDoes)
{
    const ::Test::TempHome home;
    home.script("real/bin/plain", "exit 0");
    home.mkdir("real/bin/folder");
    home.script("elsewhere/tool", "exit 0");
    // Relative to the link's own folder, so two levels up from real/bin is the home.
    home.link("real/bin/relative", "../../elsewhere/tool");
    home.link("real/bin/absolute", home.at("elsewhere/tool"));
    home.link("real/bin/chain", "relative");
    home.link("real/bin/sibling", "plain");
    home.link("real/bin/dangling", home.at("missing"));
    home.link("real/bin/loop", "loop");
    home.link("real/bin/to-folder", home.at("elsewhere"));
    home.link("bin", "real/bin");
    const QList<QByteArray> names = {"plain", "folder", "relative", "absolute", "chain",
                                     "sibling", "dangling", "loop", "to-folder", "absent"};

    for (const QString &folder : {home.at("real/bin"), home.at("bin")}) {
        const FolderResolver resolver(encoded(folder));
        // Through the link bin, too, the folder reported is real/bin.
        EXPECT_EQ(resolver.folder(), std::optional(encoded(home.at("real/bin"))));
        for (const QByteArray &name : names) {
            const QByteArray path = encoded(folder) + '/' + name;
            const std::optional<QByteArray> expected = realPath(path);
            EXPECT_EQ(resolver.resolve(name), expected) << path.constData();
            // The type a listing reports gives the same answer.
            struct stat status;
            // lstat describes the entry itself, so links are seen as links; "absent" has no entry
            // and skips this check.
            if (::lstat(path.constData(), &status) == 0) {
                EXPECT_EQ(resolver.resolve(name, S_ISLNK(status.st_mode)), expected) << path.constData();
            }
        }
    }
    // Fixed answers, so an error that realPath and the resolver share would still show.
    EXPECT_EQ(FolderResolver(encoded(home.at("real/bin"))).resolve("plain"),
              std::optional(encoded(home.at("real/bin/plain"))));
    EXPECT_EQ(FolderResolver(encoded(home.at("real/bin"))).resolve("relative"),
              std::optional(encoded(home.at("elsewhere/tool"))));
}

TEST(FolderResolver, HandlesTheRootAndMissingFolders)
{
    const ::Test::TempHome home;
    const FolderResolver root("/");
    EXPECT_EQ(root.resolve("tmp"), realPath("/tmp"));
    // One slash means "/tmp" and not "//tmp"; a failed lookup would count none.
    EXPECT_EQ(root.resolve("tmp", false).value_or("").count('/'), 1);

    const FolderResolver missing(encoded(home.at("missing")));
    EXPECT_EQ(missing.folder(), std::nullopt);
    EXPECT_EQ(missing.resolve("anything"), std::nullopt);
}

} // namespace
