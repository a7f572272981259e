// The RTSP wrapper as a host uses it, against the simulated camera on port 554 of its own loopback address:
// frames over each transport, the camera's faults, playback control, keep-alive, and closing from anywhere.
#include "base/ExpRtspClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "RtspCamera.h"
#include "RtspHost.h"
#include "TestContent.h"
#include "base/Log.h"
#include "platform/rtsp/MulticastStreamClient.h"
#include "platform/runtime/Digest.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

namespace {

using Quelto::Component::ServerInfo;
using Quelto::Stream::CMediaFrame;
using RPC::CExpRtspClient;
using rtsptest::Host;
using rtsptest::readQlav;
using xltest::waitFor;

// OpenSSL keeps its start per thread; started on the main thread it stays off the leak report.
[[maybe_unused]] const bool kCryptoStarted = !Quelto::Utils::CMd5::hexOf("").empty();
[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

constexpr const char* kAddress = "127.0.0.2";
constexpr const char* kUser = "admin";
constexpr const char* kPassword = "pa:ss w0rd";
constexpr const char* kGroup = "239.1.2.3";
constexpr uint16_t kGroupPort = 5000;

// Content made once per test process: a second of H.264 and of A-law.
struct Content {
    xlsim::TemporaryFolder folder;
    std::vector<uint8_t> h264 = xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 1}));
    std::vector<uint8_t> alaw = xlsim::readFile(xlsim::makeG711(folder.path(), xlsim::Codec::pcma, 1));
};

const Content& content() {
    static const Content made;
    return made;
}

xlsim::Stream liveStream(bool withVideo = true, std::string path = "/live") {
    xlsim::Stream stream{.path = std::move(path)};
    if (withVideo)
        stream.tracks.push_back(xlsim::h264Track(content().h264));
    stream.tracks.push_back(xlsim::g711Track(xlsim::Codec::pcma, content().alaw));
    stream.multicast = xlsim::MulticastGroup{kGroup, kGroupPort};
    return stream;
}

xlsim::CameraOptions cameraOptions(xlsim::Faults faults = {}) {
    xlsim::CameraOptions options;
    options.address = kAddress;
    options.port = 554;
    options.credentials = {xlsim::Auth::digest, kUser, kPassword};
    options.faults = std::move(faults);
    return options;
}

ServerInfo device(uint8_t socketType = 0) {
    ServerInfo info;
    info.address = kAddress;
    info.port = 554;
    info.userName = kUser;
    info.password = kPassword;
    info.socketType = socketType;
    return info;
}

std::vector<xlsim::RequestRecord> requestsOf(const xlsim::RtspCamera& camera, const std::string& method) {
    std::vector<xlsim::RequestRecord> found;
    for (const auto& r : camera.requests())
        if (r.method == method)
            found.push_back(r);
    return found;
}

bool tornDown(const xlsim::RtspCamera& camera) { return !requestsOf(camera, "TEARDOWN").empty(); }

// The frame data checksum as the 0x88 block must carry it, from its definition: the payload's little-endian
// words, a short last one padded with zeros.
uint32_t wordSum(const std::vector<uint8_t>& payload) {
    uint32_t sum = 0;
    for (size_t i = 0; i < payload.size(); ++i)
        sum += uint32_t{payload[i]} << (8 * (i % 4));
    return sum;
}

int stateOf(CExpRtspClient& client) {
    int state = -1;
    client.getSessionState(state);
    return state;
}

// The NAL unit types of an Annex B frame.
std::vector<int> nalTypes(const std::vector<uint8_t>& bytes) {
    std::vector<int> types;
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            types.push_back(bytes[i + 3] & 0x1f);
            i += 2;
        }
    return types;
}

