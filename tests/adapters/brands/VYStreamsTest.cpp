// The live streams of YOKO, Yaan, XWRJ, XunMei, Watchnet, Xvision and Vivotek as a host plays them: through the
// brand's class IDs (Vivotek's session directly, as no factory offers it), the exact URL each asks the simulated
// camera for, over the brand's transport, and frames arriving; then the URL forms of the other stream types and
// channels, and what the sessions refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "BrandTestSupport.h"
#include "LiveStreamCheck.h"
#include "RtspCamera.h"
#include "adapters/brands/vivotek/Vivotek.h"
#include "adapters/brands/watchnet/Watchnet.h"
#include "adapters/brands/xunmei/Xunmei.h"
#include "adapters/brands/xvision/Xvision.h"
#include "adapters/brands/xwrj/XWRJ.h"
#include "adapters/brands/yaan/Yaan.h"
#include "adapters/brands/yoko/YOKO.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Url.h"
#include "xenolink/Component.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Stream::IStreamSource;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// A password that a path must carry raw, and user information encoded.
constexpr const char* kPassword = "se&cret";

using xltest::caseName;
using xltest::StreamCase;

class VYStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(VYStream, PlaysItsUrlOverItsTransport) {
    XL_REQUIRE_OWN_NETWORK();
    const StreamCase& c = GetParam();
    xltest::playOverItsTransport(c, kPassword, [&](const std::vector<xlsim::RequestRecord>& requests) {
        // Yaan's PTZ control has a session of its own, on the sub stream.
        EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return r.uri == c.expected; }))
            << requests.front().uri;
    });
}

void watchnetScript(xlsim::ScriptedCamera& http) {
    http.on("/GetNetwork.cgi", xlsim::ScriptedReply::text("Path_Live1=live1.sdp<br>Path_Live2=live2.sdp<br>"));
}

const StreamCase kStreams[] = {
    {"YOKO", "127.0.0.101", 554, "/h264", "rtsp://127.0.0.101:554/h264", false},
    {"Yaan", "127.0.0.102", 554, "/0/root:se&cret/main", "rtsp://127.0.0.102:554/0/root:se&cret/main", false},
    // The record's transport byte above 2 becomes 1: UDP.
    {"XWRJ", "127.0.0.103", 7070, "/", "rtsp://127.0.0.103:7070", true},
    // Its URL's user information never goes out in a request line.
    {"Xunmei", "127.0.0.104", 554, "/ipcamera.live", "rtsp://127.0.0.104:554/ipcamera.live", false},
    {"Watchnet", "127.0.0.105", 554, "/live1.sdp", "rtsp://127.0.0.105:554/live1.sdp", false, watchnetScript},
    {"Xvision", "127.0.0.106", 554, "/media/media.amp?videocodec=h264&resolution=1280x1024",
     "rtsp://127.0.0.106:554/media/media.amp?videocodec=h264&resolution=1280x1024", false},
};

INSTANTIATE_TEST_SUITE_P(Brands, VYStream, ::testing::ValuesIn(kStreams), caseName);

TEST(VYStreams, VivotekPlaysItsMainStreamOnTheSessionItself) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::CameraOptions options;
    options.address = "127.0.0.107";
    options.port = 554;
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(xlsim::Stream{.path = "/live4.sdp", .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();
    CHttpClient http(xltest::cameraRecord("127.0.0.107", 80));
    const auto session = RPC::makeClosed<RPC::HttpRtsp::CVivotekMediaSession>(
        http, 0, Quelto::Media::kVideoGroupDefault, Quelto::Media::kStreamMain);
    xltest::FrameCount host;
    ASSERT_TRUE(session->StartMediaSession(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 3; }, 8s));
    ASSERT_FALSE(rtsp.requests().empty());
    EXPECT_EQ(rtsp.requests().front().uri, "rtsp://127.0.0.107:554/live4.sdp");
    Quelto::Media::IDevVideoEnc::State state{};
    EXPECT_TRUE(session->GetSessionState(state));
    Json::Value url;
    EXPECT_FALSE(session->GetStreamUrl(url));  // not handed out
    ASSERT_TRUE(session->StopMediaSession(host.proc()));
    EXPECT_FALSE(session->StopMediaSession(host.proc()));  // not attached any more
    EXPECT_FALSE(session->GetSessionState(state));
    EXPECT_TRUE(xltest::waitFor([&] { return rtsp.stats().playing == 0; }));
}

// ---- The URL forms of each stream type and channel, and what the sessions refuse.

using xltest::checkUrls;
using xltest::Fixture;
using xltest::targetOf;

