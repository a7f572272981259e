// JVC through its class IDs against the scripted camera: the RTSP path of each stream type and the VN-V685U's
// MPEG-4 over HTTP; the PTZ requests of the camera API road and the Pelco-D frames of the serial tunnel; the
// camera's programming for pushes; the base, capability and encoder tables read and written back.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include <atomic>
#include <mutex>
#include <thread>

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
#include "base/Network.h"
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
using xltest::Call;
using xltest::operator+;
using xltest::parsed;
using xltest::runTable;
using Strings = std::vector<std::string>;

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
        const auto session = RPC::makeClosed<RPC::HttpRtsp::CJVCMediaSession>(
            http, 3, Quelto::Media::kVideoGroupDefault, static_cast<Quelto::Media::StreamType>(type));
        return session->target(camera, 554);
    };
    // Before the configuration manager has stored the model, nothing plays.
    EXPECT_FALSE(targetOf(0));
    const auto session = RPC::makeClosed<RPC::HttpRtsp::CJVCMediaSession>(http, 0, Quelto::Media::kVideoGroupDefault,
                                                                          Quelto::Media::kStreamMain);
    xltest::FrameCount frames;
    EXPECT_FALSE(session->StartMediaSession(frames.proc()));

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
    EXPECT_FALSE(session->GetSessionState(state));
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
    EXPECT_EQ(video[0].raw, "GET /api/video?encode=mpeg4 HTTP/1.1\r\nHost: 127.0.0.133:" +
                                std::to_string(camera.http.port()) + "\r\n\r\n");

    ASSERT_TRUE(live->stop(first.proc()));
    const int before = second.frames;
    camera.http.sendHeld(mpeg4Frames(6, 40));
    EXPECT_TRUE(xltest::waitFor([&] { return second.frames >= before + 3; }, 8s));
    ASSERT_TRUE(live->stop(second.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return camera.http.heldConnections() == 0; }, 5s));
}

// ---- PTZ

using Space = IPtz::Space;

