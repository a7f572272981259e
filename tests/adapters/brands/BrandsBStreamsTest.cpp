// The live streams of HIKVISION, Basler, Baokang, Canon and BellEncoder through their class IDs: the exact URL
// each asks the simulated RTSP camera for, the transport it sets up, and frames arriving. Every case runs in a
// process that has registered the HTTP/RTSP brands alone, so "HIKVISION" is this adapter's.
#include <gtest/gtest.h>

#include "BrandTestSupport.h"
#include "RtspCamera.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/core/HttpRtspDeviceBaseInfo.h"
#include "base/Log.h"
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
using Quelto::Stream::StreamType;

// Plays five brands' live streams against a simulated RTSP camera on loopback and checks the
// requests that reach it and the frames that come back. A test starts a camera on its own address,
// puts an RTSP port in that address's device cache, creates a client from a record and then starts
// the stream component. That component is asked for with ServerInfo::none, so only createClient is
// given the record, and the client is held until the test ends. This initializer runs before main
// and moves the log folder to the test's temporary directory.
[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

// The cache is looked up by address alone, so the address must be the one in the client's record,
// and the port must be stored before the stream starts.
void cacheRtspPort(const std::string& address, int port) {
    Json::Value service;
    service["RtspPort"] = port;
    RPC::HttpRtsp::CHttpRtspDeviceBaseInfo::instance(address)->UpdateStreamServiceInfo(service);
}

struct StreamCase {
    const char* brand;
    const char* address;
    StreamType type;
    // At 0 the record names no port: Baokang then asks on 554, while with 10554 here it uses that
    // and passes over the cached 8554.
    int recordRtspPort;  // the record's own RTSP port field
    // Canon's two rows differ by this byte: 2 gives UDP, 0 gives a transport without client ports.
    uint8_t socketType;
    uint16_t cameraPort;
    const char* path;  // what the camera serves
    const char* url;   // what must be asked for
    bool udp;
};

TEST(BrandStreams, EachBrandAsksForItsUrlOverItsTransportAndPlays) {
    // The cameras listen on fixed ports, 554 among them, which must be free and which Unix-like
    // systems commonly reserve for privileged processes.
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    // Every camera's cache says 8554; only HIKVISION and BellEncoder take it. A record's transport byte of 2
    // leaves the brand's own choice in force.
    const StreamCase cases[] = {
        {"HIKVISION", "127.0.0.81", StreamType::kStreamMain, 0, 2, 8554, "/h264/ch1/main",
         "rtsp://127.0.0.81:8554/h264/ch1/main", false},
        {"HIKVISION", "127.0.0.81", StreamType::kStreamExtra, 0, 2, 8554, "/h264/ch1/sub",
         "rtsp://127.0.0.81:8554/h264/ch1/sub", false},
        {"HIKVISION", "127.0.0.81", StreamType::kStreamThird, 0, 2, 8554, "/", "rtsp://127.0.0.81:8554", false},
        {"Basler", "127.0.0.82", StreamType::kStreamMain, 0, 2, 554, "/h264?streame=0",
         "rtsp://127.0.0.82/h264?streame=0", true},
        {"Basler", "127.0.0.82", StreamType::kStreamExtra, 0, 2, 554, "/h264?stream=1",
         "rtsp://127.0.0.82/h264?stream=1", true},
        {"Baokang", "127.0.0.83", StreamType::kStreamMain, 10554, 2, 10554, "/h264", "rtsp://127.0.0.83:10554/h264",
         true},
        {"Baokang", "127.0.0.84", StreamType::kStreamExtra, 0, 2, 554, "/h264", "rtsp://127.0.0.84:554/h264", true},
        {"Canon", "127.0.0.85", StreamType::kStreamMain, 0, 2, 554, "/profile1=u", "rtsp://127.0.0.85:554/profile1=u",
         true},
        {"Canon", "127.0.0.85", StreamType::kStreamExtra, 0, 0, 554, "/profile1=u", "rtsp://127.0.0.85:554/profile1=u",
         false},
        // A transport byte above multicast is taken for UDP, and kept so in the device's record.
        {"BellEncoder", "127.0.0.86", StreamType::kStreamMain, 0, 7, 8554, "/cam/realmonitor?channel=1&subtype=00",
         "rtsp://127.0.0.86:8554/cam/realmonitor?channel=1&subtype=00", true},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(std::string(c.brand) + " " + c.url);
        xlsim::CameraOptions options;
        options.address = c.address;
        options.port = c.cameraPort;
        // These must match the user and password that cameraRecord fills in by default, or the
        // camera would refuse the stream.
        options.credentials = {xlsim::Auth::digest, "root", "pa ss"};
        xlsim::RtspCamera rtsp(options);
        rtsp.addStream(xlsim::Stream{.path = c.path, .tracks = {xlsim::h264Track(xltest::h264Content())}});
        rtsp.start();
        cacheRtspPort(c.address, 8554);
        ServerInfo record = xltest::cameraRecord(c.address, 80);
        record.rtspPort = c.recordRtspPort;
        record.socketType = c.socketType;
        TComPtr<IClient> client = createClient(ClassID(c.brand), record);
        ASSERT_FALSE(client.empty());
        auto live = getComponentInstance<IStreamSource>(ClassID(std::string(c.brand) + ".MediaRealStream"),
                                                        ServerInfo::none, 1, c.type, std::string());
        ASSERT_FALSE(live.empty());
        xltest::FrameCount host;
        ASSERT_TRUE(live->start(host.proc()));
        EXPECT_TRUE(xltest::waitFor([&] { return host.frames > 3; }));
        const auto requests = rtsp.requests();
        ASSERT_FALSE(requests.empty());
        // The first request already has to carry the full URL. For the third HIKVISION stream that
        // is the bare address without a slash, although the camera serves "/".
        EXPECT_EQ(requests.front().uri, c.url);
        std::string transport;
        // If SETUP was sent more than once, the last Transport header is the one compared.
        for (const auto& request : requests)
            if (request.method == "SETUP")
                transport = request.header("Transport");
        // RTSP names client_port for RTP over UDP; over the RTSP connection itself the header
        // names interleaved channels instead.
        EXPECT_EQ(transport.find("client_port") != std::string::npos, c.udp) << transport;
        // proc() builds a new value at each call, so stop has to find the callback by its method
        // and object.
        EXPECT_TRUE(live->stop(host.proc()));
        EXPECT_TRUE(xltest::waitFor([&] { return rtsp.stats().playing == 0; }));
    }
}

TEST(BrandStreams, BellEncoderHasNoExtraStream) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::CameraOptions options;
    options.address = "127.0.0.87";
    xlsim::RtspCamera rtsp(options);
    rtsp.start();
    cacheRtspPort("127.0.0.87", rtsp.port());
    TComPtr<IClient> client = createClient(ClassID("BellEncoder"), xltest::cameraRecord("127.0.0.87", 80));
    auto extra = getComponentInstance<IStreamSource>(ClassID("BellEncoder.MediaRealStream"), ServerInfo::none, 1,
                                                     StreamType::kStreamExtra, std::string());
    ASSERT_FALSE(extra.empty());
    xltest::FrameCount host;
    // The component exists for the extra stream too; the refusal comes from start.
    EXPECT_FALSE(extra->start(host.proc()));
    // The camera is running and its port is cached, so an attempt to play would have been recorded
    // here.
    EXPECT_TRUE(rtsp.requests().empty());
}