TEST(ExpRtspClient, PlaysTheCameraOverEachTransport) {
    XL_REQUIRE_OWN_NETWORK();
    struct Case {
        const char* name;
        uint8_t socketType;
        bool multicast;
        int mode;
        const char* transport;  // what SETUP asks for
    };
    const Case cases[] = {
        {"tcp", 0, false, 1, "RTP/AVP/TCP;unicast"},  // the record's socketType decides over the mode
        {"udp", 1, false, 0, "RTP/AVP;unicast"},
        {"multicast", 2, true, 1, "RTP/AVP;multicast"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xlsim::RtspCamera camera(cameraOptions());
        camera.addStream(liveStream());
        camera.start();
        Host host;
        auto* client = new CExpRtspClient(device(c.socketType), "");
        ASSERT_TRUE(client->setMonitorChannel(5));
        ASSERT_TRUE(client->setFrameRate(15));
        client->setExtOption(c.multicast ? 1 : 0);
        ASSERT_EQ(client->attach(host.proc()), 1);
        EXPECT_EQ(stateOf(*client), CExpRtspClient::kStarting);
        ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), c.mode));
        ASSERT_TRUE(
            waitFor([&] { return host.videoCount() >= 20 && host.count('A') >= 20; }, std::chrono::seconds(10)));
        EXPECT_EQ(requestsOf(camera, "SETUP").front().header("Transport").rfind(c.transport, 0), 0u);
        EXPECT_TRUE(waitFor([&] { return stateOf(*client) == CExpRtspClient::kPlaying; }));
        ASSERT_NE(client->getSdp(), nullptr);
        EXPECT_NE(std::string(client->getSdp()).find("m=video"), std::string::npos);

        const auto frames = host.frames();
        std::vector<CMediaFrame> video, audio;
        for (const CMediaFrame& frame : frames) {
            ASSERT_TRUE(frame.valid());
            const auto qlav = readQlav(frame);
            ASSERT_TRUE(qlav) << "not a whole frame of the private format";
            EXPECT_EQ(frame.getChannel(), 5);
            EXPECT_EQ(qlav->channel, 5);
            ASSERT_TRUE(qlav->block(0x88));
            EXPECT_EQ(rtsptest::le32(qlav->block(0x88)->data() + 1), wordSum(qlav->payload))
                << frame.getType() << " " << frame.getSequence() << ": the data checksum";
            if (frame.getType() == 'A') {
                EXPECT_EQ(qlav->type, 0xF0);
                ASSERT_TRUE(qlav->block(0x83));
                EXPECT_EQ((*qlav->block(0x83))[2], 14);  // A-law
                EXPECT_EQ(qlav->payload.size(), 160u);   // one 20 ms packet
                audio.push_back(frame);
                continue;
            }
            ASSERT_TRUE(frame.getType() == 'I' || frame.getType() == 'P') << frame.getType();
            EXPECT_EQ(qlav->type, frame.getType() == 'I' ? 0xFD : 0xFC);
            const std::vector<int> units = nalTypes(qlav->payload);
            if (frame.getType() == 'I') {
                EXPECT_NE(std::find(units.begin(), units.end(), 7), units.end());
                EXPECT_NE(std::find(units.begin(), units.end(), 8), units.end());
                EXPECT_NE(std::find(units.begin(), units.end(), 5), units.end());
                ASSERT_TRUE(qlav->block(0x81));
                EXPECT_EQ((*qlav->block(0x81))[2], 2);   // H.264
                EXPECT_EQ((*qlav->block(0x81))[3], 15);  // the rate that was set
            }
            video.push_back(frame);
        }
        ASSERT_FALSE(video.empty());
        EXPECT_EQ(video.front().getType(), 'I');
        // Each medium counts on by one and moves on by its own frame time, in milliseconds.
        for (size_t i = 1; i < video.size(); ++i) {
            EXPECT_EQ(video[i].getSequence(), video[i - 1].getSequence() + 1);
            EXPECT_EQ(video[i].getTimeStamp(), video[i - 1].getTimeStamp() + 40);
        }
        for (size_t i = 1; i < audio.size(); ++i) {
            EXPECT_EQ(audio[i].getSequence(), audio[i - 1].getSequence() + 1);
            EXPECT_EQ(audio[i].getTimeStamp(), audio[i - 1].getTimeStamp() + 20);
        }

        const size_t before = host.total();
        client->Close();
        const size_t after = host.total();
        ASSERT_TRUE(waitFor([&] { return tornDown(camera); }));
        EXPECT_EQ(host.total(), after) << "a frame came after Close returned";
        EXPECT_GE(after, before);
        EXPECT_EQ(host.emptyCount(), 0u) << "Close marks no end";
    }
}

