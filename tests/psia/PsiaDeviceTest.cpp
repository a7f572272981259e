// The PSIA resource access, PTZ and configuration tables against the simulated device over real sockets: what
// went on the wire and what came back.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "ScriptedCamera.h"
#include "SimPsiaDevice.h"
#include "base/Json.h"
#include "psia/PSIAConfigOprManager.h"
#include "psia/PSIAMsgHandle.h"
#include "psia/PSIAPtz.h"
#include "psia/PSIAStreamSource.h"
#include "psia/PsiaBaseInfo.h"

namespace {

using namespace std::chrono_literals;
using namespace RPC::PSIA;
using Quelto::Component::ServerInfo;
using xlsim::PsiaDeviceOptions;
using xlsim::PsiaStreamingChannel;
using xlsim::SimPsiaDevice;

// A text that does not parse is recorded as a failure and the test goes on with whatever value
// came back, so a typo in a literal shows up here before it shows in the comparisons that use it.
Json::Value json(const char* text) {
    Json::Value value;
    EXPECT_TRUE(RPC::parseJson(text, value)) << text;
    return value;
}

// The handle takes the resource from "urlPath". Whatever other members a test adds become the
// body, so the value returned here asks for a write with no elements.
Json::Value pathOnly(const std::string& path) {
    Json::Value value;
    value["urlPath"] = path;
    return value;
}

// The port comes from the running simulator, so a test can hold several devices at once and still
// address each of them. The default password is the one the simulator accepts; a test passes
// another to provoke a failed login.
ServerInfo serverOf(const SimPsiaDevice& device, const std::string& password = "12345") {
    ServerInfo info;
    info.address = device.address();
    info.port = device.port();
    info.userName = "admin";
    info.password = password;
    return info;
}

// ---- resource access

TEST(PsiaResource, ReadsWithDigestEvenWhenTheReplyComesLateAndInPieces) {
    PsiaDeviceOptions options;
    // The answer is held back and then trickles out in pieces of 7 with a pause between them, so a
    // client that parsed after its first read would see a cut document.
    options.delay = 300ms;
    options.splitEvery = 7;
    options.splitPause = 5ms;
    SimPsiaDevice device(options);
    CPSIAMsgHandle handle(serverOf(device));
    Json::Value reply;
    ASSERT_TRUE(handle.GetPsiaInfo(pathOnly("/PSIA/Streaming/channels"), reply));
    const auto list = asList(reply["StreamingChannelList"]["StreamingChannel"]);
    ASSERT_EQ(list.size(), 2u);
    // Element texts stay strings after the XML is turned into JSON, hence "704" and not 704.
    EXPECT_EQ((*list[1])["Video"]["videoResolutionWidth"], "704");
    // Attributes are kept beside their element, under the element's name with "@" in front. The
    // option and range tables of the capabilities are reached the same way.
    EXPECT_EQ(reply["@StreamingChannelList"]["xmlns"], "urn:psialliance-org");
    const auto reads = device.requests("GET", "/PSIA/Streaming/channels");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_NE(reads[0].header("Authorization").find("Digest "), std::string::npos);

    CPSIAMsgHandle wrong(serverOf(device, "wrong"));
    EXPECT_FALSE(wrong.GetPsiaInfo(pathOnly("/PSIA/System/deviceInfo"), reply));
}

TEST(PsiaResource, WritesTheWholeBodyInNameOrder) {
    xlsim::ScriptedCamera camera;
    // The reply must be a status document, because a write is judged by the statusCode and
    // statusString inside it as well as by the HTTP exchange.
    camera.on("/PSIA/Custom/long",
              xlsim::ScriptedReply::text("<ResponseStatus><statusCode>1</statusCode><statusString>OK</statusString>"
                                         "</ResponseStatus>"));
    ServerInfo info;
    info.address = camera.address();
    info.port = camera.port();
    CPSIAMsgHandle handle(info);

    Json::Value request = pathOnly("/PSIA/Custom/long");
    // The members are added out of order on purpose. A Json::Value object iterates its members by
    // name, so the body has to come out as alpha, text, zeta.
    request["Data"]["zeta"] = "last";
    request["Data"]["alpha"] = 1;
    // The length takes the body well past a small fixed buffer, and the three markup characters at
    // the end must arrive as "&lt;&amp;&gt;". Content-Length therefore has to count the escaped
    // text, which is longer than the value given here.
    request["Data"]["text"] = std::string(20000, 'x') + "<&>";
    Json::Value reply;
    ASSERT_TRUE(handle.SetPsiaInfo(request, reply));
    EXPECT_TRUE(parseRspStatus(reply, "write"));
    ASSERT_EQ(camera.requests().size(), 1u);
    const xlsim::ScriptedRequest put = camera.requests()[0];
    EXPECT_EQ(put.method, "PUT");
    EXPECT_EQ(put.header("Content-Type"), "application/xml; charset=utf-8");
    EXPECT_EQ(put.header("Content-Length"), std::to_string(put.body.size()));
    EXPECT_NE(put.body.find("</Data>"), std::string::npos) << "a long document leaves whole";
    EXPECT_NE(put.body.find("&lt;&amp;&gt;</text>"), std::string::npos);
    EXPECT_LT(put.body.find("<alpha>1</alpha>"), put.body.find("<text>"));
    EXPECT_LT(put.body.find("<text>"), put.body.find("<zeta>last</zeta>"));

    // A request with nothing but its path sends the declaration alone; DELETE carries its body too.
    camera.clearRequests();
    ASSERT_TRUE(handle.SetPsiaInfo(pathOnly("/PSIA/Custom/long"), reply));
    Json::Value removal = pathOnly("/PSIA/Custom/long");
    removal["PTZPreset"]["id"] = 3;
    ASSERT_TRUE(handle.DeletePsiaInfo(removal, reply));
    const auto requests = camera.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The search starts at the second character, so finding nothing means that no other tag
    // follows the opening "<" of the XML declaration.
    EXPECT_EQ(requests[0].body.find('<', 1), std::string::npos) << requests[0].body;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(requests[0].body.rfind("<?xml version=\"1.0\"", 0), 0u) << requests[0].body;
    EXPECT_EQ(requests[1].method, "DELETE");
    EXPECT_LT(requests[1].body.find("<PTZPreset>"), requests[1].body.find("<id>3</id>")) << requests[1].body;
}

TEST(PsiaResource, EmptyBodiesAndRefusals) {
    xlsim::ScriptedCamera camera;
    camera.on("/empty", xlsim::ScriptedReply::text(""));
    camera.on("/broken", xlsim::ScriptedReply::text("<a><b></a>"));
    camera.on("/refused", xlsim::ScriptedReply::text("", 403));
    ServerInfo info;
    info.address = camera.address();
    info.port = camera.port();
    CPSIAMsgHandle handle(info);
    // The reply is filled beforehand to tell "left alone" from "cleared": an empty body with a
    // good HTTP status counts as success and must not touch the caller's value.
    Json::Value reply = json(R"({"kept": "1"})");
    EXPECT_TRUE(handle.GetPsiaInfo(pathOnly("/empty"), reply));
    EXPECT_EQ(reply, json(R"({"kept": "1"})"));
    EXPECT_FALSE(handle.GetPsiaInfo(pathOnly("/broken"), reply));
    // An HTTP 403 fails reads and writes alike, with no status document to look at.
    EXPECT_FALSE(handle.GetPsiaInfo(pathOnly("/refused"), reply));
    EXPECT_FALSE(handle.SetPsiaInfo(pathOnly("/refused"), reply));
    EXPECT_FALSE(handle.GetPsiaInfo(pathOnly("/with space"), reply)) << "no request target with a blank";
}

// ---- the stream's URL

TEST(PsiaStreamUri, ComesFromTheEntryOfTheChannelAndStreamType) {
    PsiaDeviceOptions options;
    // Going by position, a channel owns two neighbouring entries, so the entry is 2 * channel +
    // stream type: channel 1 with type 1 gives entry 3, which is "202". Channel 2 with type 0
    // reaches "../../x", and type 1 would need a sixth entry that the list does not have.
    options.channels = {{.id = "101", .rtspPort = 8554},
                        {.id = "102", .rtspPort = std::nullopt, .rtpTransportType = "RTP/UDP"},
                        {.id = "201", .videoCodecType = "MJPEG"},
                        {.id = "202"},
                        {.id = "../../x"}};
    SimPsiaDevice device(options);
    const std::string at = "rtsp://" + device.address() + ":";
    // A new manager is made for each call, so one lookup cannot lean on what an earlier one kept.
    auto uri = [&](int channel, int type) {
        return RPC::makeClosed<CPSIAStreamSourceManager>(0, channel, serverOf(device), type)->getStreamUri();
    };

    auto main = uri(0, 0);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->url, at + "8554/PSIA/Streaming/channels/101?videoCodecType=H.264");
    EXPECT_EQ(main->transport, 0);
    EXPECT_EQ(main->keepAlive, 0);
    auto sub = uri(0, 1);
    ASSERT_TRUE(sub);
    // The entry has no RTSP port of its own, so 554 is used. Its "RTP/UDP" transport is what turns
    // the transport value from 0 into 1.
    EXPECT_EQ(sub->url, at + "554/PSIA/Streaming/channels/102?videoCodecType=H.264");
    EXPECT_EQ(sub->transport, 1);
    ASSERT_TRUE(uri(1, 0));
    EXPECT_EQ(uri(1, 0)->url, at + "554/PSIA/Streaming/channels/201?videoCodecType=MJPEG");
    EXPECT_EQ(uri(1, 1)->url, at + "554/PSIA/Streaming/channels/202?videoCodecType=H.264");
    EXPECT_FALSE(uri(2, 0)) << "an identifier that is no plain token";
    EXPECT_FALSE(uri(2, 1));
    EXPECT_FALSE(uri(-1, 0));

