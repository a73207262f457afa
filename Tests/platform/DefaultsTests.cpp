/*
 * Tests a typed settings store kept in an INI file: what is written must read back with the same
 * type, and a value of another type must read as absent. Most checks open a second store or a raw
 * QSettings on the same file, so that they see the file and not the memory of the first object.
 * Setters and remove return an optional error, where nullopt means the change was stored. Several
 * stores may share one file, and sync is what brings in the changes of the others.
 */
#include "platform/Defaults.h"

#include "support/Support.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(Defaults, ValuesRoundTripThroughTheFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("defaults.ini");
    // The 123 milliseconds are there on purpose: a date format that stops at whole seconds would
    // fail the comparison.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    {
        // This scope destroys the writing store before the reading one is opened, so the values
        // below can only come from the file.
        Defaults defaults(file);
        defaults.setBoolean("flag", true);
        defaults.setInteger("count", -42);
        defaults.setNumber("ratio", 0.25);
        // Commas and equals signs have a meaning in INI files, so this text comes back whole only
        // if it is escaped or quoted.
        defaults.setString("name", "a, b = c");
        // Lists of one and of no elements are the hard ones, since a plain QSettings INI file
        // gives a list of one back as a simple string.
        defaults.setStringArray("one", {"only"});
        defaults.setStringArray("none", {});
        defaults.setStringArray("list", {"x", "y, z"});
        // Four bytes with a zero in front: without the length the array would be empty.
        defaults.setData("blob", QByteArray("\0\1{}", 4));
        defaults.setDate("when", when);
        defaults.setDateDictionary("uses", {{"/usr/bin/a", when}, {"/b c", when.addSecs(60)}});
        defaults.sync();
    }
    Defaults defaults(file);
    EXPECT_EQ(defaults.boolean("flag"), true);
    EXPECT_EQ(defaults.integer("count"), -42);
    EXPECT_EQ(defaults.number("ratio"), 0.25);
    EXPECT_EQ(defaults.string("name"), "a, b = c");
    EXPECT_EQ(defaults.stringArray("one"), QStringList{"only"});
    EXPECT_EQ(defaults.stringArray("none"), QStringList{});
    EXPECT_EQ(defaults.stringArray("list"), (QStringList{"x", "y, z"}));
    EXPECT_EQ(defaults.data("blob"), QByteArray("\0\1{}", 4));
    EXPECT_EQ(defaults.date("when"), when);
    const auto uses = defaults.dateDictionary("uses");
    ASSERT_TRUE(uses);
    EXPECT_EQ(uses->value("/b c"), when.addSecs(60));
    EXPECT_FALSE(defaults.contains("missing"));
    EXPECT_EQ(defaults.string("missing"), std::nullopt);
}

// The values are put in with a raw QSettings, past the typed setters, to stand for a file that was
// edited by hand or holds something unexpected. Each read must give nullopt and no converted or
// default value.
TEST(Defaults, ValuesOfAnotherTypeReadAsAbsent)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("defaults.ini");
    {
        QSettings raw(file, QSettings::IniFormat);
        raw.setValue("hiddenSources", "npm");
        raw.setValue("favorites", QStringList{"a", "b"});
        raw.setValue("notifyDaily", "yes");
        raw.setValue("page", 17);
        // The prefix fits a dictionary but the text after it is a list. The two values below are
        // similar: a list with a number among its strings, and a date that cannot be parsed.
        raw.setValue("uses", "m:[\"/a\", 5]");
        raw.setValue("list", "a:[1, \"x\"]");
        raw.setValue("when", "d:yesterday");
    }
    Defaults defaults(file);
    EXPECT_EQ(defaults.stringArray("hiddenSources"), std::nullopt);
    EXPECT_EQ(defaults.stringArray("favorites"), std::nullopt);
    EXPECT_EQ(defaults.boolean("notifyDaily"), std::nullopt);
    EXPECT_EQ(defaults.data("page"), std::nullopt);
    EXPECT_EQ(defaults.string("page"), std::nullopt);
    EXPECT_EQ(defaults.dateDictionary("uses"), std::nullopt);
    EXPECT_EQ(defaults.stringArray("list"), std::nullopt);
    EXPECT_EQ(defaults.date("when"), std::nullopt);
    // A string stored through the typed setter is no list of one either.
    defaults.setString("hiddenSources", "x");
    EXPECT_EQ(defaults.stringArray("hiddenSources"), std::nullopt);
}

TEST(Defaults, SyncSeesWhatAnotherWriterStored)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("defaults.ini");
    Defaults first(file);
    Defaults second(file);
    first.setString("key", "one");
    first.sync();
    // The order matters: first must have written before second syncs, or second would still lack
    // the key. The removal travels back the same way below.
    second.sync();
    EXPECT_EQ(second.string("key"), "one");
    second.remove("key");
    second.sync();
    first.sync();
    EXPECT_FALSE(first.contains("key"));
}