// A URL's user information serves when the record has none, and no log line shows its password or a
// password parameter of its path.
TEST(ExpRtspClient, LogsNoCredentialOfAUrl) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::RtspCamera camera(cameraOptions());
    camera.addStream(liveStream(true, "/live;pwd=s3cr3t"));  // brands put passwords in paths too
    camera.start();
    ServerInfo info = device();
    info.userName.clear();
    info.password.clear();
    Host host;
    testing::internal::CaptureStdout();
    auto* client = new CExpRtspClient(info, "");
    client->attach(host.proc());
    const std::string url = "rtsp://admin:pa%3Ass%20w0rd@127.0.0.2/live;pwd=s3cr3t";
    ASSERT_TRUE(client->startRtspClient(url.c_str(), 0));
    const bool played = waitFor([&] { return host.videoCount() >= 1; });
    client->Close();
    const bool closed = waitFor([&] { return tornDown(camera); });
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(played);
    ASSERT_TRUE(closed);
    EXPECT_NE(log.find("rtsp url=rtsp://admin:***@127.0.0.2/live;pwd=***,mode=0"), std::string::npos) << log;
    EXPECT_EQ(log.find("w0rd"), std::string::npos) << log;
    EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
}

TEST(ExpRtspClient, EndsAFailedStreamWithOneEmptyFrame) {
    XL_REQUIRE_OWN_NETWORK();
    struct Case {
        const char* name;
        xlsim::Faults faults;
        uint8_t socketType = 0;
        bool ends = false;
        bool audioOnly = false;
        bool stall = false;  // the camera falls silent for longer than the idle time-out
    };
    const auto make = [](const char* name, auto set) {
        Case c;
        c.name = name;
        set(c);
        return c;
    };
    const Case cases[] = {
        make("loss", [](Case& c) { c.faults.lossRate = 0.05, c.socketType = 1; }),
        make("reordering", [](Case& c) { c.faults.reorderRate = 0.2, c.socketType = 1; }),
        make("split reads", [](Case& c) { c.faults.writeChunk = 1; }),
        make("short stall",
             [](Case& c) { c.faults.stallAfter = 40, c.faults.stallFor = std::chrono::milliseconds(300); }),
        make("hang-up", [](Case& c) { c.faults.hangUpAfter = 60, c.ends = true; }),
        make("refused", [](Case& c) { c.faults.refuseConnections = true, c.ends = true; }),
        make("wrong password", [](Case& c) { c.faults.wrongPassword = true, c.ends = true; }),
        make("silence", [](Case& c) { c.stall = true, c.ends = true; }),
        make("no video", [](Case& c) { c.audioOnly = true, c.ends = true; }),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xlsim::RtspCamera camera(cameraOptions(c.faults));
        camera.addStream(liveStream(!c.audioOnly));
        camera.start();
        Host host;
        auto* client = new CExpRtspClient(device(c.socketType), "");
        client->attach(host.proc());
        ASSERT_TRUE(client->setStreamIdleTimeout(10000));
        ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 0));
        if (c.stall) {
            ASSERT_TRUE(waitFor([&] { return host.videoCount() >= 5; }));
            camera.stall(std::chrono::seconds(30));
            // The time-out counts on the monotonic clock, which the test moves on.
            ASSERT_TRUE(waitFor([&] {
                Quelto::Bascor::Testing::advanceClock(1000);
                return host.emptyCount() > 0;
            }));
        }
        if (c.ends) {
            ASSERT_TRUE(waitFor([&] { return host.emptyCount() == 1; }, std::chrono::seconds(10)));
            EXPECT_TRUE(waitFor([&] { return stateOf(*client) == CExpRtspClient::kTornDown; }));
        } else {
            // Damaged frames are dropped and the stream goes on.
            ASSERT_TRUE(waitFor([&] { return host.videoCount() >= 50; }, std::chrono::seconds(10)));
            uint64_t last = 0;
            for (const CMediaFrame& frame : host.frames()) {
                if (frame.getType() == 'A')
                    continue;
                ASSERT_TRUE(readQlav(frame));
                EXPECT_GT(frame.getTimeStamp() + (last == 0 ? 1 : 0), last) << "video out of order";
                last = frame.getTimeStamp();
            }
        }
        if (c.audioOnly) {
            EXPECT_TRUE(requestsOf(camera, "PLAY").empty()) << "a stream that cannot be restored is not played";
        }
        client->Close();
        EXPECT_EQ(host.emptyCount(), c.ends ? 1u : 0u);
        camera.stop();
    }
}