    // With this model string and a single entry "1", the URL is expected without the
    // videoCodecType query that the URLs above carry.
    options.model = "DS-2CD754FWD-EI";
    options.channels = {{.id = "1"}};
    SimPsiaDevice single(options);
    const auto plain = RPC::makeClosed<CPSIAStreamSourceManager>(0, 0, serverOf(single), 0)->getStreamUri();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->url, "rtsp://" + single.address() + ":554/PSIA/Streaming/channels/1");
    // Stream type 1 would be the second entry of a one-entry list, so there is no URI; the main
    // stream's entry is not used in its place.
    EXPECT_FALSE(RPC::makeClosed<CPSIAStreamSourceManager>(0, 0, serverOf(single), 1)->getStreamUri());
}

// ---- PTZ

struct PsiaPtzDevice : ::testing::Test {
    // The device must be declared before ptz: members are initialised in declaration order, and
    // ptz takes its address and port from the device. Destruction runs the other way, so the
    // client goes before the device it talks to.
    SimPsiaDevice device;
    CPSIAIPtz ptz{0, serverOf(device)};

    // Gives an empty string when nothing was written to the path, because back() on an empty list
    // is undefined.
    std::string lastBody(const std::string& path) {
        const auto puts = device.requests("PUT", path);
        return puts.empty() ? std::string() : puts.back().body;
    }
};

