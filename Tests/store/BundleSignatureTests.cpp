#include "platform/BuildSettings.h"
#include "platform/Bundle.h"
#include "platform/Error.h"
#include "store/AppInstaller.h"

#include <gtest/gtest.h>

namespace {

// A build given a signing key signs its own bundle, so that the program
// can update itself; an unsigned build cannot.
TEST(BuiltBundle, SatisfiesTheApplicationRequirementOnlyWhenSigned)
{
    const auto bundle = Bundle::containing(VANTIK_EXECUTABLE);
    ASSERT_TRUE(bundle);
    if (BuildSettings::developerPublicKey().isEmpty()) {
        EXPECT_THROW(AppInstaller::verify(bundle->path(), AppInstaller::app()), ShellError);
        return;
    }
    EXPECT_NO_THROW(AppInstaller::verify(bundle->path(), AppInstaller::app()));
}

} // namespace
