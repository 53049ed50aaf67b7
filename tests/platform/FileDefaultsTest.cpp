#include <gtest/gtest.h>

#include "base/Files.h"
#include "platform/linux/FileDefaults.h"
#include "test_support/TempDir.h"

namespace murmurly::platform {
namespace {

TEST(FileDefaults, PersistsValuesOwnerOnlyAndToleratesACorruptFile) {
    test::TempDir dir;
    auto file = dir.path() / "defaults.json";
    {
        FileDefaults d(file);
        EXPECT_FALSE(d.boolValue("AIConsentV1"));
        d.setBool("AIConsentV1", true);
        d.setString("lastPane", "general");
    }
    FileDefaults again(file);
    EXPECT_EQ(again.boolValue("AIConsentV1"), true);
    EXPECT_EQ(again.stringValue("lastPane"), "general");
    EXPECT_FALSE(again.boolValue("lastPane"));
    EXPECT_EQ(files::permissions(file), 0600u);
    again.remove("lastPane");
    EXPECT_FALSE(again.stringValue("lastPane"));

    ASSERT_TRUE(files::writeFileAtomically(file, "{garbage"));
    EXPECT_FALSE(again.boolValue("AIConsentV1"));
    again.setBool("AIConsentV1", false);
    EXPECT_EQ(again.boolValue("AIConsentV1"), false);
}

}  // namespace
}  // namespace murmurly::platform