TEST(JVCPtz, TheCameraApiRoadSendsOneParameterRequestPerCommand) {
    RPC::HttpRtsp::initComponentLibrary();
    JvcCamera camera("127.0.0.134", "VN-V217");
    camera.connect();
    auto ptz = getComponentInstance<IPtz>(ClassID("JVC"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());
    auto* jvc = dynamic_cast<RPC::HttpRtsp::CJVCPtzCtrl*>(ptz.get());
    ASSERT_NE(jvc, nullptr);
    const std::string p = "/api/param?";
    const std::string panRight50 =
        "camera.motion.pan.mode=right&camera.motion.pan.status=start&camera.motion.pan.speed=50";
    Json::Value panStop;
    panStop["Pan"]["cmd"] = "Stop";
    Json::Value focus;
    focus["Focus"]["cmd"] = "Near";
    runTable(
        camera.http,
        {
            {"pan right 0.5", [&] { return ptz->moveContinuously(Space(0.5f, 0, 0), 0); }, true, {p + panRight50}},
            {"stop the pan", [&] { return ptz->stopMove(); }, true, {p + "camera.motion.pan.status=stop"}},
            {"left and up, speed 7",
             [&] { return ptz->moveContinuously(Space(-0.3f, 0.9f, 0), 0); },
             true,
             {p + "camera.motion.tilt.mode=up&camera.motion.tilt.status=start&camera.motion.tilt.speed=87"
                  "&camera.motion.pan.mode=left&camera.motion.pan.status=start&camera.motion.pan.speed=87"}},
            // The zero vector stops the running move, both axes of a diagonal.
            {"zero vector",
             [&] { return ptz->moveContinuously(Space(0, 0, 0), 0); },
             true,
             {p + "camera.motion.tilt.status=stop&camera.motion.pan.status=stop"}},
            {"down at the least speed",
             [&] { return ptz->moveContinuously(Space(0, -0.05f, 0), 0); },
             true,
             {p + "camera.motion.tilt.mode=down&camera.motion.tilt.status=start&camera.motion.tilt.speed=12"}},
            {"zoom out at full speed",
             [&] { return ptz->moveContinuously(Space(0, 0, -1), 0); },
             true,
             {p + "camera.motion.zoom.mode=out&camera.motion.zoom.status=start&camera.motion.zoom.speed=100"}},
            {"goto preset 5", [&] { return ptz->gotoPreset(5); }, true, {p + "camera.position(5).status=goto"}},
            {"set preset 2", [&] { return ptz->setPreset(2, "door"); }, true, {p + "camera.position(2).status=save"}},
            // The interface has no focus, iris or preset removal: nothing is sent.
            {"focus", [&] { return ptz->focusManually(0.5f); }, false, {}},
            {"iris", [&] { return ptz->adjustIris(-0.5f); }, false, {}},
            {"remove preset", [&] { return ptz->removePreset(5); }, false, {}},
            // A preset between does not make stopMove forget the zoom.
            {"stop the zoom", [&] { return ptz->stopMove(); }, true, {p + "camera.motion.zoom.status=stop"}},
            {"nothing left to stop", [&] { return ptz->stopMove(); }, true, {}},
            {"zoom in 0.3",
             [&] { return ptz->moveContinuously(Space(0, 0, 0.3f), 0); },
             true,
             {p + "camera.motion.zoom.mode=in&camera.motion.zoom.status=start&camera.motion.zoom.speed=25"}},
            {"a pan stop handed to start",
             [&] { return jvc->start(0, panStop); },
             true,
             {p + "camera.motion.tilt.status=stop&camera.motion.pan.status=stop"}},
            {"stop of a focus", [&] { return jvc->stop(0, focus); }, false, {}},
            {"presets are not listed",
             [&] {
                 Json::Value presets;
                 return ptz->getPresets(presets);
             },
             false,
             {}},
        });

    // A refusal, by status or by "NG", is false.
    camera.http.on("/api/param?camera.position(1).status=goto", xlsim::ScriptedReply::text("", 500));
    camera.http.on("/api/param?camera.position(2).status=goto", xlsim::ScriptedReply::text("NG"));
    EXPECT_FALSE(ptz->gotoPreset(1));
    EXPECT_FALSE(ptz->gotoPreset(2));
}

// The camera's serial port as a TCP port: it records every byte that arrives and counts the connections.
class SerialPort {
public:
    SerialPort(const std::string& address, uint16_t port) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
        EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        ::listen(m_listener, 4);
        m_thread = std::thread([this] { run(); });
    }
    ~SerialPort() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    std::string bytes() const {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    int connections() const { return m_connections; }
    bool waitForBytes(size_t count) const {
        return xltest::waitFor([&] { return bytes().size() >= count; }, 3s);
    }

private:
    void run() {
        std::vector<pollfd> fds{{m_listener, POLLIN, 0}};
        while (!m_stop) {
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP)))
                    continue;
                char buffer[256];
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n > 0) {
                    std::lock_guard lock(m_mutex);
                    m_bytes.append(buffer, static_cast<size_t>(n));
                } else {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                }
            }
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept(m_listener, nullptr, nullptr);
                if (fd >= 0) {
                    ++m_connections;
                    fds.push_back({fd, POLLIN, 0});
                }
            }
        }
        for (size_t i = 1; i < fds.size(); ++i)
            if (fds[i].fd >= 0)
                ::close(fds[i].fd);
    }

    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    mutable std::mutex m_mutex;
    std::string m_bytes;
    std::thread m_thread;
};

std::string frame(std::initializer_list<int> bytes) {
    std::string text;
    for (const int b : bytes)
        text += static_cast<char>(b);
    return text;
}

std::string tunnelRequest(const xlsim::ScriptedCamera& camera) {
    return "/api/receive?from=network&from.ip=" + RPC::localIpOnConn(camera.address(), camera.port()) +
           "&from.protocol=tcp_passive&from.ip_translate=off&to=serial(1)";
}

