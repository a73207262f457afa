/*
 * Exercises finding an application bundle from the path of an executable, and reading its
 * Info.plist into a QVariantMap. The path checks depend on the shape of the path, while the
 * reading checks write a property list to the place the bundle itself names and compare the parsed
 * values. Each test has its own temporary folder, so no files are shared between them. Input that
 * cannot be parsed in full must give an empty map, not a partial one.
 */
#include "platform/Bundle.h"

#include "support/Support.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Entries go in unescaped between the dict tags, so a caller can pass damaged markup and still
// have a valid header around it.
QByteArray plist(const QByteArray &entries)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
)" + entries + "\n</dict>\n</plist>\n";
}

TEST(Bundle, FindsTheBundleOfAnExecutableInContentsMacOS)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Vantik.app");
    ::Test::writeScript(bundle + "/Contents/MacOS/Vantik", "exit 0");
    const auto found = Bundle::containing(bundle + "/Contents/MacOS/Vantik");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path(), bundle);
    EXPECT_EQ(found->infoPlistPath(), bundle + "/Contents/Info.plist");

    // The next three paths each break the pattern of an .app folder, then Contents, then MacOS:
    // the first has no bundle folder, the second no Contents, the third no MacOS.
    EXPECT_FALSE(Bundle::containing(dir.filePath("bin/Vantik")));
    EXPECT_FALSE(Bundle::containing(dir.filePath("Vantik.app/MacOS/Vantik")));
    EXPECT_FALSE(Bundle::containing(dir.filePath("Vantik.app/Contents/Vantik")));
    EXPECT_FALSE(Bundle::containing(""));
    // The test program itself lies in no bundle.
    EXPECT_FALSE(Bundle::main());
}

TEST(Bundle, ReadsEveryKindOfPropertyListValue)
{
    QTemporaryDir dir;
    Bundle bundle(dir.filePath("Vantik.app"));
    ::Test::writeFile(bundle.infoPlistPath(), plist(R"(
  <key>CFBundleIdentifier</key>
  <string>app.vantik.Vantik</string>
  <key>CFBundleShortVersionString</key>
  <string>1.2.3 &amp; more</string>
  <key>Count</key>
  <integer> -7 </integer>
  <key>Ratio</key>
  <real>0.5</real>
  <key>LSUIElement</key>
  <true/>
  <key>Off</key>
  <false/>
  <key>When</key>
  <date>2024-05-01T10:00:00Z</date>
  <key>Blob</key>
  <data>AAEC</data>
  <key>Empty</key>
  <string/>
  <key>List</key>
  <array><string>a</string><integer>2</integer><dict><key>k</key><string>v</string></dict></array>
)"));
    const QVariantMap info = bundle.info();
    EXPECT_EQ(info.value("CFBundleIdentifier"), QVariant("app.vantik.Vantik"));
    EXPECT_EQ(info.value("CFBundleShortVersionString"), QVariant("1.2.3 & more"));
    // The file holds this number with a space on each side, which must be dropped before
    // converting.
    EXPECT_EQ(info.value("Count"), QVariant(qint64(-7)));
    EXPECT_EQ(info.value("Ratio"), QVariant(0.5));
    EXPECT_EQ(info.value("LSUIElement"), QVariant(true));
    EXPECT_EQ(info.value("Off"), QVariant(false));
    EXPECT_EQ(info.value("When").toDateTime(), QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    // The length is given because the first byte is zero, which would end a plain C string at
    // once.
    EXPECT_EQ(info.value("Blob").toByteArray(), QByteArray("\0\1\2", 3));
    EXPECT_EQ(info.value("Empty"), QVariant(QString()));
    const QVariantList list = info.value("List").toList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1], QVariant(qint64(2)));
    EXPECT_EQ(list[2].toMap().value("k"), QVariant("v"));
    EXPECT_EQ(bundle.infoValue("Missing"), std::nullopt);
}

TEST(Bundle, UnreadableInfoIsEmpty)
{
    QTemporaryDir dir;
    Bundle bundle(dir.filePath("Vantik.app"));
    EXPECT_TRUE(bundle.info().isEmpty()); // no file

    // Four of the samples wrapped by plist start with the complete pair a and b, so an empty map
    // shows that a later error also discards what was read before it.
    const QList<QByteArray> broken = {
        "not xml at all",
        "<plist><array><string>x</string></array></plist>",
        "<dict><key>a</key><string>b</string></dict>",
        plist("<key>a</key><string>b</string><key>c</key>"),
        plist("<key>a</key><string>b</string><key>n</key><integer>x</integer>"),
        plist("<key>a</key><string>b</string><key>u</key><unknown/>"),
        plist("<key>a</key><string>b</string><string>no key</string>"),
        plist("<key>a</key><string>unterminated"),
    };
    for (const QByteArray &content : broken) {
        ::Test::writeFile(bundle.infoPlistPath(), content);
        EXPECT_TRUE(bundle.info().isEmpty()) << content.constData();
    }
}

} // namespace
