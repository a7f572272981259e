// The KZPL client as a host reaches it, through the shared library and the public headers alone: the entry
// point, the client and its objects by class ID, against simulated platform devices on 127.x addresses of their
// own, with the GB/T 28181 server running beside the KZPL one. The live streams are FFmpeg's transport streams,
// and what reaches the host must decode to the source's pictures.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>

#include "KzplTestSupport.h"
#include "SimKzplDevice.h"
#include "support/TestSupport.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IMurrel.h"
#include "xenolink/IPtz.h"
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
using Quelto::Manager::IConfigManager;
using Quelto::Stream::CMediaFrame;
using Quelto::Stream::IStreamSource;
using Quelto::Stream::StreamType;
using xlsim::SimKzplConfig;
using xlsim::SimKzplDevice;

const ClassID kClient("KZPL");
const ClassID kLive("KZPL.MediaRealStream");
constexpr uint16_t kGbPort = 5060;
constexpr uint16_t kKzplPort = 5070;
constexpr const char* kPassword = "platform-secret";

struct Host {
    void onFrame(const CMediaFrame& frame) { sink.add(frame); }
    IStreamSource::FrameProc proc() { return IStreamSource::FrameProc(&Host::onFrame, this); }
    kzpltest::FrameSink sink;
};

class KzplComponents : public ::testing::Test {
protected:
    void SetUp() override {
        XL_REQUIRE_OWN_NETWORK();
        Json::Value gb;
        gb["ServerIP"] = "127.0.0.1";
        gb["ServerID"] = "34020000002000000001";
        gb["ServerPort"] = kGbPort;
        gb["AuthType"] = 1;
        gb["AuthPassword"] = "gb-secret";
        initGB28181ComponentLibrary(gb);
        Json::Value kzpl;
        kzpl["ServerIP"] = "127.0.0.1";
        kzpl["ServerID"] = "31011500002000000001";
        kzpl["ServerPort"] = kKzplPort;
        kzpl["AuthType"] = 1;
        kzpl["AuthPassword"] = kPassword;
        ASSERT_NE(initKZPLComponentLibrary(&kzpl), nullptr);
    }

    static SimKzplConfig configOf(const std::string& ip) {
        SimKzplConfig config;
        config.serverPort = kKzplPort;
        config.localIp = ip;
        config.password = kPassword;
        return config;
    }
    static std::unique_ptr<SimKzplDevice> device(const std::string& ip, bool tcp = false, bool behindNat = false) {
        SimKzplConfig config = configOf(ip);
        config.tcp = tcp;
        config.behindNat = behindNat;
        return std::make_unique<SimKzplDevice>(config);
    }
    static ServerInfo serverOf(const std::string& ip, uint8_t socketType) {
        ServerInfo info;
        info.address = ip;
        info.port = 5060;
        info.socketType = socketType;
        return info;
    }
    // The device registered and alive, its client logged in over UDP, and its main stream's source.
    static void loggedIn(SimKzplDevice& sim, TComPtr<IClient>& client, TComPtr<IStreamSource>& source) {
        ASSERT_EQ(sim.registerWith(), 200);
        ASSERT_EQ(sim.keepalive(), 200);
        client = createClient(kClient, serverOf(sim.config().localIp, 1));
        ASSERT_TRUE(client->login());
        source =
            getComponentInstance<IStreamSource>(kLive, ServerInfo::none, 0, StreamType::kStreamMain, std::string());
        ASSERT_FALSE(source.empty());
    }

