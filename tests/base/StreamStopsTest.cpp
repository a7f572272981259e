// Frame callbacks that stop streams, over every kind of live stream a host plays through the shared library: two
// cameras on two delivering threads whose callbacks stop each other's stream, a callback that stops its own, and a
// deletion or a host thread's stop that waits for the call under way. Each camera is a simulated device on a 127.x
// address of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OnvifMediaServer.h"
#include "SimGbDevice.h"
#include "SimGbMedia.h"
#include "SimHikvisionDevice.h"
#include "SimKzplDevice.h"
#include "SimOnvifDevice.h"
#include "TestContent.h"
#include "gb28181/components/GB28181StreamSource.h"
#include "kzpl/KzplTestSupport.h"
#include "support/CrossedStops.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IClient.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/Xenolink.h"

namespace {

using namespace std::chrono_literals;
using Quelto::Component::ClassID;
using Quelto::Component::createClient;
using Quelto::Component::getComponentInstance;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Media::kStreamMain;
using Quelto::Stream::IStreamSource;
using Bytes = std::vector<uint8_t>;

enum class Kind { onvif, hikvision, kzpl, gb28181, gb28181Playback };

const char* nameOf(Kind kind) {
    switch (kind) {
        case Kind::onvif:
            return "Onvif";
        case Kind::hikvision:
            return "Hikvision";
        case Kind::kzpl:
            return "Kzpl";
        case Kind::gb28181:
            return "Gb28181";
        case Kind::gb28181Playback:
            return "Gb28181Playback";
    }
    return "";
}

// A simulated camera, its host client and the live source of its main stream.
class Camera {
public:
    virtual ~Camera() = default;
    IStreamSource& source() { return *m_source; }
    // The stream as the stress drives it; `destroy` lets go of the source and of the client, which owns it.
    xltest::StreamUnderTest stream() {
        return {.start = [this](const xltest::StreamProc& proc) { return m_source->start(proc); },
                .stop = [this](const xltest::StreamProc& proc) { return m_source->stop(proc); },
                .destroy =
                    [this] {
                        m_source = TComPtr<IStreamSource>();
                        m_client = TComPtr<IClient>();
                    },
                .answerWait = m_answerWait};
    }

protected:
    TComPtr<IClient> m_client;
    TComPtr<IStreamSource> m_source;
    std::chrono::milliseconds m_answerWait{0};  // how long a start waits for the device's answer
};

// ---- ONVIF: the RTSP stream that the camera's media service names.

class OnvifCamera final : public Camera {
public:
    explicit OnvifCamera(const std::string& address)
        : m_device({.address = address, .port = 80, .user = "admin", .password = "secret", .channels = 1}) {
        m_device.setClockOffset(1h);
        static const int initialised = initOnvifComponentLibrary();
        (void)initialised;
        if (!m_device.start())
            throw std::runtime_error("the ONVIF camera did not start");
        m_media = std::make_unique<xlsim::OnvifMediaServer>(m_device);
        ServerInfo info;
        info.address = address;
        info.port = m_device.port();
        info.userName = "admin";
        info.password = "secret";
        m_client = createClient(ClassID("Onvif"), info);
        if (m_client.empty() || !m_client->login())
            throw std::runtime_error("no login to the ONVIF camera");
        m_source =
            getComponentInstance<IStreamSource>(ClassID("Onvif.MediaRealStream"), info, 0, kStreamMain, std::string());
    }

private:
    xlsim::SimOnvifDevice m_device;
    std::unique_ptr<xlsim::OnvifMediaServer> m_media;
};

// ---- HIKVISION: the private protocol's live stream, a program stream demultiplexed into frames.

Bytes programStream() {
    static const Bytes stream = [] {
        xlsim::TemporaryFolder folder;
        const auto file = folder.path() / "source.mpg";
        xlsim::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-c:v", "libx264", "-preset",
                          "veryfast", "-pix_fmt", "yuv420p", "-bf", "0", "-g", "25", "-f", "vob", file.string()});
        Bytes bytes = xlsim::readFile(file);
        bytes.insert(bytes.end(), {0x00, 0x00, 0x01, 0xB9});
        return bytes;
    }();
    return stream;
}