TEST_F(PsiaPtzDevice, MovesAreScaledAsTheDeviceCounts) {
    ASSERT_EQ(ptz.ptzChannelId(), "1");
    const std::string base = "/PSIA/PTZ/channels/1";

    // Speeds are fractions from -1 to 1 and go out as whole percent: 0.5 becomes 50 and -0.25
    // becomes -25. Stopping is seen by the device as the same kind of move with three zeros.
    ASSERT_TRUE(ptz.moveContinuously({0.5f, -0.25f, 0}, 0));
    EXPECT_EQ(device.ptz().continuous,
              (std::map<std::string, std::string>{{"pan", "50"}, {"tilt", "-25"}, {"zoom", "0"}}));
    ASSERT_TRUE(ptz.stopMove());
    EXPECT_EQ(device.ptz().continuous,
              (std::map<std::string, std::string>{{"pan", "0"}, {"tilt", "0"}, {"zoom", "0"}}));

    // The pan goes to the azimuth and the tilt to the elevation, the way getStatus reads them.
    ASSERT_TRUE(ptz.moveAbsolutely({-0.5f, 0.5f, 0.1f}));
    EXPECT_EQ(device.ptz().azimuth, 90);
    EXPECT_EQ(device.ptz().elevation, 45);
    EXPECT_EQ(device.ptz().absoluteZoom, 10);
    Json::Value status;
    ASSERT_TRUE(ptz.getStatus(status));
    ASSERT_EQ(status["Postion"].size(), 3u);
    EXPECT_FLOAT_EQ(status["Postion"][0].asFloat(), -0.5f);
    EXPECT_FLOAT_EQ(status["Postion"][1].asFloat(), 0.5f);
    EXPECT_FLOAT_EQ(status["Postion"][2].asFloat(), 0.1f);

    // Pan 0 is the middle of the circle, azimuth 180, whereas the home position is azimuth 0.
    // Moving here first makes the change by gotoHomePosition visible.
    ASSERT_TRUE(ptz.moveAbsolutely({0, 0, 0}));
    EXPECT_EQ(device.ptz().azimuth, 180);
    ASSERT_TRUE(ptz.gotoHomePosition());
    EXPECT_EQ(device.ptz().azimuth, 0);
    const std::string home = lastBody(base + "/absolute");
    // The elements must follow each other as absoluteZoom, azimuth, elevation, which is the name
    // order that request bodies are written in.
    EXPECT_LT(home.find("<absoluteZoom>0</absoluteZoom>"), home.find("<azimuth>0</azimuth>")) << home;
    EXPECT_LT(home.find("<azimuth>0</azimuth>"), home.find("<elevation>0</elevation>")) << home;

    // Relative and digital moves span the main stream's picture, 1920 x 1080.
    ASSERT_TRUE(ptz.moveRelatively({0, 0, 0.3f}));
    EXPECT_EQ(device.ptz().relative,
              (std::map<std::string, std::string>{{"positionX", "960"}, {"positionY", "540"}, {"relativeZoom", "30"}}));
    ASSERT_TRUE(ptz.moveDirectly({1, 1, 1}));
    EXPECT_EQ(device.ptz().digital, (std::map<std::string, std::string>{
                                        {"positionX", "1920"}, {"positionY", "1080"}, {"digitalZoomLevel", "100"}}));
    // The same 1, 1 as above lands at half the distance because the third component scales the
    // position: 1 * 0.5 * 1920 = 960. The level fits (0.5 + 1) / 2 * 100 = 75, so a third
    // component of 1 gives the full 100.
    ASSERT_TRUE(ptz.moveDirectly({1, 1, 0.5f}));
    EXPECT_EQ(device.ptz().digital, (std::map<std::string, std::string>{
                                        {"positionX", "960"}, {"positionY", "540"}, {"digitalZoomLevel", "75"}}));
}