TEST(ExpRtspClient, PausesResumesAndSeeksARecording) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::CameraOptions options = cameraOptions();
    options.supportedRequire = {"onvif-replay"};
    xlsim::RtspCamera camera(options);
    camera.addStream(liveStream());
    camera.start();
    Host host;
    auto* client = new CExpRtspClient(device(), "");
    client->attach(host.proc());
    EXPECT_EQ(client->setOptions(3, "Param", "2014-05-21 13:45:30"), -1) << "a range needs both ends";
    EXPECT_EQ(client->setOptions(3, "Param", "2014-05-21 13:45:30Z;2014-05-21 14:00:00Z"), 0);
    // Headers given before the start go out with the first request of their method.
    EXPECT_EQ(client->setOptions(3, "Require", "onvif-replay"), 0);
    EXPECT_EQ(client->setOptions(3, "Scale", "2\r\nRequire: other"), -1) << "a line end writes a header";
    EXPECT_EQ(client->setOptions(42, "Scale", "2"), -1) << "no such method";
    EXPECT_EQ(client->setOptions(3, nullptr, "2"), -1);
    EXPECT_EQ(client->Resume(false), -1);
    EXPECT_EQ(client->seekByTime(Quelto::Bascor::CTime(2014, 5, 21, 13, 50, 0)), -1);
    ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 0));

    ASSERT_TRUE(waitFor([&] { return host.videoCount() >= 5; }));
    ASSERT_EQ(requestsOf(camera, "PLAY").size(), 1u);
    EXPECT_EQ(requestsOf(camera, "PLAY")[0].header("Range"), "clock=20140521T134530Z-20140521T140000Z");
    EXPECT_EQ(requestsOf(camera, "PLAY")[0].header("Require"), "onvif-replay");
    EXPECT_EQ(requestsOf(camera, "PLAY")[0].header("Scale"), "");
    EXPECT_EQ(requestsOf(camera, "DESCRIBE")[0].header("Require"), "") << "only the method it was given for";

    EXPECT_EQ(client->Pause(), 0);
    ASSERT_TRUE(waitFor([&] { return requestsOf(camera, "PAUSE").size() == 1; }));
    EXPECT_EQ(client->Resume(true), -1);
    EXPECT_EQ(client->Resume(false), 0);
    ASSERT_TRUE(waitFor([&] { return requestsOf(camera, "PLAY").size() == 2; }));
    EXPECT_EQ(requestsOf(camera, "PLAY")[1].header("Range"), "") << "resuming goes on from the pause";

    EXPECT_EQ(client->seekByTime(Quelto::Bascor::CTime(2014, 5, 21, 13, 50, 0)), 0);
    ASSERT_TRUE(waitFor([&] { return requestsOf(camera, "PLAY").size() == 3; }));
    EXPECT_EQ(requestsOf(camera, "PLAY")[2].header("Range"), "clock=20140521T135000Z-20140521T140000Z");
    EXPECT_EQ(client->seek(10, 0), -1);

    // Extension headers and requests, as the playback sources send them.
    EXPECT_EQ(client->setOptions(3, "Scale", "2.0"), 0);
    EXPECT_GE(client->sendExtMsg(3, nullptr), 0);
    ASSERT_TRUE(waitFor([&] { return requestsOf(camera, "PLAY").size() == 4; }));
    EXPECT_EQ(requestsOf(camera, "PLAY")[3].header("Scale"), "2.0");
    EXPECT_EQ(client->SendExtMsgToRtspClient(6, nullptr), -1);
    EXPECT_GE(client->SendExtMsgToRtspClient(6, "brightness: 5\r\n"), 0);
    ASSERT_TRUE(waitFor([&] { return requestsOf(camera, "SET_PARAMETER").size() == 1; }));
    const auto set = requestsOf(camera, "SET_PARAMETER")[0];
    EXPECT_EQ(set.body, "brightness: 5\r\n");
    EXPECT_EQ(set.header("Content-Type"), "text/parameters");

    const size_t frames = host.videoCount();
    ASSERT_TRUE(waitFor([&] { return host.videoCount() > frames; })) << "the stream plays on";
    client->Close();
    ASSERT_TRUE(waitFor([&] { return tornDown(camera); }));
    EXPECT_EQ(host.emptyCount(), 0u);
}

