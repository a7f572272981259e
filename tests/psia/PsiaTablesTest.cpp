// The PSIA client's tables without a device: size names, the per-device cache, the reading of a streaming
// channel document into the host's "Encode" node, and of capabilities documents into "Capability".
#include <gtest/gtest.h>

#include "base/Json.h"
#include "psia/PSIAConfigOprManager.h"
#include "psia/PSIAMsgHandle.h"
#include "psia/PSIAResolution.h"
#include "psia/PsiaBaseInfo.h"

namespace {

using namespace RPC::PSIA;

// A literal that does not parse is reported with its text, and the test then continues with the
// value as it is.
Json::Value json(const char* text) {
    Json::Value value;
    EXPECT_TRUE(RPC::parseJson(text, value)) << text;
    return value;
}

TEST(PsiaResolution, NamesSizesAndFindsNamesInTexts) {
    struct Size {
        int width, height;
        const char* name;
    };
    // Several sizes can share one name (384 x 288 is "CIF" here, and so is 352 x 288), so a name
    // alone does not give the size back. Width and height are not interchangeable: 1920 x 1080 has
    // a name and 1080 x 1920 has none. An unnamed size gives an empty string.
    for (const Size& s :
         {Size{1920, 1080, "1080p"}, Size{720, 576, "D1"}, Size{384, 288, "CIF"}, Size{3744, 1408, "5M"},
          Size{960, 720, "960_720"}, Size{160, 90, "QQNHD"}, Size{1080, 1920, ""}, Size{1000, 1000, ""},
          // Named by the adapters and ONVIF, not here.
          Size{1920, 1072, ""}, Size{320, 176, ""}})
        EXPECT_EQ(WxH2SizeStr(s.width, s.height), s.name) << s.width << "x" << s.height;

    struct Text {
        const char* text;
        const char* name;
    };
    // Names are searched for inside the text, so a longer name has to win over a shorter one it
    // contains: "QQVGA" must not end as "QVGA", nor "HD1" as "D1". A text such as "4CIF" still
    // yields the "CIF" within it. This is not the inverse of the size lookup: "960_720" is found
    // here as "720p".
    for (const Text& t : {Text{"QQVGA", "QQVGA"}, Text{"QVGA", "QVGA"}, Text{"4CIF", "CIF"}, Text{"2_5M", "2_5M"},
                          Text{"HD1", "HD1"}, Text{"1_3M", "1_3M"}, Text{"1920x1080", "1080p"},
                          Text{"1280*720", "720p"}, Text{"720P", "720p"}, Text{"704x576", ""}, Text{"960_720", "720p"}})
        EXPECT_EQ(Str2SizeStr(t.text), t.name) << t.text;
}

TEST(PsiaBaseInfo, OneRecordPerAddressPortAndChannel) {
    // instance() creates the record on first use and returns the same pointer afterwards. find()
    // just looks, so it gives null for a port that nobody has asked instance() for.
    CPsiaBaseInfo* record = CPsiaBaseInfo::instance("192.0.2.1", 80, 0);
    EXPECT_EQ(CPsiaBaseInfo::instance("192.0.2.1", 80, 0), record);
    EXPECT_EQ(CPsiaBaseInfo::find("192.0.2.1", 80, 0), record);
    EXPECT_NE(CPsiaBaseInfo::instance("192.0.2.1", 80, 1), record);
    EXPECT_NE(CPsiaBaseInfo::instance("192.0.2.1", 8080, 0), record) << "another camera behind the same address";
    EXPECT_EQ(CPsiaBaseInfo::find("192.0.2.1", 81, 0), nullptr);

    // The preset text shows that a failed getter leaves the caller's value alone.
    Json::Value out = "untouched";
    EXPECT_FALSE(record->GetStreamingChannelInfo(out));
    EXPECT_FALSE(record->GetCapabilityInfo(out));
    EXPECT_EQ(out, "untouched");
    record->UpdateCapabilityInfo(json(R"([{"VideoFormat": "PAL"}])"));
    ASSERT_TRUE(record->GetCapabilityInfo(out));
    EXPECT_EQ(out[0]["VideoFormat"], "PAL");
    // Storing an empty list amounts to forgetting the capabilities: the getter fails again, as it
    // did before the first update.
    record->UpdateCapabilityInfo(Json::Value(Json::arrayValue));
    EXPECT_FALSE(record->GetCapabilityInfo(out));
}

TEST(PsiaMsgHandle, StatusDocumentsAndLists) {
    EXPECT_TRUE(parseRspStatus(json(R"({"ResponseStatus": {"statusCode": "1", "statusString": "OK"}})"), "op"));
    EXPECT_FALSE(parseRspStatus(json(R"({"ResponseStatus": {"statusCode": "2", "statusString": "Busy"}})"), "op"));
    // Code 1 is not enough by itself; the status text has to be there as well.
    EXPECT_FALSE(parseRspStatus(json(R"({"ResponseStatus": {"statusCode": "1"}})"), "op"));
    EXPECT_FALSE(parseRspStatus(json(R"({"ResponseStatus": "1"})"), "op")) << "a document of the wrong shape";
    EXPECT_FALSE(parseRspStatus(Json::Value(), "op"));

    // A single element arrives from XML as an object and repeated ones as an array. asList hides
    // the difference, so callers can loop in both cases, and a bare text gives no items.
    EXPECT_EQ(asList(json(R"({"id": "101"})")).size(), 1u);
    EXPECT_EQ(asList(json(R"([{"id": "101"}, {"id": "102"}])")).size(), 2u);
    EXPECT_TRUE(asList(Json::Value("101")).empty());

    EXPECT_EQ(textInt(Json::Value("2500")), 2500);
    // The leading digits count and the rest is dropped. A number too large for an int stops at the
    // largest int instead of wrapping, and a missing value reads as 0.
    EXPECT_EQ(textInt(Json::Value("25fps")), 25);
    EXPECT_EQ(textInt(Json::Value("99999999999")), 2147483647);
    EXPECT_EQ(textInt(Json::Value()), 0);

    EXPECT_EQ(resourcePath("/PSIA/Streaming/channels", "101"), "/PSIA/Streaming/channels/101");
    // The id comes from the device and must be a plain token. A blank or a "../" gives an empty
    // path, which keeps such an id from pointing the request at another resource.
    EXPECT_EQ(resourcePath("/PSIA/Streaming/channels", "1 01"), "");
    EXPECT_EQ(resourcePath("/PSIA/Streaming/channels", "../System"), "");
}

TEST(PsiaEncode, ReadsAStreamingChannelInTheHostsUnits) {
    // The switches are passed on in the device's own spelling, so "1" and "true" stay different
    // texts here, while the numeric texts become numbers.
    const Json::Value node = readEncodeFormat(json(R"({"StreamingChannel": {
        "id": "101", "enabled": "true", "Audio": {"enabled": "1"},
        "Video": {"enabled": "true", "videoCodecType": "H.264", "videoResolutionWidth": "1920",
                  "videoResolutionHeight": "1080", "videoQualityControlType": "VBR", "constantBitRate": "4096",
                  "maxFrameRate": "2500", "keyFrameInterval": "2000", "fixedQuality": "80"}}})"));
    EXPECT_EQ(node["AudioEnable"], "1");
    EXPECT_EQ(node["VideoEnable"], "true");
    const Json::Value& v = node["Video"];
    EXPECT_EQ(v["Compression"], "H.264");
    EXPECT_EQ(v["Width"], 1920);
    EXPECT_EQ(v["Height"], 1080);
    EXPECT_EQ(v["ImageSizeStr"], "1080p");
    EXPECT_EQ(v["BitRateControl"], "VBR");
    EXPECT_EQ(v["BitRate"], 4096);
    EXPECT_EQ(v["FPS"], 25u);
    EXPECT_EQ(v["GOP"], 2u);
    // The interval in frames is the frame rate times the seconds between key frames, 25 * 2 = 50.
    // In the bare document below, 50 is too small to be milliseconds and is taken as it stands,
    // which gives 25 * 50 = 1250.
    EXPECT_EQ(v["IFrameInterval"], 50u);
    EXPECT_EQ(v["Quality"], 5u);