TEST_F(PsiaPtzDevice, PresetsAreSetListedCalledAndRemoved) {
    // The caller's name is not sent. The preset is named after the device address and the number,
    // so a null name, as in the next setPreset call, is accepted too.
    ASSERT_TRUE(ptz.setPreset(3, "ignored"));
    EXPECT_EQ(device.ptz().lastPreset,
              (std::map<std::string, std::string>{{"id", "3"}, {"presetName", device.address() + ":3"}}));
    ASSERT_TRUE(ptz.setPreset(4, nullptr));
    Json::Value presets;
    ASSERT_TRUE(ptz.getPresets(presets));
    EXPECT_EQ(presets["PtzPreset"], json(("[{\"id\": \"3\", \"Name\": \"" + device.address() +
                                          ":3\"}, {\"id\": \"4\", \"Name\": \"" + device.address() + ":4\"}]")
                                             .c_str()));
    EXPECT_TRUE(ptz.gotoPreset(3));
    // In the path the preset is called "PSIA-3" although the body that created it carried the
    // plain id 3. Going to a preset needs no elements, so the body ends after the declaration.
    EXPECT_EQ(lastBody("/PSIA/PTZ/channels/1/presets/PSIA-3/goto").find("<", 1), std::string::npos);
    EXPECT_TRUE(ptz.removePreset(3));
    EXPECT_FALSE(ptz.gotoPreset(3)) << "the device refuses a preset it no longer has";
    EXPECT_FALSE(ptz.removePreset(3));
    ASSERT_TRUE(ptz.getPresets(presets));
    EXPECT_EQ(presets["PtzPreset"].size(), 1u) << "a list of one preset is an object on the wire";
    EXPECT_TRUE(ptz.removePreset(4));
    // With no presets left the call fails; it does not succeed with an empty list.
    EXPECT_FALSE(ptz.getPresets(presets));
    EXPECT_TRUE(ptz.setHomePosition());
    EXPECT_EQ(device.ptz().homeSets, 1);

    // The status stays set for the writes that follow. The exchange itself still completes, so the
    // refusal has to be read from the reply document.
    device.setWriteStatus(4, "Invalid Operation");
    EXPECT_FALSE(ptz.moveContinuously({0.1f, 0, 0}, 0)) << "a refusal in the status document";

    // A vector that is no number moves nothing.
    device.clearRequests();
    // The bad component sits in a different place in each call, pan, tilt, zoom and then all
    // three, so checking just one of them would not be enough. The device would still refuse
    // writes here, so the empty request log is what shows that the vectors were stopped before
    // sending.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_FALSE(ptz.moveContinuously({nan, 0, 0}, 0));
    EXPECT_FALSE(ptz.moveAbsolutely({0, inf, 0}));
    EXPECT_FALSE(ptz.moveRelatively({0, 0, -inf}));
    EXPECT_FALSE(ptz.moveDirectly({nan, nan, nan}));
    EXPECT_TRUE(device.requests().empty());
}