TEST(ExpRtspClient, KeepsTheSessionAlive) {
    XL_REQUIRE_OWN_NETWORK();
    struct Case {
        int method;
        const char* request;  // what comes at half the camera's session time-out; null for nothing
    };
    const Case cases[] = {{0, "OPTIONS"}, {7, "GET_PARAMETER"}, {-1, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        xlsim::CameraOptions options = cameraOptions();
        options.sessionTimeout = std::chrono::seconds(60);
        xlsim::RtspCamera camera(options);
        camera.addStream(liveStream());
        camera.start();
        Host host;
        auto* client = new CExpRtspClient(device(), "");
        EXPECT_FALSE(client->setKeepaliveMethod(5));
        ASSERT_TRUE(client->setKeepaliveMethod(c.method));
        EXPECT_FALSE(client->setKeepaliveMethod(6)) << "and the method set stays";
        client->setStreamIdleTimeout(0);
        client->attach(host.proc());
        ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 0));
        ASSERT_TRUE(waitFor([&] { return host.videoCount() >= 2 && !requestsOf(camera, "PLAY").empty(); }));
        const size_t requests = camera.requests().size();
        const size_t reports = camera.rtcp().size();
        Quelto::Bascor::Testing::advanceClock(30000);
        // The tick that sends a keep-alive sends a receiver report behind it on the same connection.
        ASSERT_TRUE(waitFor([&] { return camera.rtcp().size() > reports; }));
        const auto all = camera.requests();
        std::vector<std::string> later;
        for (size_t i = requests; i < all.size(); ++i)
            later.push_back(all[i].method);
        if (c.request == nullptr) {
            EXPECT_TRUE(later.empty()) << later.front();
        } else {
            ASSERT_EQ(later.size(), 1u);
            EXPECT_EQ(later[0], c.request);
            EXPECT_FALSE(all[requests].header("Session").empty());
            EXPECT_EQ(all[requests].status, 200);
        }
        client->Close();
        ASSERT_TRUE(waitFor([&] { return tornDown(camera); }));
    }
}

// The parse path, for the brands whose streams need repairs: its frames carry the wrapper's channel too.
TEST(ExpRtspClient, ParsePathCarriesTheMonitorChannel) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::RtspCamera camera(cameraOptions());
    camera.addStream(liveStream());
    camera.start();
    Host host;
    auto* client = new CExpRtspClient(device(), "Watchnet");
    ASSERT_TRUE(client->setMonitorChannel(7));
    client->attach(host.proc());
    ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 0));
    ASSERT_TRUE(waitFor([&] { return host.videoCount() >= 10 && host.count('A') >= 10; }));
    client->Close();
    ASSERT_TRUE(waitFor([&] { return tornDown(camera); }));
    for (const CMediaFrame& frame : host.frames()) {
        const auto qlav = readQlav(frame);
        ASSERT_TRUE(qlav);
        EXPECT_EQ(frame.getChannel(), 7);
        EXPECT_EQ(qlav->channel, 7);
    }
    EXPECT_EQ(host.emptyCount(), 0u);
}

