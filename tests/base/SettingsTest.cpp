#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/Settings.h"

TEST(Settings, DefaultsAndEnvironment) {
    ::unsetenv("XENOLINK_DEFAULT_HTTP_USER");
    ::unsetenv("XENOLINK_HIKVISION_DES_KEY");
    const RPC::Settings defaults = RPC::Settings::fromEnvironment();
    EXPECT_EQ(defaults.defaultHttpUser, "zebul");
    EXPECT_EQ(defaults.defaultHttpPassword, "zebul");
    EXPECT_EQ(defaults.hikvisionDesKey, "");

    ::setenv("XENOLINK_DEFAULT_HTTP_USER", "operator", 1);
    ::setenv("XENOLINK_HIKVISION_DES_KEY", "00112233445566778899aabbccddeeff", 1);
    const RPC::Settings read = RPC::Settings::fromEnvironment();
    EXPECT_EQ(read.defaultHttpUser, "operator");
    EXPECT_EQ(read.defaultHttpPassword, "zebul");
    const auto key = RPC::settingBytes(read.hikvisionDesKey);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 16u);
    EXPECT_EQ((*key)[15], 0xff);
}

TEST(SettingBytes, RefusesTextThatIsNotHexadecimal) {
    EXPECT_EQ(RPC::settingBytes("0aFf"), (std::vector<uint8_t>{0x0a, 0xff}));
    EXPECT_EQ(RPC::settingBytes(""), std::vector<uint8_t>());
    EXPECT_FALSE(RPC::settingBytes("abc"));
    EXPECT_FALSE(RPC::settingBytes("0g"));
}