TEST(VYStreamUrls, EachStreamTypeAndChannelHasItsForm) {
    using namespace RPC::HttpRtsp;
    Fixture yoko("127.0.9.11");
    Fixture yaan("127.0.9.12");
    Fixture xwrj("127.0.9.13");
    Fixture xunmei("127.0.9.14", "p@ss:w/rd");
    Fixture vivotek("127.0.9.15");
    checkUrls({
        {"YOKO extra",
         targetOf<CYOKOMediaSession>(yoko, 0, 1, 8554),
         "rtsp://127.0.9.11:8554/h264",
         {},
         Kit::KeepAlive::wrapperDefault},
        {"YOKO type 2", targetOf<CYOKOMediaSession>(yoko, 0, 2), nullptr},
        {"Yaan extra",
         targetOf<CYaanMediaSession>(yaan, 0, 1),
         "rtsp://127.0.9.12:554/0/root:se&cret/sub",
         {},
         Kit::KeepAlive::none},
        {"Yaan channel 1", targetOf<CYaanMediaSession>(yaan, 1, 0), nullptr},
        {"Yaan type 2", targetOf<CYaanMediaSession>(yaan, 0, 2), nullptr},
        {"XWRJ extra on 554",
         targetOf<CXWRJMediaSession>(xwrj, 3, 1, 554),
         "rtsp://127.0.9.13:7070",
         {},
         Kit::KeepAlive::options},
        {"XWRJ type 2", targetOf<CXWRJMediaSession>(xwrj, 0, 2), nullptr},
        {"XunMei main",
         targetOf<CXunMeiMediaSession>(xunmei, 0, 0),
         "rtsp://root:p%40ss%3Aw%2Frd@127.0.9.14:554/ipcamera.live",
         {},
         Kit::KeepAlive::getParameter},
        {"XunMei extra",
         targetOf<CXunMeiMediaSession>(xunmei, 0, 1, 8554),
         "rtsp://root:p%40ss%3Aw%2Frd@127.0.9.14:8554/ipcamera.sub",
         {},
         Kit::KeepAlive::getParameter},
        {"XunMei type 2", targetOf<CXunMeiMediaSession>(xunmei, 0, 2), nullptr},
        {"Vivotek extra",
         targetOf<CVivotekMediaSession>(vivotek, 0, 1),
         "rtsp://127.0.9.15:554/live.sdp",
         {},
         Kit::KeepAlive::none},
        {"Vivotek channel 1", targetOf<CVivotekMediaSession>(vivotek, 1, 0), nullptr},
        {"Vivotek type 2", targetOf<CVivotekMediaSession>(vivotek, 0, 2), nullptr},
    });
    // The password goes raw into Yaan's path, and is hidden from log lines.
    EXPECT_EQ(RPC::urlForLog(targetOf<CYaanMediaSession>(yaan, 0, 0)->url, std::vector<std::string>{kPassword}),
              "rtsp://127.0.9.12:554/0/root:***/main");
    // "&" means nothing in Yaan's path and goes raw; what would end the path, begin a query or a fragment, or
    // a user name that would move the colon, is refused.
    for (const char* password : {"pa ss", "se#cret", "se?cret", "se/cret"}) {
        Fixture refused("127.0.9.16", password);
        EXPECT_FALSE(targetOf<CYaanMediaSession>(refused, 0, 0)) << password;
    }
    Fixture colon("127.0.9.16", "se:cret");
    EXPECT_EQ(targetOf<CYaanMediaSession>(colon, 0, 0)->url, "rtsp://127.0.9.16:554/0/root:se:cret/main");
    Fixture user("127.0.9.16", kPassword, "ro:ot");
    EXPECT_FALSE(targetOf<CYaanMediaSession>(user, 0, 0));
}

// YOKO and Watchnet sessions answer the camera's model from the device cache, once it holds one.
template <class Session>
void expectCachedModel(const char* address) {
    Fixture f(address);
    const auto session =
        RPC::makeClosed<Session>(f.http, 0, Quelto::Media::kVideoGroupDefault, Quelto::Media::kStreamMain);
    std::string model = "unchanged";
    EXPECT_FALSE(session->GetManuFactoryModel(model));
    Json::Value base;
    base["Manufacturer"] = "maker";
    f.cache().UpdateAllBaselnfo(base);
    EXPECT_FALSE(session->GetManuFactoryModel(model));  // no "ModelName" yet
    EXPECT_EQ(model, "unchanged");
    base["ModelName"] = "IPC-7";
    f.cache().UpdateAllBaselnfo(base);
    ASSERT_TRUE(session->GetManuFactoryModel(model));
    EXPECT_EQ(model, "IPC-7");
}

TEST(VYStreamUrls, YokoAndWatchnetSessionsAnswerTheCachedModel) {
    expectCachedModel<RPC::HttpRtsp::CYOKOMediaSession>("127.0.9.21");
    expectCachedModel<RPC::HttpRtsp::CWatchnetMediaSession>("127.0.9.22");
}

TEST(VYStreamUrls, XwrjSetsATransportByteAbove2To1ForEveryUser) {
    Fixture xwrj("127.0.9.17");
    for (const auto& [before, after] : {std::pair<uint8_t, uint8_t>{0, 0}, {2, 2}, {3, 1}, {5, 1}}) {
        xwrj.http.setSocketType(before);
        ASSERT_TRUE(targetOf<RPC::HttpRtsp::CXWRJMediaSession>(xwrj, 0, 0));
        EXPECT_EQ(xwrj.http.getServerInfo().socketType, after) << int(before);
    }
}

