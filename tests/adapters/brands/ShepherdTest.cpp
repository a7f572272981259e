// Shepherd through its class IDs: the stream whose path carries the stream number and the credentials, played
// from the simulated RTSP camera over interleaved TCP, and the PTZ factory that yields nothing.
#include <gtest/gtest.h>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "adapters/brands/shepherd/Shepherd.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Log.h"
#include "xenolink/Component.h"
#include "xenolink/IPtz.h"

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

TEST(ShepherdStream, PlaysThePathWithTheCredentialsOnTheCachedPort) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    const std::string address = "127.0.3.1";
    xlsim::CameraOptions options;
    options.address = address;
    options.port = 8554;
    xlsim::RtspCamera rtsp(options);
    const std::string path = "/&channel=0;&stream=0;&user=root;&pass=se$c=ret;";
    rtsp.addStream(xlsim::Stream{.path = path, .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();
    Json::Value service;
    service["RtspPort"] = 8554;
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance(address)->UpdateStreamServiceInfo(service);

    ServerInfo record = xltest::cameraRecord(address, 80, "se$c=ret");
    record.socketType = 255;
    TComPtr<IClient> client = createClient(ClassID("Shepherd"), record);
    ASSERT_FALSE(client.empty());
    // The factory is there for the host, and has no PTZ to give.
    EXPECT_TRUE(getComponentInstance<Quelto::Comm::IPtz>(ClassID("Shepherd"), ServerInfo::none, 0).empty());

    // Channel 3 plays channel 0's path: the camera knows no other.
    auto live = getComponentInstance<IStreamSource>(ClassID("Shepherd.MediaRealStream"), ServerInfo::none, 3,
                                                    Quelto::Stream::StreamType::kStreamMain, std::string());
    ASSERT_FALSE(live.empty());
    xltest::FrameCount host;
    ASSERT_TRUE(live->start(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 3; }, 8s));
    const auto requests = rtsp.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().uri, "rtsp://" + address + ":8554" + path);
    for (const auto& request : requests) {
        if (request.method == "SETUP") {
            EXPECT_NE(request.header("Transport").find("RTP/AVP/TCP"), std::string::npos);
        }
    }
    ASSERT_TRUE(live->stop(host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return rtsp.stats().playing == 0; }));
}

TEST(ShepherdStream, TheExtraStreamIsNumberOneAndOtherTypesAreRefused) {
    using RPC::HttpRtsp::CShepherdMediaSession;
    const auto targetOf = [](const std::string& password, int type) {
        CHttpClient http(xltest::cameraRecord("127.0.3.2", 80, password));
        const auto session = RPC::makeClosed<CShepherdMediaSession>(http, 0, Quelto::Media::kVideoGroupDefault,
                                                                    static_cast<Quelto::Media::StreamType>(type));
        return session->target(RPC::HttpRtsp::Kit::Camera(http), 554);
    };
    const auto extra = targetOf("viewer1", 1);
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->url, "rtsp://127.0.3.2:554/&channel=0;&stream=1;&user=root;&pass=viewer1;");
    EXPECT_EQ(extra->keepAlive, RPC::HttpRtsp::Kit::KeepAlive::getParameter);
    EXPECT_EQ(extra->wrapperBrand, "Shepherd");
    EXPECT_EQ(extra->secrets, std::vector<std::string>{"viewer1"});
    EXPECT_FALSE(targetOf("viewer1", 2));
    // The credentials go raw into the path: nothing that would end it, begin a query or a fragment, or
    // separate its parameters can.
    for (const char* password : {"pa ss", "se&cret", "se;cret", "se#cret", "se?cret", "se/cret"})
        EXPECT_FALSE(targetOf(password, 0)) << password;
}

TEST(ShepherdStream, TheModelComesFromTheDeviceCacheAndTheUrlStaysInside) {
    CHttpClient http(xltest::cameraRecord("127.0.3.3", 80, "viewer1"));
    const auto session = RPC::makeClosed<RPC::HttpRtsp::CShepherdMediaSession>(
        http, 0, Quelto::Media::kVideoGroupDefault, Quelto::Media::kStreamMain);
    std::string model = "unchanged";
    EXPECT_FALSE(session->GetManuFactoryModel(model));
    EXPECT_EQ(model, "unchanged");
    Json::Value base;
    base["ModelName"] = "SH-200";
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.3.3")->UpdateAllBaselnfo(base);
    ASSERT_TRUE(session->GetManuFactoryModel(model));
    EXPECT_EQ(model, "SH-200");
    Json::Value url;
    ASSERT_TRUE(RPC::CBaseMediaSessionAccess::createUrl(*session, 554));
    EXPECT_FALSE(session->GetStreamUrl(url));
    EXPECT_TRUE(url.isNull());
}

}  // namespace
