/*
 * Checks that AppInstaller takes a bundle's version from its Info.plist and brings the system
 * version to three numbers. The bundle cases rewrite one plist in a temporary folder and read it
 * again, so currentVersion has to see the file as it is at the time of the call.
 */
#include "store/AppVersion.h"

#include "support/Support.h"

#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(AppVersion, CurrentVersionIsTheShortVersionTextOrZero)
{
    QTemporaryDir dir;
    const Bundle bundle(dir.filePath("Vantik.app"));
    // Overwrites the plist, so the short version entry alone differs from case to case.
    const auto withEntry = [&](const QByteArray &entry) {
        ::Test::writeFile(bundle.infoPlistPath(), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                                                "<key>CFBundleIdentifier</key><string>app.vantik.Vantik</string>"
                                                + entry + "</dict></plist>");
    };
    withEntry("<key>CFBundleShortVersionString</key><string>2.4.1</string>");
    EXPECT_EQ(AppInstaller::currentVersion(bundle), "2.4.1");
    withEntry("");
    EXPECT_EQ(AppInstaller::currentVersion(bundle), "0");
    // A value that is not a string is not converted: the integer 2 gives "0", not "2".
    withEntry("<key>CFBundleShortVersionString</key><integer>2</integer>");
    EXPECT_EQ(AppInstaller::currentVersion(bundle), "0");
    withEntry("<key>CFBundleShortVersionString</key><array><string>2.4.1</string></array>");
    EXPECT_EQ(AppInstaller::currentVersion(bundle), "0");
    EXPECT_EQ(AppInstaller::currentVersion(std::nullopt), "0");
    // The test program runs outside a bundle.
    EXPECT_EQ(AppInstaller::currentVersion(), "0");
}

TEST(AppVersion, SystemVersionHasThreeNumbers)
{
    // Parts that are absent become 0, a fourth part is dropped, and a part that is no number
    // counts as 0 without shifting the rest: 11.x.2 gives 11.0.2.
    const QList<std::pair<QString, QString>> cases = {
        {"15.0", "15.0.0"}, {"14.5", "14.5.0"}, {"14.5.1", "14.5.1"}, {"12", "12.0.0"},
        {"13.6.7.8", "13.6.7"}, {"unknown", "0.0.0"}, {"", "0.0.0"}, {"11.x.2", "11.0.2"},
    };
    for (const auto &[given, expected] : cases)
        EXPECT_EQ(AppInstaller::threePartVersion(given), expected) << given.toStdString();
    EXPECT_EQ(AppInstaller::systemVersion(), AppInstaller::threePartVersion(QSysInfo::productVersion()));
}

} // namespace