// A change that cannot be written is undone and gives the real cause; the
// value read is the one stored, now and at the next start.
TEST(Defaults, AChangeThatCannotBeWrittenIsUndoneWithItsCause)
{
    ::Test::TempHome home;
    const QString file = home.at(".config/settings/defaults.ini");
    {
        Defaults before(file);
        ASSERT_EQ(before.setString("kept", "stored"), std::nullopt);
    }
    Defaults defaults(file);
    {
        ::Test::UnwritableFolder unwritable(home.at(".config/settings"));
        SCOPED_TRACE(unwritable.isReadOnlyMount() ? "read-only mount" : "a file in the folder's place");

        // The error returned must equal the cause the folder helper reports, and the read that
        // follows must give the old value, so the failed change may not linger in memory.
        EXPECT_EQ(defaults.setString("kept", "changed"), unwritable.error());
        EXPECT_EQ(defaults.string("kept"), "stored");
        EXPECT_EQ(defaults.setBoolean("added", true), unwritable.error());
        EXPECT_FALSE(defaults.contains("added"));
        // A failed removal is undone as well: the key must still be there with its stored value.
        EXPECT_EQ(defaults.remove("kept"), unwritable.error());
        EXPECT_EQ(defaults.string("kept"), "stored");
        EXPECT_EQ(defaults.setString("kept", "again"), unwritable.error()) << "each failure is told, not just the first";
        if (!unwritable.isReadOnlyMount())
            return;
    }
    // Writable again: the next change is stored beside what was there.
    EXPECT_EQ(defaults.setBoolean("added", true), std::nullopt);
    // A new store reads the file afresh, so this also shows that none of the failed changes was
    // kept back and written later.
    EXPECT_EQ(Defaults(file).string("kept"), "stored");
    EXPECT_EQ(Defaults(file).boolean("added"), true);
}

TEST(Defaults, AStoredChangeGivesNoError)
{
    QTemporaryDir dir;
    Defaults defaults(dir.filePath("defaults.ini"));
    EXPECT_EQ(defaults.setString("name", "value"), std::nullopt);
    // No sync comes before this read by another store, so the setter itself must have written the
    // file.
    EXPECT_EQ(Defaults(dir.filePath("defaults.ini")).string("name"), "value") << "written at once";
    EXPECT_EQ(defaults.remove("name"), std::nullopt);
    EXPECT_FALSE(Defaults(dir.filePath("defaults.ini")).contains("name"));
}

// The file's inode: the settings are written to a new file that replaces
// the old one.
ino_t inodeOf(const QString &file)
{
    // Zeroed first, so that a file that cannot be examined gives inode 0 and not a random number.
    struct stat status {};
    ::stat(QFile::encodeName(file).constData(), &status);
    return status.st_ino;
}

// Storing the date dictionary a key already holds in full leaves the file
// alone; a dictionary that another writer changed meanwhile, or whose text
// had entries that were dropped, is written again.
TEST(Defaults, AnEqualDateDictionaryIsWrittenOnlyWhenTheStoredTextDiffers)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("defaults.ini");
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123, Qt::UTC);
    const QMap<QString, QDateTime> uses{{"/a", when}, {"/b", when.addSecs(60)}};
    Defaults first(file);
    first.setDateDictionary("uses", uses);
    first.sync();
    const ino_t written = inodeOf(file);
    first.setDateDictionary("uses", uses);
    first.sync();
    // A rewrite would have put a new file in place with another inode, so an equal number means
    // that the second call wrote nothing.
    EXPECT_EQ(inodeOf(file), written);

    Defaults second(file);
    EXPECT_EQ(second.dateDictionary("uses"), uses);
    second.setDateDictionary("uses", {{"/c", when}});
    second.sync();
    first.sync();
    // This is the same dictionary that first stored earlier, but its sync has just read the one
    // with /c. The comparison must be with the stored text; comparing with its own last written
    // value would skip this write.
    first.setDateDictionary("uses", uses);
    first.sync();
    EXPECT_EQ(Defaults(file).dateDictionary("uses"), uses);

    {
        QSettings raw(file, QSettings::IniFormat);
        // One valid entry and one whose value is a number. Reading drops the second, so the
        // dictionary read back has fewer entries than the text.
        raw.setValue("uses", QString("m:{\"/a\": \"%1\", \"/bad\": 5}").arg(when.toString(Qt::ISODateWithMs)));
    }
    first.sync();
    const auto read = first.dateDictionary("uses");
    EXPECT_EQ(read, (QMap<QString, QDateTime>{{"/a", when}}));
    // The dictionary equals what was just read, yet it must be written, because the text still
    // holds the dropped entry.
    first.setDateDictionary("uses", *read);
    first.sync();
    EXPECT_FALSE(QSettings(file, QSettings::IniFormat).value("uses").toString().contains("/bad"));
}

} // namespace