class HikvisionCamera final : public Camera {
public:
    explicit HikvisionCamera(const std::string& address) : m_device(options(address)) {
        static const int initialised = [] {
            xlsim::setLoginKeysInEnvironment(keys());
            return initHikvisionComponentLibrary();
        }();
        (void)initialised;
        m_device.start();
        ServerInfo info;
        info.address = address;
        info.port = m_device.port();
        info.userName = "admin";
        info.password = "secret";
        m_client = createClient(ClassID("HIKVISION"), info);
        if (m_client.empty())
            throw std::runtime_error("no client of the HIKVISION device");
        m_source = getComponentInstance<IStreamSource>(ClassID("HIKVISION.MediaRealStream"), info, 1, kStreamMain,
                                                       std::string());
    }

private:
    static xlsim::HikLoginKeys keys() {
        return {"CONSTANT01",
                "CONSTANT02",
                "CONSTANT03",
                Bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10},
                "11111",
                "222222"};
    }
    static xlsim::HikDeviceOptions options(const std::string& address) {
        xlsim::HikDeviceOptions o;
        o.address = address;
        o.user = "admin";
        o.password = "secret";
        o.keys = keys();
        o.liveStream = programStream();
        o.streamWithReply = true;
        return o;
    }

    xlsim::SimHikvisionDevice m_device;
};

// ---- KZPL: a platform device's transport stream, through the KZPL server's receivers and its worker pool.

constexpr uint16_t kGbPort = 5060;
constexpr uint16_t kKzplPort = 5070;

class KzplCamera final : public Camera {
public:
    KzplCamera(const std::string& address, int index) : m_sim(config(address, index)) {
        static const bool initialised = [] {
            Json::Value kzpl;
            kzpl["ServerIP"] = "127.0.0.1";
            kzpl["ServerID"] = "31011500002000000001";
            kzpl["ServerPort"] = kKzplPort;
            kzpl["AuthType"] = 1;
            kzpl["AuthPassword"] = "platform-secret";
            return initKZPLComponentLibrary(&kzpl) != nullptr;
        }();
        if (!initialised)
            throw std::runtime_error("the KZPL server did not start");
        m_sim.setStream(content().transportStream);
        if (m_sim.registerWith() != 200 || m_sim.keepalive() != 200)
            throw std::runtime_error("the KZPL device did not register");
        ServerInfo info;
        info.address = address;
        info.port = 5060;
        info.socketType = 1;
        m_client = createClient(ClassID("KZPL"), info);
        if (m_client.empty() || !m_client->login())
            throw std::runtime_error("no login to the KZPL device");
        m_source =
            getComponentInstance<IStreamSource>(ClassID("KZPL.MediaRealStream"), info, 0, kStreamMain, std::string());
    }

private:
    static xlsim::SimKzplConfig config(const std::string& address, int index) {
        xlsim::SimKzplConfig c;
        c.deviceId = "3101150099132000000" + std::to_string(index + 1);
        c.serverPort = kKzplPort;
        c.localIp = address;
        c.password = "platform-secret";
        return c;
    }
    static const kzpltest::Content& content() {
        static const xlsim::TemporaryFolder folder;
        static const kzpltest::Content c = kzpltest::makeContent(folder.path());
        return c;
    }

    xlsim::SimKzplDevice m_sim;
};

// ---- GB/T 28181: a registered device whose media, a program stream cut into units, goes to where each of its
// INVITEs asks, from the start of the stream: the live stream, or the playback of a recording, whose frames a
// receive pool's reading thread delivers.

class GbCamera final : public Camera {
public:
    GbCamera(const std::string& address, int index, bool playback)
        : m_deviceId("3402000000132000000" + std::to_string(index + 1)), m_media(address) {
        static const bool initialised = [] {
            Json::Value gb;
            gb["ServerIP"] = "127.0.0.1";
            gb["ServerID"] = "34020000002000000001";
            gb["ServerPort"] = kGbPort;
            gb["AuthType"] = 0;
            gb["AuthPassword"] = "12345678";
            return initGB28181ComponentLibrary(gb) == 0;
        }();
        if (!initialised)
            throw std::runtime_error("the GB/T 28181 server did not start");
        xlsim::SimGbConfig config;
        config.deviceId = m_deviceId;
        config.serverPort = kGbPort;
        config.localIp = address;
        config.channels = {{"3402000000131000000" + std::to_string(index + 1), "gate"}};
        m_sim = std::make_unique<xlsim::SimGbDevice>(config);
        if (m_sim->registerWith() != 200)
            throw std::runtime_error("the GB/T 28181 device did not register");
        ServerInfo info;
        info.address = address;
        info.port = 5060;
        info.deviceId = m_deviceId;
        info.socketType = 1;
        m_client = createClient(ClassID("GB28181"), info);
        if (m_client.empty() || !xltest::waitFor([&] { return m_client->login(); }, 10s))
            throw std::runtime_error("no login to the GB/T 28181 device");
        if (playback)
            m_source = getComponentInstance<IStreamSource>(
                ClassID("GB28181.MediaFileStream"), info,
                std::string("2014-05-20 10:00:00;2014-05-20 11:00:00 RemoteChan:0"), 0);
        else {
            m_source = getComponentInstance<IStreamSource>(ClassID("GB28181.MediaRealStream"), info, 0, kStreamMain,
                                                           std::string());
            m_answerWait = RPC::GB28181::CGB28181StreamSourceManager::kAnswerWait;
        }
        if (!m_source)
            throw std::runtime_error("no stream source of the GB/T 28181 device");
        m_sender = std::thread([this] { send(); });
    }
    ~GbCamera() override {
        m_over = true;
        m_sender.join();
    }

private:
    static const std::vector<xlsim::PsUnit>& units() {
        static const std::vector<xlsim::PsUnit> cut = [] {
            xlsim::TemporaryFolder folder;
            const auto h264 =
                xlsim::makeH264(folder.path(), {.width = 320, .height = 240, .seconds = 8, .keyInterval = 25});
            const auto ps = folder.path() / "camera.mpg";
            xlsim::runFfmpeg({"-f", "h264", "-r", "25", "-i", h264.string(), "-c", "copy", "-f", "vob", ps.string()});
            return xlsim::cutProgramStream(xlsim::readFile(ps));
        }();
        return cut;
    }

