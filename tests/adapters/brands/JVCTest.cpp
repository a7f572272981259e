// JVC through its class IDs against the scripted camera: the RTSP path of each stream type and the VN-V685U's
// MPEG-4 over HTTP; the PTZ requests of the camera API road and the Pelco-D frames of the serial tunnel; the
// camera's programming for pushes; the base, capability and encoder tables read and written back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "ScriptedCamera.h"
#include "adapters/brands/jvc/JVC.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Mpeg4TestStream.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IPtz.h"
#include "xenolink/IStreamSource.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Comm::IPtz;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;
using Quelto::Stream::IStreamSource;
using RPC::HttpRtsp::CHttpRtspDeviceBaseInfo;
using Strings = std::vector<std::string>;
using xltest::operator+;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

const std::string kBaseQuery = "/api/param?system.model&system.software.revision&system.software.programid";

std::string baseReply(const std::string& model) {
    return "system.model=" + model + "&200 OK\r\nsystem.software.revision=2.10&200 OK\r\n" +
           "system.software.programid=V17A&200 OK\r\n";
}

// One camera of a model: its parameter interface scripted, its client made through the class ID, which reads
// "Base" and so stores the model.
struct JvcCamera {
    explicit JvcCamera(const char* address, const std::string& model = "VN-V17") : http(address) {
        if (!model.empty())
            http.on(kBaseQuery, xlsim::ScriptedReply::text(baseReply(model)));
        http.on("/api/param?*", xlsim::ScriptedReply::text("OK"));
    }
    void connect() {
        ServerInfo record = xltest::cameraRecord(http.address(), http.port(), "se&cret");
        record.socketType = 255;  // neither 0 nor 1: the brand's transport holds
        client = createClient(ClassID("JVC"), record);
        ASSERT_FALSE(client.empty());
    }
    TComPtr<IStreamSource> stream(Quelto::Stream::StreamType type) {
        return getComponentInstance<IStreamSource>(ClassID("JVC.MediaRealStream"), ServerInfo::none, 0, type,
                                                   std::string());
    }
    Strings targetsSince(size_t from) const { return xltest::targetsSince(http, from); }
    xlsim::ScriptedCamera http;
    TComPtr<IClient> client;
};

// ---- Streams

TEST(JVCStream, PlaysThePsiaPathOverUdpAndSharesIt) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    JvcCamera camera("127.0.0.131", "VN-H57");
    xlsim::CameraOptions options;
    options.address = "127.0.0.131";
    options.port = 554;
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(
        xlsim::Stream{.path = "/PSIA/Streaming/channels/1", .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();
    camera.connect();
    auto live = camera.stream(Quelto::Media::kStreamExtra);
    ASSERT_FALSE(live.empty());
    xltest::FrameCount first;
    xltest::FrameCount second;
    ASSERT_TRUE(live->start(first.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return first.frames > 3; }, 8s));
    ASSERT_TRUE(live->start(second.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return second.frames > 3; }, 8s));
    ASSERT_TRUE(live->stop(first.proc()));
    const int before = second.frames;
    EXPECT_TRUE(xltest::waitFor([&] { return second.frames > before + 3; }, 8s));
    ASSERT_TRUE(live->stop(second.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return rtsp.stats().playing == 0; }));

    Strings described;
    for (const auto& request : rtsp.requests()) {
        if (request.method == "DESCRIBE")
            described.push_back(request.uri);
        if (request.method == "SETUP") {
            EXPECT_EQ(request.header("Transport").find("RTP/AVP/TCP"), std::string::npos) << "UDP expected";
        }
    }
    EXPECT_EQ(described, Strings{"rtsp://127.0.0.131:554/PSIA/Streaming/channels/1"});  // one stream, shared
}