TEST(RtspBuffer, TakesThePathOfItsBrand) {
    struct Case {
        const char* brand;
        int index;
    };
    const Case cases[] = {{"", RPC::CRtspBuffer::kLibrary},
                          {"Videotrec", RPC::CRtspBuffer::kParseDefaults},
                          {"Watchnet", RPC::CRtspBuffer::kParseDefaults},
                          {"YaanPtzCtrl", RPC::CRtspBuffer::kParseDefaults},
                          {"Shepherd", RPC::CRtspBuffer::kShepherd},
                          {"Airpop", RPC::CRtspBuffer::kAirpop},
                          {"Xunmei", RPC::CRtspBuffer::kXunmei}};
    for (const Case& c : cases)
        EXPECT_EQ(RPC::CRtspBuffer(c.brand).brand(), c.index) << c.brand;

    // The parse path takes the session's RTP packets: one too short to hold any payload means that the stream
    // is gone, and a null one is refused.
    RPC::CRtspBuffer parsed("Videotrec");
    Host parsedHost;
    parsed.attach(parsedHost.proc());
    const uint8_t header[] = {0x80, 96, 0, 1, 0, 0, 0, 0};
    EXPECT_EQ(parsed.Put({header, sizeof header}), 0);
    EXPECT_EQ(parsed.Put({nullptr, 0}), -1);
    EXPECT_EQ(parsedHost.total(), 1u);
    EXPECT_EQ(parsedHost.emptyCount(), 1u);
    // Before its setup the library path has nothing to assemble with: the stream is over, once.
    RPC::CRtspBuffer library("");
    Host host;
    library.attach(host.proc());
    const uint8_t packet[] = {0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0x65, 0x88};
    EXPECT_EQ(library.Put({packet, sizeof packet}), 0);
    EXPECT_EQ(library.Put({packet, sizeof packet}), 0);
    EXPECT_EQ(host.emptyCount(), 1u);
}

TEST(ExpRtspClient, AttachesEachCallbackOnce) {
    Host first, second;
    auto* client = new CExpRtspClient(device(), "");
    EXPECT_EQ(client->attach(first.proc()), 1);
    EXPECT_EQ(client->attach(first.proc()), 0);
    EXPECT_EQ(client->attach(second.proc()), 2);
    EXPECT_EQ(client->detach(first.proc()), 1);
    EXPECT_EQ(client->detach(first.proc()), -1);
    EXPECT_EQ(client->getSdp(), nullptr);
    EXPECT_EQ(client->Pause(), 0);
    EXPECT_EQ(client->sendExtMsg(3, "x"), 0);
    EXPECT_EQ(client->SendExtMsgToRtspClient(3, "x"), -1);
    client->Close();  // never started: nothing but the buffer to let go of
}

// Close from inside a callback: the frame being delivered, or the end-of-stream mark.
TEST(ExpRtspClient, BearsCloseFromAFrameCallback) {
    XL_REQUIRE_OWN_NETWORK();
    struct Case {
        const char* name;
        const char* brand;
        bool onEnd;
    };
    const Case cases[] = {{"library path", "", false}, {"parse path", "Shepherd", false}, {"end mark", "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xlsim::RtspCamera camera(cameraOptions());
        camera.addStream(liveStream());
        camera.start();
        Host host;
        auto* client = new CExpRtspClient(device(), c.brand);
        std::atomic<bool> closed{false};
        std::atomic<int> afterClose{0};
        host.hook = [&](const CMediaFrame& frame) {
            if (closed) {
                ++afterClose;
                return;
            }
            if (c.onEnd ? !frame.valid() : frame.valid() && frame.getType() == 'P') {
                client->Close();
                closed = true;
            }
        };
        client->attach(host.proc());
        ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 0));
        if (c.onEnd) {
            ASSERT_TRUE(waitFor([&] { return host.videoCount() >= 3; }));
            camera.hangUp();
        }
        ASSERT_TRUE(waitFor([&] { return closed.load(); }));
        if (!c.onEnd) {
            ASSERT_TRUE(waitFor([&] { return tornDown(camera); }));
        }
        EXPECT_EQ(afterClose, 0);
        camera.stop();
    }
}