TEST(PsiaPtz, FindsThePtzChannelOfTheSubStreamAndRefusesWithoutOne) {
    PsiaDeviceOptions options;
    // Each pair is a PTZ channel and the video input it belongs to. "555" matches no stream of
    // channel 0 and "102" is its sub stream, so the search has to pass over "7" and settle on "9".
    options.ptzChannels = {{"7", "555"}, {"9", "102"}};
    SimPsiaDevice device(options);
    CPSIAIPtz sub(0, serverOf(device));
    EXPECT_EQ(sub.ptzChannelId(), "9");
    EXPECT_TRUE(sub.moveContinuously({0.1f, 0, 0}, 0));

    // Channel 1 would need streams that the default device, with its two entries, does not have,
    // so no PTZ channel can match.
    CPSIAIPtz none(1, serverOf(device));
    EXPECT_TRUE(none.ptzChannelId().empty());
    // The log is cleared after the failed lookup, so the check at the end shows that the calls
    // below neither send a command nor look for the channel again.
    device.clearRequests();
    Json::Value status;
    EXPECT_FALSE(none.moveContinuously({0.1f, 0, 0}, 0));
    EXPECT_FALSE(none.getStatus(status));
    EXPECT_FALSE(none.moveRelatively({0, 0, 0}));
    EXPECT_FALSE(none.removePreset(1));
    EXPECT_TRUE(device.requests().empty());
}

// ---- configuration

struct PsiaConfigDevice : ::testing::Test {
    // The default argument lets the test framework construct the fixture without arguments. As in
    // the PTZ fixture, the device has to be declared before the client that takes its address.
    explicit PsiaConfigDevice(PsiaDeviceOptions options = {}) : device(std::move(options)) {}

    // Besides returning the table, this leaves the channel's documents stored for config, and a
    // later write builds on them. The returned table keeps RemoteChannel, so it can be passed to
    // write() as it is.
    Json::Value readEncode(unsigned channel = 0) {
        Json::Value table;
        table["RemoteChannel"] = channel;
        EXPECT_TRUE(config.getConfig("Encode", table));
        return table;
    }
    // Capability takes a list of channel entries, unlike Encode, which takes one object. Tests
    // often drop the result because the call is needed for what it stores: without it a write is
    // refused.
    Json::Value readCapability(unsigned channel = 0) {
        Json::Value table;
        table[0]["RemoteChannel"] = channel;
        EXPECT_TRUE(config.getConfig("Capability", table));
        return table;
    }
    // The result is set to 7 beforehand, and the check shows that setConfig leaves this argument
    // alone whether it succeeds or fails.
    bool write(const Json::Value& table) {
        int result = 7;
        const bool ok = config.setConfig("Encode", table, result, 0);
        EXPECT_EQ(result, 7);
        return ok;
    }

    SimPsiaDevice device;
    CPSIAConfigOprManager config{serverOf(device)};
};

TEST_F(PsiaConfigDevice, ReadsEncodeCapabilityAndBase) {
    const Json::Value encode = readEncode();
    const Json::Value& main = encode["Encode"][0]["MainFormat"][0];
    EXPECT_EQ(main["VideoEnable"], "true");
    EXPECT_EQ(main["AudioEnable"], "false");
    EXPECT_EQ(main["Video"]["ImageSizeStr"], "1080p");
    // Numbers compare together with their JSON type, so the u suffix matters: 25u asks for an
    // unsigned member, and a signed 25 would not be equal.
    EXPECT_EQ(main["Video"]["FPS"], 25u);
    EXPECT_EQ(main["Video"]["GOP"], 2u);
    EXPECT_EQ(main["Video"]["Quality"], 4u);
    const Json::Value& extra = encode["Encode"][0]["ExtraFormat"][0];
    EXPECT_EQ(extra["Video"]["ImageSizeStr"], "D1");
    EXPECT_EQ(extra["Video"]["FPS"], 12u);
    EXPECT_EQ(extra["Video"]["BitRate"], 512);

    const Json::Value capability = readCapability();
    EXPECT_EQ(capability[0]["VideoFormat"], "PAL");
    const Json::Value& caps = capability[0]["MainFormat"][0]["Video"];
    EXPECT_EQ(caps["FPSMax"], 25u);
    EXPECT_EQ(caps["CompressionTypes"], json(R"(["H.264", "MJPEG"])"));
    EXPECT_EQ(caps["ResolutionTypes"], json(R"(["1080p", "720p", "D1"])"));
    EXPECT_EQ(caps["ResMapping"]["D1"], "704x576");

    Json::Value base;
    ASSERT_TRUE(config.getConfig("Base", base));
    EXPECT_EQ(base["Manufacturer"], "Simulated PSIA camera");
    EXPECT_EQ(base["ProductClass"], "Simulated PSIA camera");
    EXPECT_EQ(base["ModelName"], "PSIA-SIM-1");
    EXPECT_EQ(base["SerialNumber"], "SIM0001");
    EXPECT_EQ(base["SoftwareVersion"], "V1.0.0");
    Json::Value all;
    ASSERT_TRUE(config.getConfig("ALL", all));
    EXPECT_EQ(all, base) << "ALL answers Base alone";

    // These names are known but not served: the call fails and still adds a member of that name to
    // the caller's table. A host therefore has to go by the return value, not by the presence of
    // the member.
    for (const char* name : {"VideoWidget", "VideoColor", "MotionDetect", "Network"}) {
        Json::Value table;
        EXPECT_FALSE(config.getConfig(name, table)) << name;
        EXPECT_TRUE(table.isMember(name)) << name;
    }
    Json::Value table;
    EXPECT_FALSE(config.getConfig("ChannelTitle", table));
    // A null name is refused like an unknown one.
    EXPECT_FALSE(config.getConfig(nullptr, table));
    int result = 7;
    EXPECT_FALSE(config.setConfig("VideoWidget", table, result, 0));
    EXPECT_EQ(result, 7);
}