TEST(BrandStreams, TwoCallbacksShareOneSessionUntilTheLastStops) {
    RPC::HttpRtsp::initComponentLibrary();
    xlsim::CameraOptions options;
    options.address = "127.0.0.88";
    xlsim::RtspCamera rtsp(options);
    rtsp.addStream(xlsim::Stream{.path = "/h264/ch1/main", .tracks = {xlsim::h264Track(xltest::h264Content())}});
    rtsp.start();
    cacheRtspPort("127.0.0.88", rtsp.port());
    TComPtr<IClient> client = createClient(ClassID("HIKVISION"), xltest::cameraRecord("127.0.0.88", 80));
    auto live = getComponentInstance<IStreamSource>(ClassID("HIKVISION.MediaRealStream"), ServerInfo::none, 1,
                                                    StreamType::kStreamMain, std::string());
    ASSERT_FALSE(live.empty());
    xltest::FrameCount first;
    xltest::FrameCount second;
    ASSERT_TRUE(live->start(first.proc()));
    ASSERT_TRUE(live->start(second.proc()));
    // Starting an attached callback again succeeds but adds nothing: the single stop of it below
    // is enough to end the session.
    ASSERT_TRUE(live->start(second.proc()));  // attached already
    EXPECT_TRUE(xltest::waitFor([&] { return first.frames > 3 && second.frames > 3; }));
    EXPECT_EQ(rtsp.stats().sessions, 1u);
    ASSERT_TRUE(live->stop(first.proc()));
    // Counting from here shows frames that came after the first callback left, not ones delivered
    // earlier.
    const int before = second.frames;
    EXPECT_TRUE(xltest::waitFor([&] { return second.frames > before + 3; }));  // the other still plays
    ASSERT_TRUE(live->stop(second.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return rtsp.stats().playing == 0; }));
}

}  // namespace