    // Registers and logs in the device, plays its stream through the host interfaces, and checks what came.
    void playsTheSourcesPictures(SimKzplDevice& sim, uint8_t socketType) {
        xlsim::TemporaryFolder folder;
        const kzpltest::Content content = kzpltest::makeContent(folder.path());
        sim.setStream(content.transportStream);
        TComPtr<IClient> client = createClient(kClient, serverOf(sim.config().localIp, socketType));
        ASSERT_FALSE(client.empty());
        ASSERT_EQ(sim.registerWith(), 200);
        EXPECT_FALSE(client->login()) << "registered, but no keepalive yet";
        EXPECT_TRUE(client->isBroken());
        ASSERT_EQ(sim.keepalive(), 200);
        ASSERT_TRUE(client->login());
        EXPECT_FALSE(client->isBroken());
        EXPECT_TRUE(client->checkAuthority("any"));

        TComPtr<IStreamSource> source =
            getComponentInstance<IStreamSource>(kLive, ServerInfo::none, 0, StreamType::kStreamMain, std::string());
        ASSERT_FALSE(source.empty());
        Host host;
        ASSERT_TRUE(source->start(host.proc()));
        ASSERT_TRUE(xltest::waitFor([&] { return host.sink.count() >= content.pictures.size(); }, 15s))
            << host.sink.count() << " of " << content.pictures.size();
        ASSERT_TRUE(source->stop(host.proc()));
        EXPECT_TRUE(sim.waitForRequests("BYE", 1));
        EXPECT_EQ(kzpltest::decodeFrames(host.sink.frames(), folder.path()), content.pictures);
    }
};

TEST_F(KzplComponents, UdpStreamDecodesToTheSourcesPicturesBesideTheGb28181Server) {
    // The GB/T 28181 server answers on its own port, with its own challenge.
    SimKzplConfig gbSide;
    gbSide.serverPort = kGbPort;
    gbSide.localIp = "127.0.0.8";
    SimKzplDevice gbDevice(gbSide);
    EXPECT_EQ(gbDevice.registerWithPassword(std::nullopt), 401);
    EXPECT_EQ(gbDevice.lastRegisterAnswer()->header("WWW-Authenticate").find("31011500002000000001"),
              std::string::npos);

    // The KZPL server's realm is its ServerID, as no AuthRealm is set.
    auto sim = device("127.0.0.2");
    EXPECT_EQ(sim->registerWithPassword(std::nullopt), 401);
    EXPECT_NE(sim->lastRegisterAnswer()->header("WWW-Authenticate").find("realm=\"31011500002000000001\""),
              std::string::npos);
    playsTheSourcesPictures(*sim, 1);
}

// Behind a NAT, the device's media reaches the server from a port other than the one its answer names.
TEST_F(KzplComponents, UdpStreamOfADeviceBehindANatDecodesToTheSourcesPictures) {
    auto sim = device("127.0.0.4", false, true);
    playsTheSourcesPictures(*sim, 1);
}

// The device's media leaves from a new port in the middle of its stream (a NAT that maps the flow anew, a
// device that reopens its socket), after it came from the port its answer names or, behind a NAT, from another.
TEST_F(KzplComponents, UdpStreamWhosePortChangesMidStreamDecodesToTheSourcesPictures) {
    for (const bool behindNat : {false, true}) {
        SCOPED_TRACE(behindNat ? "behind a NAT" : "from its named port first");
        SimKzplConfig config = configOf(behindNat ? "127.0.0.5" : "127.0.0.6");
        config.behindNat = behindNat;
        config.remapAfter = 20;
        SimKzplDevice sim(config);
        playsTheSourcesPictures(sim, 1);
    }
}

TEST_F(KzplComponents, TcpStreamFromTheReservedPortDecodesToTheSourcesPictures) {
    auto sim = device("127.0.0.3", true);
    playsTheSourcesPictures(*sim, 0);  // a zeroed record means TCP
    const auto invite = sim->receivedRequests("INVITE").at(0);
    std::smatch port;
    ASSERT_TRUE(std::regex_search(invite.body, port, std::regex(R"(<ReceiveSocket>127\.0\.0\.1 TCP (\d+)<)")))
        << invite.body;
    EXPECT_EQ(sim->tcpPeerPort(), std::stoi(port[1])) << "connected from the port the INVITE announced";
}