TEST_F(PsiaConfigDevice, RefusesTablesOfTheWrongShapeWithoutAskingTheDevice) {
    device.clearRequests();
    Json::Value encode;
    EXPECT_FALSE(config.getConfig("Encode", encode)) << "no RemoteChannel";
    // The channel has to be a non-negative number. The text "0" is not converted, and neither a
    // missing channel nor -1 falls back to channel 0.
    encode["RemoteChannel"] = "0";
    EXPECT_FALSE(config.getConfig("Encode", encode));
    encode["RemoteChannel"] = -1;
    int result = 0;
    EXPECT_FALSE(config.setConfig("Encode", encode, result, 0));
    Json::Value wrong = json(R"({"RemoteChannel": 0})");
    EXPECT_FALSE(config.getConfig("Capability", wrong)) << "Capability is a list of channel entries";
    for (const char* named : {R"([{"RemoteChannel": "1"}])", R"([{"RemoteChannel": -1}])"}) {
        Json::Value capability = json(named);
        EXPECT_FALSE(config.getConfig("Capability", capability)) << named << " is not read as channel 0";
        EXPECT_EQ(capability, json(named));
    }
    Json::Value text = "text";
    EXPECT_FALSE(config.getConfig("Base", text));
    // This check closes the group of calls that must be refused from the table's shape alone. It
    // stands before the next case, which names a valid channel and is checked just for its result
    // and for the caller's value being left as it was.
    EXPECT_TRUE(device.requests().empty());

    Json::Value shaped = json(R"({"RemoteChannel": 0, "Encode": "not a list"})");
    EXPECT_FALSE(config.getConfig("Encode", shaped));
    EXPECT_EQ(shaped["Encode"], "not a list");
}

TEST_F(PsiaConfigDevice, ChannelsReadTwoEntriesEach) {
    std::vector<PsiaStreamingChannel> channels = {{.id = "101"},
                                                  {.id = "102", .width = 704, .height = 576},
                                                  {.id = "201", .width = 1280, .height = 720},
                                                  {.id = "202", .width = 352, .height = 288}};
    // Channel 1 takes the third and fourth entries as main and extra stream, so 1280 x 720 has to
    // appear as "720p" and 352 x 288 as "CIF".
    device.setChannels(channels);
    const Json::Value encode = readEncode(1);
    EXPECT_EQ(encode["Encode"][0]["MainFormat"][0]["Video"]["ImageSizeStr"], "720p");
    EXPECT_EQ(encode["Encode"][0]["ExtraFormat"][0]["Video"]["ImageSizeStr"], "CIF");

    device.setChannels({{.id = "101"}});
    // With a single entry there is no extra stream. The call still succeeds on the main stream
    // alone and must leave the caller's ExtraFormat untouched.
    Json::Value single = json(R"({"RemoteChannel": 0, "Encode": [{"ExtraFormat": ["as passed"]}]})");
    ASSERT_TRUE(config.getConfig("Encode", single));
    EXPECT_EQ(single["Encode"][0]["ExtraFormat"][0], "as passed");
    // Channel 3 would start at entry 6, past the end of the list.
    Json::Value missing = json(R"({"RemoteChannel": 3})");
    EXPECT_FALSE(config.getConfig("Encode", missing));
}