TEST(JVCStream, EachStreamTypeHasItsPathAndNothingPlaysWithoutAModel) {
    const std::string address = "127.0.0.132";
    CHttpClient http(xltest::cameraRecord(address, 80));
    const RPC::HttpRtsp::Kit::Camera camera(http);
    const auto targetOf = [&](int type) {
        RPC::HttpRtsp::CJVCMediaSession session(http, 3, Quelto::Media::kVideoGroupDefault,
                                                static_cast<Quelto::Media::StreamType>(type));
        return session.target(camera, 554);
    };
    // Before the configuration manager has stored the model, nothing plays.
    EXPECT_FALSE(targetOf(0));
    RPC::HttpRtsp::CJVCMediaSession session(http, 0, Quelto::Media::kVideoGroupDefault, Quelto::Media::kStreamMain);
    xltest::FrameCount frames;
    EXPECT_FALSE(session.StartMediaSession(frames.proc()));

    Json::Value base;
    base["ModelName"] = "VN-V17";
    CHttpRtspDeviceBaseInfo::instance(address)->UpdateAllBaselnfo(base);
    Json::Value encode;
    ASSERT_TRUE(RPC::parseJson(R"({"Encode": [{"MainFormat": [{"Video": {"FPS": 15}}],
                                                "ExtraFormat": [{"Video": {"FPS": 31}}]}]})",
                               encode));
    CHttpRtspDeviceBaseInfo::instance(address)->UpdateCurVideoEncInfo(encode);
    for (int type = 0; type <= 2; ++type) {
        const auto target = targetOf(type);
        ASSERT_TRUE(target) << type;
        // The channel takes no part in the path.
        EXPECT_EQ(target->url, "rtsp://127.0.0.132:554/PSIA/Streaming/channels/" + std::to_string(type));
        EXPECT_EQ(target->keepAlive, RPC::HttpRtsp::Kit::KeepAlive::getParameter);
        EXPECT_EQ(target->transport, 1);
    }
    EXPECT_EQ(targetOf(0)->frameRate, 15);
    EXPECT_FALSE(targetOf(1)->frameRate);  // 31 is no rate the wrapper takes
    EXPECT_FALSE(targetOf(3));
    Quelto::Media::IDevVideoEnc::State state{};
    EXPECT_FALSE(session.GetSessionState(state));
}

std::string mpeg4Frames(int count, uint8_t seed) {
    xltest::Bytes bytes = xltest::intraFrame(seed);
    for (int i = 1; i < count; ++i)
        bytes = bytes + xltest::vop(1, 60, static_cast<uint8_t>(seed + i));
    return xltest::text(bytes);
}

TEST(JVCStream, TheVNV685UReadsMpeg4OverOneSharedHttpConnection) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    JvcCamera camera("127.0.0.133", "VN-V685U");
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: video/mpeg4\r\n\r\n";
    camera.http.on("/api/video?encode=mpeg4", xlsim::ScriptedReply::rawBytes(head + mpeg4Frames(6, 1), true));
    camera.connect();

    // It has no extra stream.
    xltest::FrameCount refused;
    auto extra = camera.stream(Quelto::Media::kStreamExtra);
    EXPECT_FALSE(extra->start(refused.proc()));

    auto live = camera.stream(Quelto::Media::kStreamMain);
    xltest::FrameCount first;
    xltest::FrameCount second;
    ASSERT_TRUE(live->start(first.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return first.frames >= 3; }, 8s));
    ASSERT_TRUE(live->start(second.proc()));
    camera.http.sendHeld(mpeg4Frames(6, 20));
    EXPECT_TRUE(xltest::waitFor([&] { return second.frames >= 3; }, 8s));

    std::vector<xlsim::ScriptedRequest> video;
    for (const auto& request : camera.http.requests())
        if (request.target == "/api/video?encode=mpeg4")
            video.push_back(request);
    ASSERT_EQ(video.size(), 1u);  // the second callback shares the connection
    // Three lines: the request, the Host, and the empty line; no authorization.
    EXPECT_EQ(video[0].raw, "GET /api/video?encode=mpeg4 HTTP/1.1\r\nHost: 127.0.0.133\r\n\r\n");

    ASSERT_TRUE(live->stop(first.proc()));
    const int before = second.frames;
    camera.http.sendHeld(mpeg4Frames(6, 40));
    EXPECT_TRUE(xltest::waitFor([&] { return second.frames >= before + 3; }, 8s));
    ASSERT_TRUE(live->stop(second.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return camera.http.heldConnections() == 0; }, 5s));
}

}  // namespace
