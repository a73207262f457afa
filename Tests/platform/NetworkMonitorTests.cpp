#include "platform/NetworkMonitor.h"

#include <QCoreApplication>
#include <QNetworkInformation>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(NetworkMonitor, WithoutABackendTheNetworkCountsAsAvailable)
{
    // Before the first lookup in this process: no folder offers a backend.
    QTemporaryDir empty;
    QCoreApplication::setLibraryPaths({empty.path()});
    EXPECT_TRUE(NetworkMonitor::isSatisfied());
    EXPECT_EQ(QNetworkInformation::instance(), nullptr);
}

} // namespace