// From another thread, no callback runs once Close has returned, however busy the stream is.
TEST(ExpRtspClient, CallsNoCallbackAfterCloseReturns) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::CameraOptions options = cameraOptions();
    options.pacing = xlsim::Pacing::asFastAsPossible;
    xlsim::RtspCamera camera(options);
    camera.addStream(liveStream());
    camera.start();
    // Each round's host stays, so that a late callback would be counted, not lost.
    struct Round {
        Host host;
        std::atomic<bool> returned{false};
        std::atomic<int> late{0};
    };
    std::vector<std::unique_ptr<Round>> rounds;
    for (int i = 0; i < 5; ++i) {
        Round& round = *rounds.emplace_back(std::make_unique<Round>());
        round.host.hook = [&round](const CMediaFrame&) {
            if (round.returned)
                ++round.late;
        };
        auto* client = new CExpRtspClient(device(), i % 2 == 0 ? "" : "Videotrec");
        client->attach(round.host.proc());
        ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 0));
        ASSERT_TRUE(waitFor([&] { return round.host.total() >= 20; }));
        client->Close();
        round.returned = true;
    }
    for (const auto& round : rounds)
        EXPECT_EQ(round->late, 0);
}

// A second recorder on the machine joins the same group and port as the first: both get the stream, and the
// first goes on getting it.
TEST(ExpRtspClient, TwoHostsPlayOneMulticastStream) {
    XL_REQUIRE_OWN_NETWORK();
    xlsim::RtspCamera camera(cameraOptions());
    camera.addStream(liveStream());
    camera.start();
    Host first, second;
    auto* one = new CExpRtspClient(device(2), "");
    auto* two = new CExpRtspClient(device(2), "");
    for (auto [client, host] : {std::pair{one, &first}, std::pair{two, &second}}) {
        client->setExtOption(1);
        ASSERT_EQ(client->attach(host->proc()), 1);
    }
    ASSERT_TRUE(one->startRtspClient(camera.url("/live").c_str(), 1));
    ASSERT_TRUE(waitFor([&] { return first.videoCount() >= 5; }));
    ASSERT_TRUE(two->startRtspClient(camera.url("/live").c_str(), 1));
    const size_t firstBefore = first.videoCount();
    EXPECT_TRUE(
        waitFor([&] { return second.videoCount() >= 30 && second.count('A') >= 30; }, std::chrono::seconds(10)));
    EXPECT_GE(first.videoCount(), firstBefore + 25);
    EXPECT_EQ(first.emptyCount() + second.emptyCount(), 0u);
    // Each gets whole frames; one that joins a group under way may begin with a picture that is not a key frame.
    for (const Host* host : {&first, &second})
        for (const CMediaFrame& frame : host->frames())
            ASSERT_TRUE(readQlav(frame));
    one->Close();
    two->Close();
}

// The multicast client that needs no RTSP: a camera that casts on its own, with the codec given by the caller.
TEST(MulticastStreamClient, PlaysACameraThatCastsByItself) {
    XL_REQUIRE_OWN_NETWORK();
    using Quelto::Rivosvr::IMulticastStreamClient;
    xlsim::RtspCamera camera(cameraOptions());
    xlsim::Stream stream{.path = "/cast", .tracks = {xlsim::h264Track(content().h264)}};
    stream.multicast = xlsim::MulticastGroup{kGroup, kGroupPort};
    camera.addStream(std::move(stream));
    camera.start();
    camera.startMulticast("/cast");

    Host host;
    std::unique_ptr<IMulticastStreamClient> refused(IMulticastStreamClient::Create(IMulticastStreamClient::kClientRtp));
    ASSERT_TRUE(refused);
    EXPECT_LT(refused->Start(kGroup, kGroupPort, host.proc(), {.encoding = 4}), 0) << "no such codec";

    std::unique_ptr<IMulticastStreamClient> client(IMulticastStreamClient::Create(IMulticastStreamClient::kClientRtp));
    ASSERT_EQ(client->Start(kGroup, kGroupPort, host.proc(), {.encoding = 1}), 0);
    ASSERT_TRUE(waitFor([&] { return host.count('I') >= 1 && host.count('P') >= 10; }));
    for (const CMediaFrame& frame : host.frames())
        ASSERT_TRUE(readQlav(frame));

    camera.stopMulticast("/cast");
    ASSERT_TRUE(waitFor([&] {
        Quelto::Bascor::Testing::advanceClock(5000);
        return host.emptyCount() == 1;
    }));
    Quelto::Bascor::Testing::advanceClock(IMulticastStreamClient::kSilenceMs);
    client.reset();  // its creator frees it, which stops it
    EXPECT_EQ(host.emptyCount(), 1u);
}

}  // namespace