    // Missing elements read as 0 and add no member of their own.
    const Json::Value bare = readEncodeFormat(json(R"({"StreamingChannel": {"Video": {"maxFrameRate": "25",
                                                       "keyFrameInterval": "50"}}})"));
    EXPECT_FALSE(bare.isMember("AudioEnable"));
    EXPECT_FALSE(bare["Video"].isMember("Compression"));
    EXPECT_EQ(bare["Video"]["IFrameInterval"], 1250u);
    EXPECT_EQ(bare["Video"]["ImageSizeStr"], "");
    EXPECT_EQ(bare["Video"]["Quality"], 0u);

    struct Conversion {
        unsigned device, fps, gop, quality;
    };
    // Frame rates are divided by 100 from 100 upwards, so 99 stays 99 and 100 becomes 1. Key frame
    // intervals are divided by 1000, dropping the remainder, so 2500 gives 2. For quality, 60, 80
    // and 100 fit value / 20 + 1 = 4, 5 and 6, while numbers such as 50 or 2500 pass through
    // unchanged.
    for (const Conversion& c : {Conversion{25, 25, 25, 25}, Conversion{2500, 25, 2, 2500}, Conversion{100, 1, 100, 6},
                                Conversion{99, 99, 99, 99}, Conversion{1000, 10, 1, 1000}, Conversion{60, 60, 60, 4},
                                Conversion{50, 50, 50, 50}, Conversion{0, 0, 0, 0}}) {
        EXPECT_EQ(fpsFromDevice(c.device), c.fps) << c.device;
        EXPECT_EQ(gopFromDevice(c.device), c.gop) << c.device;
        EXPECT_EQ(qualityFromDevice(c.device), c.quality) << c.device;
    }
}

