// Motion detection as the configuration manager carries it: the camera's cell-motion rule read into the host's
// 22 x 18 grid and written back, on both cell layouts that cameras use, and the tamper rule's polygon.
#include <algorithm>

#include "FrameworkCamera.h"
#include "onvif/framework/OnvifAnalyticsRules.h"

namespace {

using namespace fwtest;
using namespace RPC::Onvif;

// Channels count from 0, so channel 1 is the camera's second one, whose configuration is
// VideoAnalytics_2.
Json::Value request(int channel, const char* ruleType) {
    Json::Value in(Json::objectValue);
    in["RemoteChannel"] = channel;
    in["RuleType"] = ruleType;
    return in;
}

// One number for each grid row, with bit 0 as the leftmost cell and bit 21 as the rightmost. A
// table without a grid gives an empty vector, which fails a comparison with 18 rows and does not
// throw.
std::vector<uint32_t> rowsOf(const Json::Value& table) {
    std::vector<uint32_t> rows;
    for (const Json::Value& row : table["MotionDetect"]["Region"]["Rows"])
        rows.push_back(row.asUInt());
    return rows;
}

// The search goes on one character after each hit, so overlapping hits count too.
int occurrences(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The text "(none)" keeps a missing item apart from one that is there but empty.
std::string item(const xlsim::AnalyticsItem& rule, const std::string& name) {
    for (const auto& [key, value] : rule.simpleItems)
        if (key == name)
            return value;
    return "(none)";
}

// Each test gets a newly started camera with two channels. The tests change the camera's own state
// through the helpers, call the library, and then look at the camera's rules and the requests it
// received, not only at the library's answer.
class AnalyticsRules : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running against a camera that is not there.
    void SetUp() override { ASSERT_TRUE(camera.started()); }

    // Channel `channel`'s rule of that type ("CellMotionDetector"), as the camera holds it.
    xlsim::AnalyticsItem rule(int channel, const std::string& type) {
        const xlsim::DeviceState state = camera.device().state();
        for (const auto& r : state.media.analytics.at(channel).rules)
            if (r.type.find(type) != std::string::npos)
                return r;
        // An empty item stands for a missing rule; item() then answers "(none)" and the comparison
        // fails with a readable text.
        return {};
    }

    // The change runs inside the device's edit() on the camera's live configuration, whereas
    // rule() works on a copy of the state.
    void editAnalytics(int channel, const std::function<void(xlsim::VideoAnalyticsConfiguration&)>& change) {
        camera.device().edit([&](xlsim::DeviceState& s) { change(s.media.analytics.at(channel)); });
    }

    // Replaces the whole attribute list of the first module's first element, so that module has to
    // be the one with the cell layout. The rule's ActiveCells stay as they were and may no longer
    // fit the new layout.
    void setLayout(int channel, const char* columns, const char* rows) {
        editAnalytics(channel, [&](xlsim::VideoAnalyticsConfiguration& v) {
            v.modules.at(0).elementItems.at(0).content.at(0).attributes = {{"Columns", columns}, {"Rows", rows}};
        });
    }

    // Relies on the cell-motion rule being the channel's first. If it has no ActiveCells item,
    // nothing is changed or added.
    void setActiveCells(int channel, const std::string& cells) {
        editAnalytics(channel, [&](xlsim::VideoAnalyticsConfiguration& v) {
            for (auto& [key, value] : v.rules.at(0).simpleItems)
                if (key == "ActiveCells")
                    value = cells;
        });
    }

    Camera camera{"127.0.0.51", 2};
    // Must stay below the camera: members are initialised in the order of their declaration, and
    // info() needs a finished camera.
    ServerInfo device = camera.info();
};

TEST_F(AnalyticsRules, TheGridGoesBothWaysOnTheChannelsOwnRule) {
    Json::Value in = request(1, "CellMotionDetector");
    Json::Value table = json(R"({"RemoteChannel": 1})");
    ASSERT_TRUE(getRules(device, in, table));
    // The request must name the second channel's configuration; an answer from the first channel
    // could look the same, as both grids start empty.
    EXPECT_TRUE(holds(camera.lastBody("GetRules"), "VideoAnalytics_2"));
    EXPECT_EQ(1, table["RemoteChannel"].asInt());
    EXPECT_EQ("MyMotionDetectorRule", table["MotionDetectRuleName"].asString());
    EXPECT_EQ("MyTamperDetectorRule", table["TamperDetectorRuleName"].asString());
    EXPECT_EQ(std::vector<uint32_t>(18, 0), rowsOf(table));

    // The host writes back the table it has read, with the rule names still in it. RuleType is
    // what selects the rule to be sent.
    Json::Value write = table;
    write["RuleType"] = "CellMotionDetector";
    write["MotionDetect"]["Region"]["Rows"][0] = 1;          // the top left cell
    write["MotionDetect"]["Region"]["Rows"][17] = 1u << 21;  // the bottom right one
    Json::Value reply(Json::objectValue);
    ASSERT_TRUE(modifyRules(device, write, reply));
    EXPECT_EQ("AIDRAAAQ", item(rule(1, "CellMotionDetector"), "ActiveCells"));
    EXPECT_EQ("4", item(rule(1, "CellMotionDetector"), "MinCount"));
    // The first channel keeps its empty map, which shows that the write reached only the channel
    // named in the table.
    EXPECT_EQ("zwA=", item(rule(0, "CellMotionDetector"), "ActiveCells"));
    // The table still carries both rules from the read; only the cell-motion rule goes out.
    EXPECT_EQ(1, occurrences(camera.lastBody("ModifyRules"), "<tan:Rule "));

    // A new table, so that the rows below can only come from the camera and not from the write
    // above.
    Json::Value again(Json::objectValue);
    in = request(1, "CellMotionDetector");
    ASSERT_TRUE(getRules(device, in, again));
    std::vector<uint32_t> expected(18, 0);
    expected[0] = 1;
    expected[17] = 1u << 21;
    EXPECT_EQ(expected, rowsOf(again));
}

// The name in the table is a hint only. When it is empty or fits no rule, the rule is found by its
// type and sent under the name it has on the camera.
TEST_F(AnalyticsRules, ARememberedNameThatNoRuleBearsAddressesTheRuleFound) {
    for (const char* remembered : {"", "SomeoneElsesRule"}) {
        Json::Value write = request(0, "CellMotionDetector");
        write["MotionDetectRuleName"] = remembered;
        // Only row 2 is set, to its two leftmost cells (bits 0 and 1). The write is accepted
        // although the table does not hold all 18 rows.
        write["MotionDetect"]["Region"]["Rows"][2] = 3;
        Json::Value reply(Json::objectValue);
        EXPECT_TRUE(modifyRules(device, write, reply)) << remembered;
        EXPECT_TRUE(holds(camera.lastBody("ModifyRules"), "\"MyMotionDetectorRule\""));
    }
}

TEST_F(AnalyticsRules, TheLargeLayoutIsReadAndWrittenInBlocks) {
    // 60 x 33 are 1980 cells, which take 247.5 bytes and so 248 in the map.
    setLayout(0, "60", "33");
    setActiveCells(0, "gQCKAAAQ");  // only camera cell (32, 59)
    Json::Value in = request(0, "CellMotionDetector"), table(Json::objectValue);
    ASSERT_TRUE(getRules(device, in, table));
    std::vector<uint32_t> expected(18, 0);
    // A host cell stands for two camera rows and three columns, so camera row 32 is host row 32 /
    // 2 = 16 and column 59 is host column 59 / 3 = 19. Host row 17 and columns 20 and 21 would
    // begin at camera row 34 and columns 60 and 63, beyond the edge, and take the last camera row
    // and column instead.
    expected[16] = expected[17] = (1u << 19) | (1u << 20) | (1u << 21);
    EXPECT_EQ(expected, rowsOf(table));

    Json::Value write = request(0, "CellMotionDetector");
    // The write replaces the whole map, so the camera cell that was active in the bottom right
    // corner is cleared by it. The one host cell ends up in the first 8 of the 248 bytes, which
    // leaves the 240 zero bytes.
    write["MotionDetect"]["Region"]["Rows"][0] = 1;
    Json::Value reply(Json::objectValue);
    ASSERT_TRUE(modifyRules(device, write, reply));
    // Camera cells (0, 0) to (1, 2), then 240 zero bytes in two runs.
    EXPECT_EQ("AOD7AAAOgQCRAA==", item(rule(0, "CellMotionDetector"), "ActiveCells"));
}

TEST_F(AnalyticsRules, AThirdLayoutFailsBothWaysAndIsSentNothing) {
    // 20 x 20 cells fill the 50 bytes of the small layout, but are not its cells.
    setLayout(0, "20", "20");
    Json::Value in = request(0, "CellMotionDetector"), table(Json::objectValue);
    EXPECT_FALSE(getRules(device, in, table));
    // A failed read must not leave a grid in the table that the host could take for the camera's.
    EXPECT_FALSE(table.isMember("MotionDetect"));

    Json::Value write = request(0, "CellMotionDetector");
    write["MotionDetect"]["Region"]["Rows"][0] = 1;
    Json::Value reply(Json::objectValue);
    EXPECT_FALSE(modifyRules(device, write, reply));
    // The layout is checked before anything is sent, so the camera's rule is not overwritten with
    // cells in the wrong places.
    EXPECT_EQ(0u, camera.count("ModifyRules"));

    // The tamper rule has no cells and goes to any camera.
    in = request(0, "TamperDetector");
    EXPECT_TRUE(getRules(device, in, table));
}

// Reading and writing differ here: a write with no rule to go to fails and creates nothing, while
// a read of cell motion creates the rule and then returns it.
TEST_F(AnalyticsRules, WithoutARuleOfTheKindNothingIsModifiedAndReadingCreatesTheDefault) {
    editAnalytics(0, [](xlsim::VideoAnalyticsConfiguration& v) {
        std::erase_if(v.rules,
                      [](const xlsim::AnalyticsItem& r) { return r.type.find("CellMotion") != std::string::npos; });
    });
    Json::Value write = request(0, "CellMotionDetector");
    Json::Value reply(Json::objectValue);
    EXPECT_FALSE(modifyRules(device, write, reply));
    // The same holds for a rule type that the camera has no rule for.
    write = request(0, "FaceDetector");
    EXPECT_FALSE(modifyRules(device, write, reply));
    EXPECT_EQ(0u, camera.count("ModifyRules"));
    // Checked before the read below, because the one CreateRules request expected there has to
    // come from the read.
    EXPECT_EQ(0u, camera.count("CreateRules"));

    Json::Value in = request(0, "CellMotionDetector");
    Json::Value table = json(R"({"RemoteChannel": 0})");
    ASSERT_TRUE(getRules(device, in, table));
    EXPECT_EQ(1u, camera.count("CreateRules"));
    const xlsim::AnalyticsItem created = rule(0, "CellMotionDetector");
    // The created rule bears its type as its name, and the table returns that name, so a later
    // write finds the rule.
    EXPECT_EQ("tt:CellMotionDetector", created.name);
    EXPECT_EQ("5", item(created, "MinCount"));
    EXPECT_EQ(std::vector<uint32_t>(18, 0), rowsOf(table));
    EXPECT_EQ("tt:CellMotionDetector", table["MotionDetectRuleName"].asString());
    EXPECT_EQ(0, table["RemoteChannel"].asInt());

    // The table from such a read can be written back as it is, once RuleType is added.
    write = table;
    write["RuleType"] = "CellMotionDetector";
    EXPECT_TRUE(modifyRules(device, write, reply));
}

TEST_F(AnalyticsRules, TheTamperRuleTakesTheHostsPolygon) {
    Json::Value in = request(0, "TamperDetector"), table = json(R"({"RemoteChannel": 0})");
    ASSERT_TRUE(getRules(device, in, table));
    EXPECT_EQ("MyTamperDetectorRule", table["TamperDetectorRuleName"].asString());
    EXPECT_EQ("MyMotionDetectorRule", table["MotionDetectRuleName"].asString());
    // The names of both rules are returned whichever type is asked for, but the grid comes only
    // with the cell-motion type.
    EXPECT_FALSE(table.isMember("MotionDetect"));

    Json::Value write = table;
    write["RuleType"] = "TamperDetector";
    // The points go in as a list of x and y numbers; the camera must end up with one child element
    // for each, in the same order.
    write["Point"] = json(R"([{"x": 10, "y": 20}, {"x": 30, "y": 40}, {"x": 50, "y": 60}])");
    Json::Value reply(Json::objectValue);
    ASSERT_TRUE(modifyRules(device, write, reply));
    const xlsim::AnalyticsItem tamper = rule(0, "TamperDetector");
    ASSERT_EQ(1u, tamper.elementItems.size());
    EXPECT_EQ("Field", tamper.elementItems[0].name);
    // The way down is the rule's only element item, "Field", then its content, then the polygon,
    // whose children are the points.
    const xlsim::XmlTree& polygon = tamper.elementItems[0].content.at(0).children.at(0);
    ASSERT_EQ(3u, polygon.children.size());
    // The last point is compared, so a list that was cut short or reordered would show. The
    // numbers have become attribute texts.
    EXPECT_EQ((std::vector<std::pair<std::string, std::string>>{{"x", "50"}, {"y", "60"}}),
              polygon.children[2].attributes);
    // Writing the tamper rule leaves the cell-motion rule of the same channel alone.
    EXPECT_EQ("zwA=", item(rule(0, "CellMotionDetector"), "ActiveCells"));
}

TEST_F(AnalyticsRules, AProfileWithoutAnalyticsSendsTheServiceNothing) {
    // Every profile loses its analytics token, so neither channel has a configuration that a
    // request could name.
    camera.device().edit([](xlsim::DeviceState& s) {
        for (xlsim::Profile& p : s.media.profiles)
            p.analytics = "";
    });
    Json::Value in = request(0, "CellMotionDetector"), table(Json::objectValue);
    EXPECT_FALSE(getRules(device, in, table));
    EXPECT_FALSE(modifyRules(device, in, table));
    // The counts cannot be negative, so a sum of 0 means that neither request was sent.
    EXPECT_EQ(0u, camera.count("GetRules") + camera.count("GetAnalyticsModules"));
}

}  // namespace