TEST(JVCPtz, TheSerialRoadWritesPelcoDFramesThroughTheTunnel) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    JvcCamera camera("127.0.0.135", "VN-H57");
    camera.http.on("/api/receive*", xlsim::ScriptedReply::text("OK"));
    SerialPort serial("127.0.0.135", 49152);
    camera.connect();
    auto ptz = getComponentInstance<IPtz>(ClassID("JVC"), ServerInfo::none, 0);
    ASSERT_FALSE(ptz.empty());

    const size_t before = camera.http.targets().size();
    ASSERT_TRUE(ptz->moveContinuously(Space(0.5f, 0, 0), 0));
    // The tunnel is asked for once, on a kept-alive request with the local address of the route to the camera.
    const auto requests = camera.http.requests();
    ASSERT_EQ(xltest::targetsSince(camera.http, before), Strings{tunnelRequest(camera.http)});
    EXPECT_EQ(requests.back().header("Connection"), "Keep-Alive");
    struct Step {
        const char* what;
        std::function<bool()> call;
        bool answer;
        std::string frame;  // empty: none written
    };
    const Step steps[] = {
        {"stop", [&] { return ptz->stopMove(); }, true, frame({0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01})},
        {"zoom in", [&] { return ptz->moveContinuously(Space(0, 0, 1), 0); }, true,
         frame({0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21})},
        {"zero vector", [&] { return ptz->moveContinuously(Space(0, 0, 0), 0); }, true,
         frame({0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01})},
        {"left down, speed 8", [&] { return ptz->moveContinuously(Space(-1, -1, 0), 0); }, true,
         frame({0xFF, 0x01, 0x00, 0x14, 0x3F, 0x3F, 0x93})},
        {"goto preset 5", [&] { return ptz->gotoPreset(5); }, true, frame({0xFF, 0x01, 0x00, 0x07, 0x00, 0x05, 0x0D})},
        {"focus near", [&] { return ptz->focusManually(0.5f); }, true,
         frame({0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02})},
        {"remove preset", [&] { return ptz->removePreset(5); }, false, ""},
    };
    ASSERT_TRUE(serial.waitForBytes(7));
    EXPECT_EQ(serial.bytes(), frame({0xFF, 0x01, 0x00, 0x02, 0x1F, 0x1F, 0x41}));  // right at half speed
    for (const Step& step : steps) {
        const size_t had = serial.bytes().size();
        EXPECT_EQ(step.call(), step.answer) << step.what;
        if (!step.frame.empty()) {
            EXPECT_TRUE(serial.waitForBytes(had + 7)) << step.what;
            EXPECT_EQ(serial.bytes().substr(had), step.frame) << step.what;
        }
    }
    EXPECT_EQ(serial.connections(), 1);  // the connection is kept between frames
    EXPECT_EQ(camera.http.targets().size(), before + 1);
}

TEST(JVCPtz, ARefusedOrUnreachableTunnelFailsTheCommand) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    JvcCamera camera("127.0.0.136", "VN-H137");
    camera.http.on("/api/receive*", xlsim::ScriptedReply::text("<html>403 Forbidden</html>"));
    camera.http.on("/api/stop?to=serial(1)", xlsim::ScriptedReply::text("OK"));
    camera.connect();
    auto ptz = getComponentInstance<IPtz>(ClassID("JVC"), ServerInfo::none, 0);
    size_t before = camera.http.targets().size();
    EXPECT_FALSE(ptz->moveContinuously(Space(0, 0.5f, 0), 0));
    EXPECT_EQ(xltest::targetsSince(camera.http, before),
              (Strings{tunnelRequest(camera.http), "/api/stop?to=serial(1)"}));

    // The camera opens the tunnel, but nothing listens on its port: the stop is false too, and the camera is
    // told to close the tunnel, so that the next command asks for it again.
    camera.http.on("/api/receive*", xlsim::ScriptedReply::text("OK"));
    for (int attempt = 0; attempt < 2; ++attempt) {
        before = camera.http.targets().size();
        EXPECT_FALSE(ptz->stopMove()) << attempt;
        EXPECT_EQ(xltest::targetsSince(camera.http, before),
                  (Strings{tunnelRequest(camera.http), "/api/stop?to=serial(1)"}))
            << attempt;
    }
}