class PsiaCapability : public ::testing::Test {
protected:
    // The main stream's capability node made from one capabilities document's Video element.
    Json::Value parse(const char* video) {
        // The replies are a list with one document per stream, and the first belongs to the main
        // stream. The table must be an array, because the result is placed under the channel's
        // index.
        Json::Value replies;
        replies[0]["StreamingChannel"]["Video"] = json(video);
        Json::Value table(Json::arrayValue);
        EXPECT_TRUE(manager.parseStreamCapability(table, replies, 0));
        return table[0]["MainFormat"][0]["Video"];
    }
    // An empty ServerInfo is enough, since the tests hand the documents straight to the parser and
    // nothing has to be fetched.
    CPSIAConfigOprManager manager{Quelto::Component::ServerInfo{}};
};

TEST_F(PsiaCapability, FrameRatesScaleWhereverTheyComeFrom) {
    // The options, the "max" attribute and the element's own text all go through the same scaling,
    // so 3000 and 30 both give 30. With none of them present the answer is 25. asUInt() in the
    // later lines leaves the stored number type out of the comparison.
    EXPECT_EQ(parse(R"({"@maxFrameRate": {"opt": "2500, 1500,100"}})")["FPSMax"], 25u);
    EXPECT_EQ(parse(R"({"@maxFrameRate": {"max": "3000"}})")["FPSMax"].asUInt(), 30u);
    EXPECT_EQ(parse(R"({"maxFrameRate": "3000"})")["FPSMax"].asUInt(), 30u);
    EXPECT_EQ(parse(R"({"maxFrameRate": "30"})")["FPSMax"].asUInt(), 30u);
    EXPECT_EQ(parse(R"({})")["FPSMax"].asUInt(), 25u);
}

TEST_F(PsiaCapability, CodecsAreNormalisedInOrder) {
    const Json::Value node = parse(R"({"@videoCodecType": {"opt": "H.264,MJPEG,h264,AAC"}})");
    // "h264" is rewritten to "H.264" and kept although that name is already listed, while "AAC" is
    // dropped as it is no video codec. Duplicates and order are thus preserved.
    EXPECT_EQ(node["CompressionTypes"], json(R"(["H.264", "MJPEG", "H.264"])"));
    EXPECT_EQ(parse(R"({"videoCodecType": "MPEG4"})")["CompressionTypes"], json(R"(["MPEG4"])"));

    Json::Value replies;
    replies[0]["StreamingChannel"]["Video"]["videoCodecType"] = json(R"({"nested": "1"})");
    Json::Value table(Json::arrayValue);
    EXPECT_FALSE(manager.parseStreamCapability(table, replies, 0)) << "a codec element that is not text";
}