TEST(VYStreamUrls, WatchnetAsksTheCameraForThePathOnItsPort) {
    xlsim::ScriptedCamera http("127.0.0.108");
    http.on("/GetNetwork.cgi", xlsim::ScriptedReply::text("Path_Live1=abc<br>XPath_Live2=no<br>Path_Live2=/two"));
    CHttpClient client(xltest::cameraRecord("127.0.0.108", http.port()));
    RPC::HttpRtsp::Kit::Camera camera(client);
    using Session = RPC::HttpRtsp::CWatchnetMediaSession;
    struct Case {
        int type;
        const char* url;
    };
    // The extra key is found whole; a path that begins with "/" gives a double one; type 2 reads the extra key.
    for (const Case& c : {Case{0, "rtsp://127.0.0.108:554/abc"}, Case{1, "rtsp://127.0.0.108:554//two"},
                          Case{2, "rtsp://127.0.0.108:554//two"}}) {
        const auto session = RPC::makeClosed<Session>(client, 0, Quelto::Media::kVideoGroupDefault,
                                                      static_cast<Quelto::Media::StreamType>(c.type));
        const auto target = session->target(camera, 8554);
        ASSERT_TRUE(target) << c.type;
        EXPECT_EQ(target->url, c.url);
        EXPECT_EQ(target->wrapperBrand, "Watchnet");
    }
    // Every start asks again, on the camera's own HTTP port.
    EXPECT_EQ(http.targets(), (std::vector<std::string>(3, "/GetNetwork.cgi")));

    struct Refusal {
        const char* what;
        xlsim::ScriptedReply reply;
    };
    for (const Refusal& r : {Refusal{"no key", xlsim::ScriptedReply::text("Path_Live3=x<br>")},
                             Refusal{"a blank", xlsim::ScriptedReply::text("Path_Live1=a b<br>")},
                             Refusal{"an error page", xlsim::ScriptedReply::text("Path_Live1=x<br>", 500)}}) {
        http.on("/GetNetwork.cgi", r.reply);
        const auto session =
            RPC::makeClosed<Session>(client, 0, Quelto::Media::kVideoGroupDefault, Quelto::Media::kStreamMain);
        EXPECT_FALSE(session->target(camera, 554)) << r.what;
    }
}

TEST(VYStreamUrls, XvisionPlaysTheRecordedResolutionsOrTheChannelsDefaults) {
    using RPC::HttpRtsp::CXvisionMediaSession;
    Fixture f("127.0.9.18");
    // Channel 4 without recorded resolutions: its defaults, which are recorded.
    EXPECT_EQ(targetOf<CXvisionMediaSession>(f, 4, 0)->url,
              "rtsp://127.0.9.18:554/media/media.amp?videocodec=h264&resolution=640x480");
    Json::Value recorded;
    ASSERT_TRUE(f.cache().GetCurNVREncoderInfo(recorded));
    EXPECT_EQ(recorded["MainResolution"], "vga");
    EXPECT_EQ(recorded["ExtraResolution"], "qvga");
    EXPECT_EQ(targetOf<CXvisionMediaSession>(f, 4, 1)->url,
              "rtsp://127.0.9.18:554/media/media.amp?videocodec=mpeg4&resolution=320x240");
    EXPECT_EQ(targetOf<CXvisionMediaSession>(f, 4, 2)->url, "rtsp://127.0.9.18:554/media/media.amp?videocodec=");

    Json::Value info;
    info["MainResolution"] = "720p";
    info["ExtraResolution"] = "cif";
    f.cache().UpdateCurNVREncoderInfo(info);
    EXPECT_EQ(targetOf<CXvisionMediaSession>(f, 0, 0)->url,
              "rtsp://127.0.9.18:554/media/media.amp?videocodec=h264&resolution=1280x720");
    EXPECT_EQ(targetOf<CXvisionMediaSession>(f, 0, 1)->url,
              "rtsp://127.0.9.18:554/media/media.amp?videocodec=mpeg4&resolution=unsupported");
    // A resolution recorded as a size is played as it is.
    info["MainResolution"] = "1280x1024";
    f.cache().UpdateCurNVREncoderInfo(info);
    EXPECT_EQ(targetOf<CXvisionMediaSession>(f, 0, 0)->url,
              "rtsp://127.0.9.18:554/media/media.amp?videocodec=h264&resolution=1280x1024");

    // A channel beyond the defaults has no stream until resolutions are recorded.
    Fixture high("127.0.9.19");
    EXPECT_FALSE(targetOf<CXvisionMediaSession>(high, 12, 0));
    Json::Value none;
    EXPECT_FALSE(high.cache().GetCurNVREncoderInfo(none));
}

}  // namespace