TEST(JVCPtz, AModelWithoutPtzTakesCommandsAndDropsThem) {
    RPC::HttpRtsp::initComponentLibrary();
    JvcCamera camera("127.0.0.137", "VN-X100");
    camera.connect();
    auto ptz = getComponentInstance<IPtz>(ClassID("JVC"), ServerInfo::none, 0);
    const size_t before = camera.http.targets().size();
    Json::Value command;
    command["Zoom"]["cmd"] = "Tele";
    EXPECT_TRUE(ptz->moveContinuously(Space(0.5f, 0.5f, 0), 0));
    EXPECT_TRUE(ptz->moveContinuously(Space(0, 0, 0), 0));
    EXPECT_TRUE(ptz->gotoPreset(3));
    EXPECT_TRUE(ptz->removePreset(3));
    EXPECT_TRUE(ptz->focusManually(-0.2f));
    EXPECT_TRUE(ptz->adjustIris(0.2f));
    EXPECT_TRUE(dynamic_cast<RPC::HttpRtsp::CJVCPtzCtrl*>(ptz.get())->start(0, command));
    EXPECT_FALSE(ptz->stopMove());
    EXPECT_EQ(camera.http.targets().size(), before);

    // Without any model stored, nothing can be sent.
    JvcCamera unknown("127.0.0.138", "");
    CHttpClient http(xltest::cameraRecord("127.0.0.138", unknown.http.port()));
    RPC::HttpRtsp::CJVCPtzCtrl direct(http);
    EXPECT_FALSE(direct.moveContinuously(Space(0.5f, 0, 0), 0));
    EXPECT_FALSE(direct.start(0, command));
    EXPECT_TRUE(unknown.http.targets().empty());
}

// ---- Events

TEST(JVCEvents, AttachProgramsTheCameraAndPushesAreOnlyLogged) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    JvcCamera camera("127.0.0.139");
    camera.connect();
    auto events = getComponentInstance<Quelto::Manager::IEventManager>(ClassID("JVC"), ServerInfo::none);
    ASSERT_FALSE(events.empty());
    const std::string local = RPC::localIpOnConn(camera.http.address(), camera.http.port());
    ASSERT_FALSE(local.empty());
    const std::string to = "tcpto/" + local + "/8686/none/";
    const Strings programming = {
        "/api/param?camera.detection.status=on&camera.detection.level=80"
        "&camera.detection.area=FE3FFF9FFFCFFFE7FFF3FFF9FFFC7FFE3F&camera.status=save"
        "&application.event(1).status=on&application.event(1).action=" +
            to + "jvc-cgi-bin/Alarm&application.event(1).trigger=v1&application.event(1).status=restart",
        "/api/param?application.event(2).status=on&&application.event(2).action=" + to +
            "jvc-cgi-bin-io-make1/Alarm&application.event(2).trigger=m1&application.event(2).status=restart"
            "&application.event(3).status=on&application.event(3).action=" +
            to + "jvc-cgi-bin-io-make2/Alarm&application.event(3).trigger=m2&application.event(3).status=restart",
        "/api/param?application.event(4).status=on&&application.event(4).action=" + to +
            "jvc-cgi-bin-io-break1/Alarm&application.event(4).trigger=b1&application.event(4).status=restart"
            "&application.event(5).status=on&application.event(5).action=" +
            to + "jvc-cgi-bin-io-break2/Alarm&application.event(5).trigger=b2&application.event(5).status=restart",
    };

    xltest::EventHost host;
    xltest::EventHost stray;
    EXPECT_TRUE(events->detach(stray.proc(), false));  // never attached: true, and nothing sent
    size_t before = camera.http.targets().size();
    ASSERT_TRUE(events->attach(host.proc()));
    EXPECT_TRUE(events->attach(host.proc()));  // once programmed is enough
    EXPECT_EQ(camera.targetsSince(before), programming);

    // A push from the camera is answered with 200 and reaches no procedure.
    const auto reply =
        xlsim::pushRaw("127.0.0.1", 8686, "GET /jvc-cgi-bin-io-break2/Alarm HTTP/1.1\r\n\r\n", camera.http.address());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->rfind("HTTP/1.1 200", 0), 0u) << *reply;
    // The host's own notify does reach it.
    EXPECT_TRUE(events->notify("AlarmLocal", 2, Quelto::Manager::IEventManager::kActionStart, nullptr, nullptr));
    EXPECT_EQ(host.events(), (std::vector<xltest::Event>{{"AlarmLocal", 2, 0}}));

    before = camera.http.targets().size();
    EXPECT_TRUE(events->detach(host.proc(), true));
    EXPECT_EQ(camera.targetsSince(before), Strings{"/api/param?application.event(1).status=off"});
}

