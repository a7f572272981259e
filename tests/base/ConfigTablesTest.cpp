#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ConfigTables.h"

namespace {

// A manager's names as the managers write them: one read both ways, one read only, one refused, an alias, and
// a context passed through to the functions.
struct Fixture {
    RPC::CConfigTables<int> tables;
    std::vector<std::string> calls;

    Fixture() {
        tables.add(
            "Encode",
            [this](Json::Value& table, int channel) {
                calls.push_back("read Encode " + std::to_string(channel));
                table["Channel"] = channel;
                return true;
            },
            [this](const Json::Value& table, int& result, int channel) {
                calls.push_back("write Encode " + std::to_string(channel));
                result = table["Value"].asInt();
                return channel >= 0;
            });
        tables.add("Base", [this](Json::Value&, int) {
            calls.push_back("read Base");
            return false;
        });
        tables.refuse("VideoColor");
        tables.alias("ALL", "Base");
    }
};

TEST(ConfigTables, EachNameReachesItsOwnFunctionWithTheContext) {
    Fixture f;
    Json::Value table;
    EXPECT_EQ(f.tables.read("Encode", table, 3), std::optional<bool>(true));
    EXPECT_EQ(table["Channel"], 3);
    int result = 0;
    Json::Value written;
    written["Value"] = 9;
    EXPECT_EQ(f.tables.write("Encode", written, result, -1), std::optional<bool>(false)) << "the writer's own false";
    EXPECT_EQ(result, 9);
    EXPECT_EQ(f.tables.read("Base", table, 0), std::optional<bool>(false));
    EXPECT_EQ(f.tables.read("ALL", table, 0), std::optional<bool>(false)) << "answered as Base";
    EXPECT_EQ(f.calls, (std::vector<std::string>{"read Encode 3", "write Encode -1", "read Base", "read Base"}));
}

TEST(ConfigTables, WhatHasNoFunctionIsLeftToTheManager) {
    Fixture f;
    Json::Value table;
    int result = 5;
    for (const char* name : {"Network", "encode", "", "VideoColor"}) {
        EXPECT_EQ(f.tables.read(name, table, 0), std::nullopt) << name;
        EXPECT_EQ(f.tables.write(name, table, result, 0), std::nullopt) << name;
    }
    EXPECT_EQ(f.tables.write("Base", table, result, 0), std::nullopt) << "read only";
    EXPECT_EQ(f.tables.write("ALL", table, result, 0), std::nullopt) << "an alias of a read-only name";
    EXPECT_TRUE(f.calls.empty());
    EXPECT_EQ(result, 5);
    EXPECT_TRUE(table.isNull());

    f.tables.refuse("Encode");
    EXPECT_EQ(f.tables.read("Encode", table, 0), std::nullopt) << "a later entry replaces the first";
}

}  // namespace