TEST_F(KzplComponents, ObjectsOfTheClient) {
    auto sim = device("127.0.0.2");
    ASSERT_EQ(sim->registerWith(), 200);
    ASSERT_EQ(sim->keepalive(), 200);
    TComPtr<IClient> client = createClient(kClient, serverOf("127.0.0.2", 1));
    ASSERT_TRUE(client->login());

    auto main = getComponentInstance<IStreamSource>(kLive, ServerInfo::none, 0, StreamType::kStreamMain, std::string());
    auto again =
        getComponentInstance<IStreamSource>(kLive, ServerInfo::none, 0, StreamType::kStreamMain, std::string());
    auto extra =
        getComponentInstance<IStreamSource>(kLive, ServerInfo::none, 0, StreamType::kStreamExtra, std::string());
    ASSERT_FALSE(main.empty());
    EXPECT_EQ(main.get(), again.get());
    EXPECT_NE(main.get(), extra.get());
    Host host;
    EXPECT_FALSE(extra->start(host.proc())) << "only the main stream is served";
    xltest::waitToSeeNothingHappen(200ms);
    EXPECT_TRUE(sim->receivedRequests("INVITE").empty());

    auto config = getComponentInstance<IConfigManager>(kClient, ServerInfo::none);
    ASSERT_FALSE(config.empty());
    Json::Value table;
    EXPECT_TRUE(config->getConfig("deviceID", table));
    EXPECT_EQ(table["deviceID"].asString(), sim->config().deviceId);
    Json::Value untouched;
    untouched["keep"] = 1;
    EXPECT_TRUE(config->getConfig("Encode", untouched));
    EXPECT_EQ(untouched.size(), 1u);
    EXPECT_FALSE(config->getConfig(nullptr, table));
    // A table of another kind is refused as it stands; jsoncpp would throw at the member written into it.
    for (Json::Value wrong : {Json::Value(Json::arrayValue), Json::Value(5), Json::Value("id")}) {
        const Json::Value before = wrong;
        EXPECT_FALSE(config->getConfig("deviceID", wrong)) << before.toStyledString();
        EXPECT_EQ(wrong, before);
    }

    EXPECT_TRUE(getComponentInstance<Quelto::Comm::IPtz>(kClient, ServerInfo::none, 0).empty());
    EXPECT_TRUE(getComponentInstance<Quelto::Manager::IEventManager>(kClient, ServerInfo::none).empty());
    EXPECT_TRUE(getComponentInstance<Quelto::Manager::IMurrel>(kClient, ServerInfo::none).empty());

    // A device that never registered: no ID, and no login.
    TComPtr<IClient> stranger = createClient(kClient, serverOf("127.0.0.7", 1));
    EXPECT_FALSE(stranger->login());
    auto strangerConfig = getComponentInstance<IConfigManager>(kClient, ServerInfo::none);
    Json::Value none;
    EXPECT_TRUE(strangerConfig->getConfig("deviceID", none));
    EXPECT_TRUE(none.isMember("deviceID"));
    EXPECT_TRUE(none["deviceID"].isNull());
}