TEST(JVCEvents, AFailedMotionSetUpLeavesNothingAttached) {
    XL_REQUIRE_OWN_NETWORK();
    RPC::HttpRtsp::initComponentLibrary();
    JvcCamera camera("127.0.0.140");
    camera.http.on("/api/param?camera.detection*", xlsim::ScriptedReply::text("", 403));
    camera.connect();
    auto events = getComponentInstance<Quelto::Manager::IEventManager>(ClassID("JVC"), ServerInfo::none);
    xltest::EventHost host;
    const size_t before = camera.http.targets().size();
    EXPECT_FALSE(events->attach(host.proc()));
    EXPECT_EQ(camera.targetsSince(before).size(), 3u);  // the inputs are programmed all the same
    EXPECT_TRUE(events->detach(host.proc(), false));    // not attached
    EXPECT_EQ(camera.targetsSince(before).size(), 3u);

    // The camera takes it the next time.
    camera.http.on("/api/param?camera.detection*", xlsim::ScriptedReply::text("OK"));
    EXPECT_TRUE(events->attach(host.proc()));

    // A camera that cannot be reached has no address to push to: nothing is attached.
    CHttpClient unreachable(xltest::cameraRecord("127.0.0.250", 9));
    const auto owned = RPC::makeClosed<RPC::HttpRtsp::CJVCEventHandle>(unreachable);
    RPC::HttpRtsp::CJVCEventHandle& lost = *owned;
    EXPECT_FALSE(lost.attach(host.proc()));
    EXPECT_FALSE(lost.isOpen());
}

// ---- Configuration

std::string styled(const Json::Value& value) { return value.toStyledString(); }

std::string encodeQuery(int n) {
    std::string query = "/api/param?";
    const std::string e = "encode(" + std::to_string(n) + ").";
    for (const char* key : {"type", "framesize", "cbr_mode", "bitrate", "quality", "iframeinterval", "framerate"})
        query += e + key + "&";
    return query + "video.output.status";
}

// An encoder's reply: each parameter ended by "&200 OK", one a line.
std::string encodeReply(int n, const std::vector<std::pair<const char*, const char*>>& values) {
    std::string body;
    for (const auto& [key, value] : values)
        body += "encode(" + std::to_string(n) + ")." + key + "=" + value + "&200 OK\r\n";
    return body + "video.output.status=on&200 OK\r\n";
}