    // A unit each 20 ms to the target of the latest INVITE.
    void send() {
        size_t invites = 0, next = 0;
        std::optional<xlsim::MediaTarget> target;
        while (!m_over) {
            const auto received = m_sim->receivedRequests("INVITE");
            if (received.size() != invites) {
                invites = received.size();
                target = xlsim::sdpTarget(received.back().body);
                next = 0;
            }
            if (target && next < units().size())
                m_media.sendUnit(*target, units()[next++]);
            std::this_thread::sleep_for(20ms);  // the device's pace, not a wait for the library
        }
    }

    const std::string m_deviceId;
    std::unique_ptr<xlsim::SimGbDevice> m_sim;
    xlsim::SimGbMedia m_media;
    std::atomic<bool> m_over{false};
    std::thread m_sender;
};

std::unique_ptr<Camera> camera(Kind kind, int index) {
    const std::string address = "127.0.0." + std::to_string(60 + index);
    switch (kind) {
        case Kind::onvif:
            return std::make_unique<OnvifCamera>(address);
        case Kind::hikvision:
            return std::make_unique<HikvisionCamera>(address);
        case Kind::kzpl:
            return std::make_unique<KzplCamera>(address, index);
        case Kind::gb28181:
            return std::make_unique<GbCamera>(address, index, false);
        case Kind::gb28181Playback:
            return std::make_unique<GbCamera>(address, index, true);
    }
    return nullptr;
}

struct Pair {
    Kind first;
    Kind second;
};

std::string pairName(const testing::TestParamInfo<Pair>& info) {
    return std::string(nameOf(info.param.first)) + "And" + nameOf(info.param.second);
}

class StreamStops : public testing::TestWithParam<Pair> {
protected:
    void SetUp() override {
        XL_REQUIRE_OWN_NETWORK();
        cameras[0] = camera(GetParam().first, 0);
        cameras[1] = camera(GetParam().second, 1);
    }
    std::array<xltest::StreamUnderTest, 2> streams() { return {cameras[0]->stream(), cameras[1]->stream()}; }

    std::array<std::unique_ptr<Camera>, 2> cameras;
};

// Each stop waited for the other camera's frame under way, whose callback was waiting in turn: the first round hung.
TEST_P(StreamStops, CallbacksThatStopEachOthersStreamReturnAtOnce) {
    xltest::Watchdog watchdog;
    EXPECT_EQ(xltest::stopEachOtherFromCallbacks(watchdog, streams()), 10) << "rounds whose callbacks met";
}

// A restart is a stop and a start: the start from inside a callback opens the other camera's stream anew (a port, a
// receiver on a reading thread, a SIP INVITE or an RTSP session) while that camera's callback restarts the first.
TEST_P(StreamStops, CallbacksThatRestartEachOthersStreamReturnAtOnce) {
    xltest::Watchdog watchdog;
    EXPECT_EQ(xltest::crossFromCallbacks(watchdog, streams(), xltest::Crossing::restart), 10)
        << "rounds whose callbacks met";
}

TEST_P(StreamStops, DeletionAndAHostThreadsStopWaitForTheCallbackUnderWay) {
    xltest::hostWaitsForTheCallbackUnderWay(streams(), false);
    xltest::hostWaitsForTheCallbackUnderWay(streams(), true);
}

TEST_P(StreamStops, ACallbackStopsItsOwnStream) { xltest::aCallbackStopsItsOwnStream(cameras[1]->stream()); }

INSTANTIATE_TEST_SUITE_P(Kinds, StreamStops,
                         testing::Values(Pair{Kind::onvif, Kind::onvif}, Pair{Kind::hikvision, Kind::hikvision},
                                         Pair{Kind::kzpl, Kind::kzpl}, Pair{Kind::gb28181, Kind::gb28181},
                                         Pair{Kind::onvif, Kind::gb28181},
                                         Pair{Kind::gb28181Playback, Kind::gb28181Playback}),
                         pairName);

}  // namespace
