// LG through its class IDs: the main stream plays "/Master-0" on the cached RTSP port, the extra stream
// "/Slave-0", and another stream type the bare address and port.
#include <gtest/gtest.h>

#include "LiveStreamCheck.h"
#include "adapters/brands/lg/LG.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/HttpClient.h"
#include "base/Log.h"

namespace {

using Quelto::Component::ClassID;
using Quelto::Component::createClient;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

TEST(LGStream, PlaysMasterOnTheCachedPortAndSharesIt) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    xltest::LiveCamera camera("127.0.1.1", "/");
    auto client = createClient(ClassID("LG"), xltest::cameraRecord("127.0.1.1", 80));
    ASSERT_FALSE(client.empty());
    xltest::playShared("LG", Quelto::Stream::StreamType::kStreamMain, camera);
    EXPECT_EQ(camera.asked(), (std::vector<std::string>{"rtsp://127.0.1.1:554/Master-0"}));
}

TEST(LGStream, EachStreamTypeHasItsPath) {
    CHttpClient http(xltest::cameraRecord("127.0.1.2", 80));
    Json::Value service;
    service["RtspPort"] = 8554;
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance("127.0.1.2")->UpdateStreamServiceInfo(service);
    const auto url = [&](int type) {
        const auto session = RPC::makeClosed<RPC::HttpRtsp::CLGMediaSession>(
            http, 0, Quelto::Media::kVideoGroupDefault, static_cast<Quelto::Media::StreamType>(type));
        const RPC::HttpRtsp::Kit::Camera camera(http);
        const auto target = session->target(camera, camera.rtspPort());
        return target ? target->url : std::string("refused");
    };
    EXPECT_EQ(url(0), "rtsp://127.0.1.2:8554/Master-0");
    EXPECT_EQ(url(1), "rtsp://127.0.1.2:8554/Slave-0");
    EXPECT_EQ(url(2), "rtsp://127.0.1.2:8554");
}

}  // namespace