TEST(JVCConfig, ReadsTheBaseAndEachModelsCapabilities) {
    RPC::HttpRtsp::initComponentLibrary();
    JvcCamera camera("127.0.0.151", "VN-H37");
    camera.connect();
    EXPECT_EQ(camera.http.targets(), Strings{kBaseQuery});
    auto config = getComponentInstance<IConfigManager>(ClassID("JVC"), ServerInfo::none);
    ASSERT_FALSE(config.empty());

    Json::Value base;
    ASSERT_TRUE(config->getConfig("ALL", base));
    EXPECT_EQ(styled(base), styled(parsed(R"({"Manufacturer": "JVC", "ModelName": "VN-H37", "Description": null,
        "ProductClass": "VN-H37", "programid": "V17A", "HardwareVersion": "1.0.0", "SoftwareVersion": "2.10"})")));

    const std::string sizes = R"(["1080p", "1_3M", "720p", "VGA", "QVGA", "NHD"])";
    const auto video = [](int fps, const std::string& compressions, const std::string& resolutions) {
        return R"({"Video": {"CompressionTypes": )" + compressions + R"(, "FPSMax": )" + std::to_string(fps) +
               R"(, "ResolutionTypes": )" + resolutions + "}}";
    };
    struct Case {
        const char* model;
        std::string table;
    };
    const Case cases[] = {
        {"VN-H37", "[{\"VideoFormat\": \"PAL\", \"MainFormat\": [" + video(15, R"(["H.264", "MJPG"])", sizes) +
                       "], \"ExtraFormat\": [" + video(15, R"(["H.264", "MJPG"])", sizes) + "]}]"},
        {"VN-V17", "[{\"VideoFormat\": \"PAL\", \"MainFormat\": [" + video(30, R"(["H.264", "MJPG"])", sizes) +
                       "], \"ExtraFormat\": [" + video(30, R"(["H.264", "MJPG"])", sizes) + "]}]"},
        {"VN-V685U", "[{\"VideoFormat\": \"PAL\", \"MainFormat\": [" + video(30, R"(["MPEG4"])", R"(["VGA", "QVGA"])") +
                         "], \"ExtraFormat\": null}]"},
    };
    for (const Case& c : cases) {
        // The model is taken from the device cache at each read.
        camera.http.on(kBaseQuery, xlsim::ScriptedReply::text(baseReply(c.model)));
        ASSERT_TRUE(config->getConfig("Base", base));
        Json::Value table;
        ASSERT_TRUE(config->getConfig("Capability", table)) << c.model;
        EXPECT_EQ(styled(table), styled(parsed(c.table))) << c.model;
        Json::Value cached;
        CHttpRtspDeviceBaseInfo::instance("127.0.0.151")->GetCurCapabilityInfo(cached);
        EXPECT_EQ(styled(cached), styled(table));
    }

    // A refusal, by status or by "NG", fails the read and keeps the stored model.
    camera.http.on(kBaseQuery, xlsim::ScriptedReply::text("NG"));
    EXPECT_FALSE(config->getConfig("Base", base));
    camera.http.on(kBaseQuery, xlsim::ScriptedReply::text("", 401));
    EXPECT_FALSE(config->getConfig("Base", base));
    camera.http.on(kBaseQuery, xlsim::ScriptedReply::text("system.software.revision=2.10&200 OK\r\n"));
    EXPECT_FALSE(config->getConfig("Base", base));
    std::string model;
    ASSERT_TRUE(CHttpRtspDeviceBaseInfo::instance("127.0.0.151")->GetModelName(model));
    EXPECT_EQ(model, "VN-V685U");

    Json::Value table;
    EXPECT_TRUE(config->getConfig("VideoWidget", table));
    EXPECT_TRUE(table["VideoWidget"].isNull());
    int result = 0;
    const size_t before = camera.http.targets().size();
    for (const char* name : {"VideoColor", "MotionDetect", "Network", "TimeSync"})
        EXPECT_FALSE(config->getConfig(name, table)) << name;
    // The refused tables leave their member, null; an unknown name leaves nothing.
    for (const char* name : {"VideoColor", "MotionDetect", "Network"})
        EXPECT_TRUE(table.isMember(name) && table[name].isNull()) << name;
    EXPECT_FALSE(table.isMember("TimeSync"));
    EXPECT_FALSE(config->setConfig("Base", table, result, 0));
    EXPECT_EQ(camera.http.targets().size(), before);
}

TEST(JVCConfig, NoCapabilityBeforeTheModelIsKnown) {
    RPC::HttpRtsp::initComponentLibrary();
    JvcCamera camera("127.0.0.154", "");
    camera.http.on(kBaseQuery, xlsim::ScriptedReply::text("", 503));
    camera.connect();
    auto config = getComponentInstance<IConfigManager>(ClassID("JVC"), ServerInfo::none);
    ASSERT_FALSE(config.empty());
    Json::Value table;
    EXPECT_FALSE(config->getConfig("Capability", table));
    Json::Value cached;
    CHttpRtspDeviceBaseInfo::instance("127.0.0.154")->GetCurCapabilityInfo(cached);
    EXPECT_TRUE(cached.isNull() || cached.empty());
    // Once the camera answers, its table is there.
    camera.http.on(kBaseQuery, xlsim::ScriptedReply::text(baseReply("VN-H37")));
    ASSERT_TRUE(config->getConfig("Base", table));
    EXPECT_TRUE(config->getConfig("Capability", table));
}

TEST(JVCConfig, ReadsBothEncodersAndWritesThemBack) {
    RPC::HttpRtsp::initComponentLibrary();
    JvcCamera camera("127.0.0.152", "VN-V17");
    camera.http.on(encodeQuery(1), xlsim::ScriptedReply::text(encodeReply(1, {{"type", "h264baseline"},
                                                                              {"framesize", "quadvga"},
                                                                              {"cbr_mode", "cbr"},
                                                                              {"bitrate", "1000000"},
                                                                              {"quality", "4"},
                                                                              {"iframeinterval", "30"},
                                                                              {"framerate", "15"}})));
    // The extra encoder's reply lacks the bit rate: it stays absent, not the main stream's.
    camera.http.on(encodeQuery(2), xlsim::ScriptedReply::text(encodeReply(2, {{"type", "jpeg"},
                                                                              {"framesize", "qvga"},
                                                                              {"cbr_mode", "afs"},
                                                                              {"quality", "3"},
                                                                              {"iframeinterval", "10"},
                                                                              {"framerate", "7.5"}})));
    camera.connect();
    auto config = getComponentInstance<IConfigManager>(ClassID("JVC"), ServerInfo::none);
    Json::Value table;
    size_t before = camera.http.targets().size();
    ASSERT_TRUE(config->getConfig("Encode", table));
    EXPECT_EQ(camera.targetsSince(before), (Strings{encodeQuery(1), encodeQuery(2)}));
    const Json::Value expected = parsed(R"({"Encode": [{
        "MainFormat": [{"VideoEnable": true, "Video": {"Compression": "H.264", "Profile": "Baseline", "Width": 1280,
            "Height": 960, "BitRateControl": "CBR", "BitRate": 1024, "FPS": 15, "GOP": 30, "Quality": 4}}],
        "ExtraFormat": [{"VideoEnable": true, "Video": {"Compression": "MJPEG", "Profile": "", "Width": 320,
            "Height": 240, "BitRateControl": "CBR", "FPS": 7, "GOP": 10, "Quality": 3}}]}]})");
    EXPECT_EQ(styled(table), styled(expected));
    Json::Value cached;
    CHttpRtspDeviceBaseInfo::instance("127.0.0.152")->GetCurVideoEncInfo(cached);
    EXPECT_EQ(styled(cached), styled(expected));

    // Written back, the camera gets its own settings (its quality with the "k" it takes).
    int result = 0;
    before = camera.http.targets().size();
    ASSERT_TRUE(config->setConfig("Encode", table, result, 0));
    EXPECT_EQ(camera.targetsSince(before),
              (Strings{"/api/param?encode(1).type=h264baseline&encode(1).framesize=quadvga&encode(1).cbr_mode=cbr"
                       "&encode(1).bitrate=1000000&encode(1).quality=4k&encode(1).iframeinterval=30"
                       "&encode(1).framerate=15",
                       "/api/param?encode(2).type=jpeg&encode(2).framesize=qvga&encode(2).cbr_mode=afs"
                       "&encode(2).bitrate=0&encode(2).quality=3k&encode(2).iframeinterval=10&encode(2).framerate=7",
                       "/api/param?encode.status=save"}));
    EXPECT_EQ(result, 0);

    struct Case {
        const char* what;
        std::function<void(Json::Value&)> change;
        bool answer;
        Strings wire;
    };
    const Case cases[] = {
        {"a rate below 1024 still writes its share, and a disabled extra stream is left alone",
         [](Json::Value& t) {
             t["Encode"][0]["MainFormat"][0]["Video"]["BitRate"] = 1000;
             t["Encode"][0]["MainFormat"][0]["Video"]["Compression"] = "H.264";
             t["Encode"][0]["MainFormat"][0]["Video"]["BitRateControl"] = "VBR";
             t["Encode"][0]["ExtraFormat"][0]["VideoEnable"] = false;
         },
         true,
         {"/api/param?encode(1).type=h264baseline&encode(1).framesize=quadvga&encode(1).cbr_mode=vbr"
          "&encode(1).bitrate=976562&encode(1).quality=4k&encode(1).iframeinterval=30&encode(1).framerate=15",
          "/api/param?encode.status=save"}},
        {"a size the camera lacks",
         [](Json::Value& t) { t["Encode"][0]["MainFormat"][0]["Video"]["Width"] = 704; },
         false,
         {}},
        {"no extra stream", [](Json::Value& t) { t["Encode"][0].removeMember("ExtraFormat"); }, false, {}},
        {"no table at all", [](Json::Value& t) { t = Json::Value(); }, false, {}},
    };
    for (const Case& c : cases) {
        Json::Value changed = table;
        c.change(changed);
        before = camera.http.targets().size();
        EXPECT_EQ(config->setConfig("Encode", changed, result, 0), c.answer) << c.what;
        EXPECT_EQ(camera.targetsSince(before), c.wire) << c.what;
    }

    // The first refused request ends the write: nothing is saved after it. A refused save is false too.
    camera.http.on("/api/param?encode(1).type=*", xlsim::ScriptedReply::text("NG"));
    before = camera.http.targets().size();
    EXPECT_FALSE(config->setConfig("Encode", table, result, 0));
    EXPECT_EQ(camera.targetsSince(before).size(), 1u);
    camera.http.on("/api/param?encode(1).type=*", xlsim::ScriptedReply::text("OK"));
    camera.http.on("/api/param?encode.status=save", xlsim::ScriptedReply::text("", 500));
    EXPECT_FALSE(config->setConfig("Encode", table, result, 0));

    // A type that the host has no name for reads as a disabled stream, and nothing else.
    camera.http.on(encodeQuery(2),
                   xlsim::ScriptedReply::text(encodeReply(2, {{"type", "h264main"}, {"framesize", "vga"}})));
    ASSERT_TRUE(config->getConfig("Encode", table));
    EXPECT_EQ(styled(table["Encode"][0]["ExtraFormat"]), styled(parsed(R"([{"VideoEnable": false}])")));
}