TEST_F(PsiaConfigDevice, WritingBackWhatWasReadChangesNothing) {
    std::vector<PsiaStreamingChannel> channels = device.channels();
    // Converting blindly would send 12 * 100 = 1200 and lose half a frame, so a value that still
    // equals what was read must keep the stored number.
    channels[0].maxFrameRate = 1250;  // 12.5 frames a second reads as 12
    // With these two reset, the device's document lacks both elements. They read as 0, and writing
    // that 0 back must not create them.
    channels[1].fixedQuality.reset();
    channels[1].constantBitRate.reset();
    // 720 x 576 and 704 x 576 share the name "D1", so turning the unchanged name back into a size
    // would narrow the stored picture by 16 pixels.
    channels[1].width = 720;  // "D1", which the capabilities map to 704 x 576
    device.setChannels(channels);
    Json::Value encode = readEncode();
    readCapability();
    ASSERT_TRUE(write(encode));
    EXPECT_EQ(device.channels(), channels);
    EXPECT_TRUE(device.unknownElements().empty());
    const auto puts = device.requests("PUT", "/PSIA/Streaming/channels/102");
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].body.find("fixedQuality"), std::string::npos) << "no element that the device lacks";
    EXPECT_NE(puts[0].body.find("<videoScanType>progressive</videoScanType>"), std::string::npos);
    EXPECT_NE(puts[0].body.find("xmlns=\"urn:psialliance-org\""), std::string::npos);
}

TEST_F(PsiaConfigDevice, WritesTheHostsChangesInTheDevicesUnits) {
    Json::Value encode = readEncode();
    readCapability();
    Json::Value& main = encode["Encode"][0]["MainFormat"][0];
    // The stored values are in hundredths of a frame, milliseconds and percent, so the same units
    // go back: 15 becomes 1500, 4 becomes 4000 and quality step 5 becomes 80. The bit rate is
    // passed on unscaled.
    main["Video"]["FPS"] = 15;
    main["Video"]["GOP"] = 4;
    main["Video"]["Quality"] = 5;
    main["Video"]["BitRate"] = 2048;
    // The name is turned into 1280 x 720 through the size mapping read with Capability.
    main["Video"]["ImageSizeStr"] = "720p";
    main["Video"]["Width"] = 1;  // the name decides
    main["AudioEnable"] = true;
    Json::Value& extra = encode["Encode"][0]["ExtraFormat"][0];
    extra["Video"]["ImageSizeStr"] = "QQVGA";  // not offered: the stored size stays
    extra["Video"]["Compression"] = "MJPEG";
    ASSERT_TRUE(write(encode));
    const auto channels = device.channels();
    EXPECT_EQ(channels[0].maxFrameRate, 1500);
    EXPECT_EQ(channels[0].keyFrameInterval, 4000);
    EXPECT_EQ(channels[0].fixedQuality, 80);
    EXPECT_EQ(channels[0].constantBitRate, 2048);
    EXPECT_EQ(channels[0].width, 1280);
    EXPECT_EQ(channels[0].height, 720);
    EXPECT_EQ(channels[0].audioEnabled, "true");
    EXPECT_EQ(channels[1].width, 704);
    EXPECT_EQ(channels[1].videoCodecType, "MJPEG");

    // A second, partial write starts from what the device took.
    Json::Value partial;
    partial["RemoteChannel"] = 0;
    partial["Encode"][0]["MainFormat"][0]["Video"]["BitRate"] = 1024;
    ASSERT_TRUE(write(partial));
    EXPECT_EQ(device.channels()[0].maxFrameRate, 1500);
    EXPECT_EQ(device.channels()[0].width, 1280);
    EXPECT_EQ(device.channels()[0].constantBitRate, 1024);
}