// A sender on the device's own address, from a port other than the one its answer named and under another SSRC,
// casts a transport stream at the receiving port from the moment the device is asked to stream, while the
// device's own media begins a second after its ACK: the host's recording is the device's, exact.
TEST_F(KzplComponents, AStrangerOnTheDevicesAddressLeavesTheRecordingExact) {
    xlsim::TemporaryFolder folder;
    const kzpltest::Content content = kzpltest::makeContent(folder.path());
    SimKzplConfig config = configOf("127.0.0.2");
    config.mediaDelay = 1s;
    auto sim = std::make_unique<SimKzplDevice>(config);
    sim->setStream(content.transportStream);
    std::mutex held;
    std::string callId;
    std::string receiveSocket;
    sim->setInviteHook([&](const xlsim::SipText& invite, SimKzplDevice::InviteAnswer&) {
        std::lock_guard lock(held);
        callId = invite.header("Call-ID");
        std::smatch found;
        if (std::regex_search(invite.body, found, std::regex(R"(<ReceiveSocket>[^<]* UDP (\d+)</ReceiveSocket>)")))
            receiveSocket = found[1];
        return false;
    });
    TComPtr<IClient> client;
    TComPtr<IStreamSource> source;
    ASSERT_NO_FATAL_FAILURE(loggedIn(*sim, client, source));
    Host host;
    ASSERT_TRUE(source->start(host.proc()));
    ASSERT_TRUE(xltest::waitFor([&] {
        std::lock_guard lock(held);
        return !receiveSocket.empty();
    }));

    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread stranger([&, port = static_cast<uint16_t>(std::stoi(receiveSocket))] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        ::inet_pton(AF_INET, "127.0.0.2", &at.sin_addr);
        ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at);
        at.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
        const std::vector<uint8_t>& stream = content.transportStream;
        for (size_t offset = 0; !stop; offset = (offset + 7 * 188) % (stream.size() - 7 * 188), ++sent) {
            std::vector<uint8_t> datagram = {0x80, 33,   0,   static_cast<uint8_t>(sent.load()), 0, 0, 0, 0, 0xBA,
                                             0xD0, 0xF0, 0x0D};
            datagram.insert(datagram.end(), stream.begin() + static_cast<long>(offset),
                            stream.begin() + static_cast<long>(offset + 7 * 188));
            ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&at), sizeof at);
            std::this_thread::sleep_for(1ms);
        }
        ::close(fd);
    });
    ASSERT_TRUE(xltest::waitFor([&] { return sent.load() > 20; }));
    SimKzplDevice::InviteAnswer answer{200, "127.0.0.2 UDP " + std::to_string(sim->mediaPort())};
    {
        std::lock_guard lock(held);
        sim->answerInvite(callId, answer);
    }
    const bool all = xltest::waitFor([&] { return host.sink.count() >= content.pictures.size(); }, 15s);
    ASSERT_TRUE(xltest::waitFor([&] { return sim->streamsSent() >= 1; }));
    xltest::waitToSeeNothingHappen(200ms);
    stop = true;
    stranger.join();
    EXPECT_TRUE(all) << host.sink.count() << " of " << content.pictures.size();
    ASSERT_TRUE(source->stop(host.proc()));
    EXPECT_EQ(kzpltest::decodeFrames(host.sink.frames(), folder.path()), content.pictures);
}

// A host that stops the stream from inside its frame callback: the stop runs on the receiver's worker and must
// not wait for that worker.
TEST_F(KzplComponents, StopFromInsideTheFrameCallback) {
    xlsim::TemporaryFolder folder;
    const kzpltest::Content content = kzpltest::makeContent(folder.path());
    auto sim = device("127.0.0.2");
    sim->setStream(content.transportStream);
    TComPtr<IClient> client;
    TComPtr<IStreamSource> source;
    ASSERT_NO_FATAL_FAILURE(loggedIn(*sim, client, source));

    struct Stopper {
        void onFrame(const CMediaFrame&) {
            if (++frames == 5)
                stopped = source->stop(IStreamSource::FrameProc(&Stopper::onFrame, this));
        }
        IStreamSource* source = nullptr;
        std::atomic<int> frames{0};
        std::atomic<bool> stopped{false};
    } stopper;
    stopper.source = source.get();
    ASSERT_TRUE(source->start(IStreamSource::FrameProc(&Stopper::onFrame, &stopper)));
    ASSERT_TRUE(xltest::waitFor([&] { return stopper.stopped.load(); }, 10s));
    EXPECT_TRUE(sim->waitForRequests("BYE", 1));
    xltest::waitToSeeNothingHappen(300ms);
    EXPECT_EQ(stopper.frames.load(), 5) << "nothing after the stop";

    // The source opens again.
    Host host;
    ASSERT_TRUE(source->start(host.proc()));
    EXPECT_TRUE(sim->waitForRequests("INVITE", 2));
    source->stop(host.proc());
}

}  // namespace