TEST_F(PsiaCapability, SizesFromOptionsPairs) {
    // Widths and heights are two separate lists matched by position: the first width with the
    // first height, 1920 with 1080, and so on.
    Json::Value node = parse(R"({"@videoResolutionWidth": {"opt": "1920,1280"},
                                 "@videoResolutionHeight": {"opt": "1080,720"}})");
    EXPECT_EQ(node["ResolutionTypes"], json(R"(["1080p", "720p"])"));
    EXPECT_EQ(node["ResMapping"], json(R"({"1080p": "1920x1080", "720p": "1280x720"})"));

    // A pair without a name adds nothing, not a null.
    node = parse(R"({"@videoResolutionWidth": {"opt": "1000,1920"}, "@videoResolutionHeight": {"opt": "1000,1080"}})");
    EXPECT_EQ(node["ResolutionTypes"], json(R"(["1080p"])"));
}

TEST_F(PsiaCapability, SizesFromOptionTextsAlone) {
    // Here each width option holds a whole size. Names are taken from the texts, "800*450" has
    // none and is left out, and no ResMapping is built.
    const Json::Value node = parse(R"({"@videoResolutionWidth": {"opt": "1280*720,1920*1080,800*450"}})");
    EXPECT_EQ(node["ResolutionTypes"], json(R"(["720p", "1080p"])"));
    EXPECT_FALSE(node.isMember("ResMapping"));
}

TEST_F(PsiaCapability, SizesFromRangesOverTheLadder) {
    const Json::Value node = parse(R"({"@videoResolutionWidth": {"min": "352", "max": "1280"},
                                       "@videoResolutionHeight": {"min": "240", "max": "720"}})");
    // Both bounds are inclusive: 1280 x 720 and 352 x 240 lie exactly on them and are listed.
    // Names repeat where two sizes of the ladder share one, as with "D1", but the mapping is an
    // object and so holds one size per name.
    EXPECT_EQ(node["ResolutionTypes"],
              json(R"(["720p", "XVGA", "960_720", "960H", "SVGA", "SVGA", "960H", "D1", "D1", "VGA", "CIF"])"));
    EXPECT_EQ(node["ResMapping"], json(R"({"720p": "1280x720", "XVGA": "1024x576", "960_720": "960x720",
        "960H": "768x576", "SVGA": "800x480", "D1": "704x480", "VGA": "640x480", "CIF": "352x240"})"));

    // A range that no ladder size falls into is not an error: parsing succeeds and the list is
    // empty.
    EXPECT_EQ(parse(R"({"@videoResolutionWidth": {"min": "50", "max": "100"},
                        "@videoResolutionHeight": {"min": "50", "max": "100"}})")["ResolutionTypes"]
                  .size(),
              0u);
}

TEST_F(PsiaCapability, SizeFromTheElementsThemselves) {
    // Without options or a range, the current size is taken as the one size on offer.
    const Json::Value node = parse(R"({"videoResolutionWidth": "704", "videoResolutionHeight": "576"})");
    EXPECT_EQ(node["ResolutionTypes"], json(R"(["D1"])"));
    EXPECT_EQ(node["ResMapping"]["D1"], "704x576");
}

TEST(PsiaConfig, SplitsOptionLists) {
    Json::Value list;
    // Blanks around an item are trimmed, and an empty item between two commas is kept as "", so
    // the items after it keep their positions. The return value counts the empty one too.
    EXPECT_EQ(CPSIAConfigOprManager::splitOptions(" a , b,,c ", list), 4u);
    EXPECT_EQ(list, json(R"(["a", "b", "", "c"])"));
    EXPECT_EQ(CPSIAConfigOprManager::splitOptions("single", list), 1u);
    // A null text counts as no options.
    EXPECT_EQ(CPSIAConfigOprManager::splitOptions(nullptr, list), 0u);
}

}  // namespace
