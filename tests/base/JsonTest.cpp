#include <gtest/gtest.h>

#include <string>

#include "base/Json.h"

namespace {

Json::Value parsed(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(RPC::parseJson(text, value)) << text;
    return value;
}

}  // namespace

TEST(IsJsonMember, FollowsThePathWithoutCreatingMembers) {
    const Json::Value value = parsed(R"({"a":{"b":1,"n":null,"o":{"c":{"d":"x"}}}})");
    EXPECT_TRUE(RPC::isJsonMember(value, "a"));
    EXPECT_TRUE(RPC::isJsonMember(value, "a", "b"));
    EXPECT_FALSE(RPC::isJsonMember(value, "a", "b", "c"));
    EXPECT_TRUE(RPC::isJsonMember(value, "a", "n"));
    EXPECT_FALSE(RPC::isJsonMember(value, "a", "n", "c"));
    EXPECT_TRUE(RPC::isJsonMember(value, "a", "o", "c", "d"));
    EXPECT_FALSE(RPC::isJsonMember(value, "a", "o", "c", "e"));
    EXPECT_FALSE(RPC::isJsonMember(value, "z"));
    EXPECT_FALSE(RPC::isJsonMember(value, nullptr));
    EXPECT_TRUE(RPC::isJsonMember(value, "a", nullptr, "ignored"));
    EXPECT_FALSE(RPC::isJsonMember(parsed("[1,2]"), "a"));
    EXPECT_FALSE(RPC::isJsonMember(Json::Value(3), "a"));
    EXPECT_EQ(value, parsed(R"({"a":{"b":1,"n":null,"o":{"c":{"d":"x"}}}})"));
}

TEST(JsonReaders, GiveTheFallbackInsteadOfThrowing) {
    const Json::Value value = parsed(R"({
        "Encode": [{"MainFormat": {"Video": {"Width": 1920, "Fps": 12.5, "Codec": "H.264", "Enable": true}}}],
        "big": 4294967295, "huge": 1e300, "neg": -5, "text": "12", "list": [1], "nothing": null
    })");
    EXPECT_EQ(RPC::readInt(value, {"Encode", 0, "MainFormat", "Video", "Width"}, -1), 1920);
    EXPECT_EQ(RPC::readInt(value, {"Encode", 1, "MainFormat"}, -1), -1);
    EXPECT_EQ(RPC::readInt(value, {"Encode", -1}, -1), -1);
    EXPECT_EQ(RPC::readInt(value, {"Encode", "MainFormat"}, -1), -1);
    EXPECT_EQ(RPC::readInt(value, {"Encode", 0, "MainFormat", "Video", "Fps"}, -1), 12);
    EXPECT_EQ(RPC::readInt(value, {"big"}, -1), -1);
    EXPECT_EQ(RPC::readInt(value, {"huge"}, -1), -1);
    EXPECT_EQ(RPC::readInt(value, {"text"}, -1), -1);
    EXPECT_EQ(RPC::readInt(value, {"list"}, -1), -1);
    EXPECT_EQ(RPC::readInt(value, {"nothing"}, -1), -1);
    EXPECT_EQ(RPC::readUInt(value, {"big"}, 1), 4294967295u);
    EXPECT_EQ(RPC::readUInt(value, {"neg"}, 1), 1u);
    EXPECT_EQ(RPC::readInt64(value, {"big"}, 1), 4294967295);
    EXPECT_EQ(RPC::readInt64(value, {"huge"}, 1), 1);
    EXPECT_DOUBLE_EQ(RPC::readDouble(value, {"Encode", 0, "MainFormat", "Video", "Fps"}, 0), 12.5);
    EXPECT_DOUBLE_EQ(RPC::readDouble(value, {"text"}, 7), 7);
    EXPECT_TRUE(RPC::readBool(value, {"Encode", 0, "MainFormat", "Video", "Enable"}));
    EXPECT_TRUE(RPC::readBool(value, {"text"}, true));
    EXPECT_EQ(RPC::readString(value, {"Encode", 0, "MainFormat", "Video", "Codec"}), "H.264");
    EXPECT_EQ(RPC::readString(value, {"neg"}), "-5");
    EXPECT_EQ(RPC::readString(value, {"list"}, "none"), "none");
    EXPECT_EQ(RPC::readString(Json::Value("top"), {}), "top");
    const std::string key = "text";
    EXPECT_EQ(RPC::readString(value, {key}), "12");
}

TEST(ParseJson, RefusesBrokenAndTooDeepTextWithoutThrowing) {
    Json::Value value(5);
    EXPECT_FALSE(RPC::parseJson(R"({"a":)", value));
    EXPECT_TRUE(value.isNull());
    EXPECT_FALSE(RPC::parseJson(std::string(100000, '['), value));
    EXPECT_TRUE(RPC::parseJson(R"({"a":[1,2]})", value));
    EXPECT_EQ(value["a"].size(), 2u);
}

TEST(SettingsForLog, HidesThePasswordAndShowsTheRest) {
    const std::string shown = RPC::settingsForLog(parsed(R"({"ServerIP":"10.0.0.1","AuthPassword":"s3cr3t!"})"));
    EXPECT_EQ(shown.find("s3cr3t"), std::string::npos) << shown;
    EXPECT_NE(shown.find(R"("AuthPassword" : "***")"), std::string::npos) << shown;
    EXPECT_NE(shown.find("10.0.0.1"), std::string::npos) << shown;
    EXPECT_EQ(RPC::settingsForLog(Json::Value("plain")), "\"plain\"\n");
}
