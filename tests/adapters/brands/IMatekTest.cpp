// IMatek: the model family that the configuration manager probes for, the stream path of each family through
// the class IDs, and motion pushed to port 8181 (the alarms and the configuration are built and tested
// directly, since no factory offers them).
#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <thread>
#include <vector>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "adapters/brands/imatek/IMatek.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "base/Network.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IStreamSource.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Stream::IStreamSource;
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;
using Strings = std::vector<std::string>;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

const std::string k5000 = "/nvc-cgi/admin/param.fcgi?action=list&group=system.Info.modelid";
const std::string k7000 = "/httpapi/ReadParam?action=readpage&page=system";

std::string cachedModel(const std::string& address) {
    std::string model;
    CHttpRtspDeviceBaseInfo::instance(address)->GetModelName(model);
    return model;
}

// ---- Streams

struct FamilyCase {
    const char* family;
    const char* address;
    int status5000;
    int status7000;
    std::string path;
};

void PrintTo(const FamilyCase& c, std::ostream* out) { *out << c.family; }

class IMatekStream : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(IMatekStream, PlaysTheFamilysPath) {
    XL_REQUIRE_OWN_NETWORK();
    const FamilyCase& c = GetParam();
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::ScriptedCamera http(c.address);
    http.on(k5000, xlsim::ScriptedReply::text("system.Info.modelid=x", c.status5000));
    http.on(k7000, xlsim::ScriptedReply::text("page", c.status7000));
    xlsim::CameraOptions options;
    options.address = c.address;
    options.port = 554;
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(xlsim::Stream{.path = c.path, .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();

    ServerInfo record = xltest::cameraRecord(c.address, http.port(), "se&cret");
    record.socketType = 255;
    TComPtr<IClient> client = createClient(ClassID("IMatek"), record);
    ASSERT_FALSE(client.empty());
    EXPECT_EQ(http.targets(), (Strings{k5000, k7000}));
    EXPECT_EQ(cachedModel(c.address), c.family);
    auto live = getComponentInstance<IStreamSource>(ClassID("IMatek.MediaRealStream"), ServerInfo::none, 0,
                                                    Quelto::Stream::StreamType::kStreamMain, std::string());
    ASSERT_FALSE(live.empty());
    xltest::FrameCount frames;
    ASSERT_TRUE(live->start(frames.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return frames.frames > 3; }, 8s));
    ASSERT_FALSE(rtsp.requests().empty());
    EXPECT_EQ(rtsp.requests().front().uri, std::string("rtsp://") + c.address + ":554" + c.path);
    for (const auto& request : rtsp.requests())
        if (request.method == "SETUP") {
            EXPECT_NE(request.header("Transport").find("RTP/AVP/TCP"), std::string::npos);
        }
    EXPECT_TRUE(live->stop(frames.proc()));
}

const FamilyCase kFamilies[] = {
    {"5000", "127.0.0.141", 200, 404, "/ch0_unicast_firststream"},
    {"7000", "127.0.0.142", 200, 200, "/video1"},
    // The "2000" takes the credentials raw in its path.
    {"2000", "127.0.0.143", 401, 401, "/0/root:se&cret/main"},
};

std::string familyName(const ::testing::TestParamInfo<FamilyCase>& param) {
    return std::string("Family") + param.param.family;
}

INSTANTIATE_TEST_SUITE_P(Families, IMatekStream, ::testing::ValuesIn(kFamilies), familyName);

TEST(IMatekStreamUrl, EachFamilyAndStreamTypeHasItsPath) {
    struct Case {
        const char* family;  // null: none stored
        int type;
        const char* password;
        const char* url;  // null: refused
    };
    const Case cases[] = {
        {"5000", 1, "pw", "rtsp://127.0.0.144:554/ch0_unicast_secondstream"},
        {"7000", 1, "pw", "rtsp://127.0.0.144:554/video1s"},
        {"2000", 1, "pw", "rtsp://127.0.0.144:554/0/root:pw/sub"},
        {"2000", 0, "", "rtsp://127.0.0.144:554/0/root:/main"},
        // A stream type above 1 is logged and still plays, without a stream name.
        {"7000", 2, "pw", "rtsp://127.0.0.144:554"},
        {"2000", 2, "pw", "rtsp://127.0.0.144:554/0/root:pw"},
        {"2000", 0, "se&cret", "rtsp://127.0.0.144:554/0/root:se&cret/main"},
        // A blank would break the request line; the others end the path or begin a query or a fragment.
        {"2000", 0, "a b", nullptr},
        {"2000", 0, "a/b", nullptr},
        {"2000", 0, "a?b", nullptr},
        {"2000", 0, "a#b", nullptr},
        {"9000", 0, "pw", nullptr},
        {nullptr, 0, "pw", nullptr},
    };
    for (const Case& c : cases) {
        CHttpClient http(xltest::cameraRecord("127.0.0.144", 80, c.password));
        Json::Value base(Json::objectValue);
        if (c.family != nullptr)
            base["ModelName"] = c.family;
        CHttpRtspDeviceBaseInfo::instance("127.0.0.144")->UpdateAllBaselnfo(base);
        const auto session = RPC::makeClosed<RPC::HttpRtsp::CIMatekMediaSession>(
            http, 0, Quelto::Media::kVideoGroupDefault, static_cast<Quelto::Media::StreamType>(c.type));
        const auto target = session->target(RPC::HttpRtsp::Kit::Camera(http), 554);
        const std::string what = std::string(c.family ? c.family : "none") + " " + std::to_string(c.type);
        ASSERT_EQ(target.has_value(), c.url != nullptr) << what;
        if (!target)
            continue;
        EXPECT_EQ(target->url, c.url) << what;
        EXPECT_EQ(target->transport, 0);
        if (std::string(c.family) == "2000" && *c.password != '\0') {
            EXPECT_EQ(target->secrets, Strings{c.password});
        }
    }
}

// ---- Configuration

TEST(IMatekConfig, TheProbedFamilyIsTheModel) {
    struct Case {
        const char* what;
        int status5000;  // 0: what the camera answers is no HTTP reply
        int status7000;
        const char* family;  // null: the read fails
        Strings wire;
    };
    const Case cases[] = {
        {"first path only", 200, 404, "5000", {k5000, k7000}},
        {"both paths", 200, 200, "7000", {k5000, k7000}},
        {"second path only", 404, 200, "7000", {k5000, k7000}},
        // A "2000" may refuse both whatever the password: it is a "2000" all the same.
        {"wrong password", 401, 401, "2000", {k5000, k7000}},
        {"no answer to the first", 0, 200, nullptr, {k5000}},
        {"no answer to the second", 200, 0, nullptr, {k5000, k7000}},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string address = "127.0.1." + std::to_string(++n);
        xlsim::ScriptedCamera http(address);
        const auto reply = [](int status) {
            return status == 0 ? xlsim::ScriptedReply::rawBytes("not a reply\r\n\r\n")
                               : xlsim::ScriptedReply::text("x", status);
        };
        http.on(k5000, reply(c.status5000));
        http.on(k7000, reply(c.status7000));
        CHttpClient client(xltest::cameraRecord(address, http.port(), "pw"));
        RPC::HttpRtsp::CIMatekConfigOprManager config(client);  // probes once
        EXPECT_EQ(http.targets(), c.wire) << c.what;
        EXPECT_EQ(cachedModel(address), c.family ? c.family : "") << c.what;
        Json::Value table;
        EXPECT_EQ(config.getConfig("ALL", table), c.family != nullptr) << c.what;
        if (c.family == nullptr)
            continue;
        // The table sits under "Base", and "ALL" reads nothing else.
        EXPECT_EQ(table.getMemberNames(), Strings{"Base"});
        EXPECT_EQ(table["Base"]["Manufacturer"].asString(), "IMatek");
        EXPECT_EQ(table["Base"]["ModelName"].asString(), c.family);
    }

    xlsim::ScriptedCamera http("127.0.1.20");
    CHttpClient client(xltest::cameraRecord("127.0.1.20", http.port(), "pw"));
    RPC::HttpRtsp::CIMatekConfigOprManager config(client);
    const size_t before = http.targets().size();
    Json::Value table;
    int result = 0;
    EXPECT_FALSE(config.getConfig("Encode", table));
    EXPECT_TRUE(table.isMember("Encode") && table["Encode"].isNull());
    for (const char* name : {"Base", "Encode", "Capability", "Network"})
        EXPECT_FALSE(config.setConfig(name, table, result, 0)) << name;
    EXPECT_EQ(http.targets().size(), before);
}

// ---- Alarms

struct AlarmCamera {
    explicit AlarmCamera(const char* address)
        : http(address), client(xltest::cameraRecord(address, http.port(), "pw")) {
        http.on("/nvc-cgi/admin/*", xlsim::ScriptedReply::text("OK"));
    }
    std::string push(const std::string& path, const std::string& from = {}) {
        const auto reply = xlsim::pushRaw("127.0.0.1", 8181, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n",
                                          from.empty() ? http.address() : from);
        return reply ? reply->substr(0, reply->find("\r\n")) : std::string();
    }
    xlsim::ScriptedCamera http;
    CHttpClient client;
};

const std::string kPush = "/cgi-bin/test.cgi?action=query&type=md&info=x&ch=1&streamno=0&zonebit=0001&zonemask=ff";

TEST(IMatekEvents, AttachProgramsTheCameraAndAPushIsAOneSecondPulse) {
    XL_REQUIRE_OWN_NETWORK();
    AlarmCamera camera("127.0.0.145");
    const auto owned = RPC::makeClosed<RPC::HttpRtsp::CIMatekEventHandle>(camera.client);
    RPC::HttpRtsp::CIMatekEventHandle& events = *owned;
    xltest::EventHost host;
    ASSERT_TRUE(events.attach(host.proc()));
    EXPECT_FALSE(events.attach(host.proc()));  // attached already
    const std::string local = RPC::localIpOnConn(camera.http.address(), camera.http.port());
    EXPECT_EQ(camera.http.targets(),
              (Strings{"/nvc-cgi/admin/param.cgi?action=update&group=Event.Notify.http.h0&enable=yes&name=md"
                       "&address=" +
                           local +
                           "&port=8181&optionenable=yes&syntaxformat=1"
                           "&syntax=/cgi-bin/test.cgi?action=query%26type=%25s%26info=%25s",
                       "/nvc-cgi/admin/param.fcgi?action=update&group=Event.Rule.md&httpex=1&http=yes"}));

    // The camera's pushes get the server's not-found page.
    EXPECT_EQ(camera.push(kPush), "HTTP/1.1 404 Not Found");
    ASSERT_TRUE(host.waitFor(1, 2s));
    EXPECT_EQ(host.events(), (std::vector<xltest::Event>{{"MoveDetection", 1, 0}}));
    ASSERT_TRUE(host.waitFor(2, 3s));
    EXPECT_EQ(host.events()[1], (xltest::Event{"MoveDetection", 1, 1}));

    // The host's own notify reaches no procedure; no zone set, another sender, or another path: nothing.
    EXPECT_TRUE(events.notify("AlarmLocal", 2, Quelto::Manager::IEventManager::kActionStart, nullptr, nullptr));
    camera.push("/cgi-bin/test.cgi?action=query&ch=2&zonebit=0000");
    camera.push(kPush, "127.0.0.146");
    camera.push("/cgi-bin/test.cgi?action=query&ch=3");
    xltest::waitToSeeNothingHappen(1500ms);  // a stop would come within the pulse's second
    EXPECT_EQ(host.events().size(), 2u);

    EXPECT_TRUE(events.detach(host.proc(), true));
    EXPECT_FALSE(events.detach(host.proc(), true));
    camera.push(kPush);
    xltest::waitToSeeNothingHappen(300ms);
    EXPECT_EQ(host.events().size(), 2u);
}

TEST(IMatekEvents, ACameraThatRefusesItsProgrammingAttachesNothing) {
    XL_REQUIRE_OWN_NETWORK();
    AlarmCamera camera("127.0.0.147");
    camera.http.on("/nvc-cgi/admin/param.fcgi*", xlsim::ScriptedReply::text("", 500));
    const auto owned = RPC::makeClosed<RPC::HttpRtsp::CIMatekEventHandle>(camera.client);
    RPC::HttpRtsp::CIMatekEventHandle& events = *owned;
    xltest::EventHost host;
    EXPECT_FALSE(events.attach(host.proc()));
    EXPECT_FALSE(events.isOpen());
    camera.push(kPush);
    xltest::waitToSeeNothingHappen(300ms);
    EXPECT_TRUE(host.events().empty());
}

TEST(IMatekEvents, APushIsReadByItsItems) {
    struct Case {
        const char* path;
        bool report;
        const char* code;
        int channel;
    };
    const Case cases[] = {
        {"/cgi-bin/test.cgi?action=query&ch=1&zonebit=0001", true, "MoveDetection", 1},
        {"/cgi-bin/test.cgi?action=query&zonebit=a0", true, "MoveDetection", 0},  // hexadecimal; no channel
        {"/cgi-bin/test.cgi?action=query&zonebit=0&ch=4", true, "", 4},
        {"/cgi-bin/test.cgi?action=query&ch=2&zonebit=1f", true, "MoveDetection", 2},  // to the path's end
        {"/cgi-bin/test.cgi?action=query&ch=1", false, "", 0},
        {"/cgi-bin/other.cgi?zonebit=1", false, "", 0},
        // The keys are plain texts, found also inside another item's name.
        {"/cgi-bin/test.cgi?action=query&match=9&zonebit=1", true, "MoveDetection", 9},
    };
    for (const Case& c : cases) {
        const auto push = RPC::HttpRtsp::CIMatekEventHandle::parsePush(c.path);
        ASSERT_EQ(push.has_value(), c.report) << c.path;
        if (!push)
            continue;
        EXPECT_EQ(push->code, c.code) << c.path;
        EXPECT_EQ(push->channel, c.channel) << c.path;
    }
}

}  // namespace
