// PrivateEH through its class IDs: "/h264" on port 554 for the main and the extra stream, whatever port the
// device cache holds, with GET_PARAMETER keep-alives; another stream type is refused.
#include <gtest/gtest.h>

#include "LiveStreamCheck.h"
#include "adapters/brands/privateeh/PrivateEH.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Log.h"

namespace {

using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using RPC::HttpRtsp::Kit::KeepAlive;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

TEST(PrivateEHStream, PlaysH264On554ForTheExtraStreamToo) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    xltest::LiveCamera camera("127.0.1.11", "/");
    Json::Value service;
    service["RtspPort"] = 8554;
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.1.11")->UpdateStreamServiceInfo(service);
    auto client = createClient(ClassID("PrivateEH"), xltest::cameraRecord("127.0.1.11", 80));
    ASSERT_FALSE(client.empty());
    xltest::playShared("PrivateEH", Quelto::Stream::StreamType::kStreamExtra, camera);
    EXPECT_EQ(camera.asked(), (std::vector<std::string>{"rtsp://127.0.1.11:554/h264"}));
}

TEST(PrivateEHStream, MainIsTheSameAndATypeAboveOneIsRefused) {
    CHttpClient http(xltest::cameraRecord("127.0.1.12", 80));
    const RPC::HttpRtsp::Kit::Camera camera(http);
    const auto target = [&](int type) {
        const auto session = RPC::makeClosed<RPC::HttpRtsp::CPrivateEHMediaSession>(
            http, 0, Quelto::Media::kVideoGroupDefault, static_cast<Quelto::Media::StreamType>(type));
        return session->target(camera, 8554);
    };
    const auto main = target(0);
    ASSERT_TRUE(main);
    EXPECT_EQ(main->url, "rtsp://127.0.1.12:554/h264");
    EXPECT_EQ(main->keepAlive, KeepAlive::getParameter);
    EXPECT_FALSE(target(2));
}

}  // namespace