TEST_F(PsiaConfigDevice, ScalesByWhatTheDeviceStored) {
    std::vector<PsiaStreamingChannel> channels = device.channels();
    // Small stored numbers mean that the device counts in plain units, so 15 and 4 are written as
    // they are. Had the scale been fixed, this device would have been sent 1500 and 4000.
    channels[0].maxFrameRate = 25;
    channels[0].keyFrameInterval = 50;
    channels[0].fixedQuality = 3;  // the device counts 1 to 6
    // 100 is the smallest frame rate read as hundredths, so the host sees 1 and its 15 goes out as
    // 1500, although the main stream of the same device uses plain units. The scale is settled per
    // stream.
    channels[1].maxFrameRate = 100;
    channels[1].enabled = "1";
    channels[1].videoEnabled = "1";
    device.setChannels(channels);
    Json::Value encode = readEncode();
    readCapability();
    Json::Value& main = encode["Encode"][0]["MainFormat"][0]["Video"];
    main["FPS"] = 15;
    main["GOP"] = 4;
    main["Quality"] = 5;
    Json::Value& extra = encode["Encode"][0]["ExtraFormat"][0];
    extra["Video"]["FPS"] = 15;
    // The host's "0" is first understood as off and then written in the device's spelling. The
    // main stream says "true" for enabled, so "false" is sent even though this stream stored "1".
    extra["VideoEnable"] = "0";
    ASSERT_TRUE(write(encode));
    EXPECT_EQ(device.channels()[0].maxFrameRate, 15);
    EXPECT_EQ(device.channels()[0].keyFrameInterval, 4);
    EXPECT_EQ(device.channels()[0].fixedQuality, 5);
    EXPECT_EQ(device.channels()[1].maxFrameRate, 1500) << "a stored 100 is 1 frame a second";
    EXPECT_EQ(device.channels()[1].videoEnabled, "false") << "the main stream's enabled sets the style";

    channels = device.channels();
    for (auto& c : channels)
        c.enabled = "1";
    device.setChannels(channels);
    // The channels were changed behind the client's back, so they must be read again before the
    // write; the spelling is taken from the stored document.
    encode = readEncode();
    encode["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = true;
    ASSERT_TRUE(write(encode));
    EXPECT_EQ(device.channels()[1].videoEnabled, "1");
    EXPECT_EQ(device.channels()[0].enabled, "1");
}

TEST_F(PsiaConfigDevice, WritesNeedEncodeAndCapabilityReadFirst) {
    Json::Value table = json(R"({"RemoteChannel": 0})");
    device.clearRequests();
    EXPECT_FALSE(write(table)) << "nothing read";
    readEncode();
    // The log is cleared after the read, so the empty log below shows that a missing Capability is
    // noticed before the device is contacted.
    device.clearRequests();
    EXPECT_FALSE(write(table)) << "Capability not read";
    EXPECT_TRUE(device.requests().empty());

    readCapability();
    device.setWriteStatus(4, "Invalid Operation");
    // This write does reach the device, which refuses it. It accounts for the one PUT counted
    // further down.
    EXPECT_FALSE(write(readEncode()));
    device.setWriteStatus(1, "OK");
    Json::Value bad = readEncode();
    // A frame rate that is not a number fails the whole write. The count stays at the 1 left by
    // the refusal above, so this attempt added no PUT.
    bad["Encode"][0]["MainFormat"][0]["Video"]["FPS"] = "fast";
    EXPECT_FALSE(write(bad));
    EXPECT_EQ(device.requests("PUT", "/PSIA/Streaming/channels/101").size(), 1u) << "a refused value sends nothing";

    // A table whose parts are of another kind is refused whole, before anything is sent.
    device.clearRequests();
    // The wrong kind sits one level deeper each time: Encode itself, its entry, the ExtraFormat
    // list and the Video node. Validation has to go all the way down before the first stream is
    // written.
    for (const char* shaped : {R"({"RemoteChannel": 0, "Encode": "x"})", R"({"RemoteChannel": 0, "Encode": ["x"]})",
                               R"({"RemoteChannel": 0, "Encode": [{"ExtraFormat": {"Video": {}}}]})",
                               R"({"RemoteChannel": 0, "Encode": [{"ExtraFormat": [{"Video": "x"}]}]})"})
        EXPECT_FALSE(write(json(shaped))) << shaped;
    // Reads are tolerated here; what must not appear is a PUT, since that would leave the device
    // half changed.
    for (const auto& request : device.requests())
        EXPECT_NE(request.method, "PUT") << request.path();
}

TEST(PsiaConfig, CamerasBehindOneAddressKeepTheirOwnSettings) {
    SimPsiaDevice first;
    PsiaDeviceOptions options;
    // The second camera differs in its ids and in its frame rate unit, so a mix-up would show both
    // in the path written to and in the stored number.
    options.channels[0].id = "1";
    options.channels[1].id = "2";
    options.channels[0].maxFrameRate = 30;
    SimPsiaDevice second(options);
    CPSIAConfigOprManager one(serverOf(first));
    CPSIAConfigOprManager two(serverOf(second));
    Json::Value table = json(R"({"RemoteChannel": 0})");
    Json::Value capability = json(R"([{"RemoteChannel": 0}])");
    ASSERT_TRUE(one.getConfig("Encode", table));
    ASSERT_TRUE(one.getConfig("Capability", capability));
    Json::Value other = json(R"({"RemoteChannel": 0})");
    ASSERT_TRUE(two.getConfig("Encode", other));
    // The table is rebuilt so that the first camera's answer is not handed in with the request to
    // the second.
    capability = json(R"([{"RemoteChannel": 0}])");
    ASSERT_TRUE(two.getConfig("Capability", capability));
    int result = 0;
    // The first camera is written after the second was read. If the two shared one record, this
    // write would use the second camera's document, with the id "1" and the frame rate 30.
    ASSERT_TRUE(one.setConfig("Encode", table, result, 0));
    EXPECT_EQ(second.requests("PUT", "/PSIA/Streaming/channels/1").size(), 0u);
    EXPECT_EQ(first.channels()[0].maxFrameRate, 2500);
    ASSERT_TRUE(two.setConfig("Encode", other, result, 0));
    EXPECT_EQ(second.channels()[0].maxFrameRate, 30);
}

}  // namespace