TEST(JVCConfig, TheVNV685UHasOneEncoderNumberedTwo) {
    RPC::HttpRtsp::initComponentLibrary();
    JvcCamera camera("127.0.0.153", "VN-V685U");
    camera.http.on(encodeQuery(2), xlsim::ScriptedReply::text(encodeReply(2, {{"type", "MPEG-4"},
                                                                              {"framesize", "vga"},
                                                                              {"cbr_mode", "vbr"},
                                                                              {"bitrate", "2048000"},
                                                                              {"quality", "2"},
                                                                              {"iframeinterval", "15"},
                                                                              {"framerate", "30"}})));
    camera.connect();
    auto config = getComponentInstance<IConfigManager>(ClassID("JVC"), ServerInfo::none);
    // Read before any "Capability": the model comes from the device cache all the same.
    Json::Value table;
    size_t before = camera.http.targets().size();
    ASSERT_TRUE(config->getConfig("Encode", table));
    EXPECT_EQ(camera.targetsSince(before), Strings{encodeQuery(2)});
    EXPECT_EQ(styled(table), styled(parsed(R"({"Encode": [{"MainFormat": [{"VideoEnable": true, "Video": {
        "Compression": "MPEG4", "Profile": "", "Width": 640, "Height": 480, "BitRateControl": "VBR",
        "BitRate": 2097, "FPS": 30, "GOP": 15, "Quality": 6}}]}]})")));

    // Its write needs no extra stream, sends neither type nor quality, and reports 1.
    int result = 0;
    before = camera.http.targets().size();
    ASSERT_TRUE(config->setConfig("Encode", table, result, 0));
    EXPECT_EQ(camera.targetsSince(before),
              (Strings{"/api/param?encode(2).framesize=vga&encode(2).cbr_mode=vfs&encode(2).bitrate=2047851"
                       "&encode(2).iframeinterval=15&encode(2).framerate=30",
                       "/api/param?encode.status=save"}));
    EXPECT_EQ(result, 1);
}

}  // namespace
