// Our GB/T 28181 SIP server against simulated devices over real sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "ChallengeFill.h"
#include "RegisterStorm.h"
#include "SimGbDevice.h"
#include "base/XmlNode.h"
#include "gb28181/signalling/CallMsgHandler.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/MessageHandler.h"
#include "gb28181/signalling/OperHandler.h"
#include "gb28181/signalling/RegisterHandler.h"
#include "gb28181/signalling/SipModule.h"
#include "support/CapturedOutput.h"
#include "support/OwnLogFolder.h"
#include "support/TestSupport.h"
#include "xenolink/IEventManager.h"
#include "xenolink/Time.h"

using namespace RPC::GB28181;
using namespace std::chrono_literals;

namespace {

constexpr const char* kDeviceId = "34020000001320000001";
constexpr const char* kChannelId = "34020000001310000001";
constexpr const char* kChannel2Id = "34020000001310000002";

Json::Value settings(int port) {
    Json::Value table;
    table["ServerIP"] = "127.0.0.1";
    table["ServerID"] = "34020000002000000001";
    table["ServerPort"] = port;
    table["AuthType"] = 0;
    table["AuthPassword"] = "12345678";
    return table;
}

class SignallingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CSipMoudle::instance()->startSipModule(settings(0)), 0);
        port = CSipMoudle::instance()->stack().localPort();
        CDeviceManage::instance()->setServerPort(port);
    }
    void TearDown() override { CSipMoudle::instance()->stopSipModule(); }

    xlsim::SimGbConfig deviceConfig(const char* ip = "127.0.0.1", const char* id = kDeviceId) {
        xlsim::SimGbConfig config;
        config.deviceId = id;
        config.serverPort = port;
        config.localIp = ip;
        config.channels = {{kChannelId, "north gate"}, {kChannel2Id, "south gate"}};
        return config;
    }
    // A registered device with its two channels in its record.
    DevicePtr registered(xlsim::SimGbDevice& sim) {
        EXPECT_EQ(sim.registerWith(), 200);
        DevicePtr device = waitForDevice(sim.config().deviceId);
        if (device) {
            for (const auto& channel : sim.config().channels)
                device->addChannel(channel.id);
        }
        return device;
    }
    // The 200 leaves before the device enters the registry.
    static DevicePtr waitForDevice(const std::string& id, int port = 0) {
        DevicePtr device;
        EXPECT_TRUE(xltest::waitFor([&] {
            device = CDeviceManage::instance()->getDeviceByID(id);
            return device && (port == 0 || device->getDevicePort() == port);
        }));
        return device;
    }
    std::string offer(const char* session, uint32_t ssrc) {
        return std::string("v=0\r\no=34020000002000000001 0 0 IN IP4 127.0.0.1\r\ns=") + session +
               "\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video 30000 RTP/AVP 96\r\na=recvonly\r\n"
               "a=rtpmap:96 PS/90000\r\ny=0" +
               std::to_string(ssrc) + "\r\n";
    }
    int invite(CGB28181Call& call, const DevicePtr& device, const char* channel, uint32_t ssrc = 100000001) {
        return CCallMsgHandler::instance()->sendInviteReq(
            offer("Play", ssrc), CDeviceManage::buildSipUri(channel, device->getDeviceIP(), device->getDevicePort()),
            std::string(channel) + ":0,34020000002000000001:0", call, device, channel);
    }

    uint16_t port = 0;
};

TEST_F(SignallingTest, ADeviceRegistersWithItsDigestAndIsAskedForItsCatalogAfterThe200) {
    xlsim::SimGbDevice sim(deviceConfig());
    EXPECT_EQ(sim.registerWithPassword("wrong"), 401);
    EXPECT_FALSE(CDeviceManage::instance()->getDeviceByID(kDeviceId));
    ASSERT_EQ(sim.registerWith(3600), 200);

    DevicePtr device = waitForDevice(kDeviceId);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->getDevRegState(), 1);
    EXPECT_EQ(device->getDeviceIP(), "127.0.0.1");
    EXPECT_EQ(device->getDevicePort(), sim.localPort());
    ASSERT_TRUE(sim.waitForRequests("MESSAGE", 1));
    auto received = sim.received();
    size_t ok = received.size();
    size_t query = received.size();
    for (size_t i = 0; i < received.size(); ++i) {
        if (received[i].status() == 200 && received[i].cseqMethod() == "REGISTER") {
            ok = i;
            EXPECT_EQ(received[i].header("Expires"), "3600");
            EXPECT_EQ(received[i].header("Date").size(), 23u);
        }
        if (received[i].method() == "MESSAGE" && query == received.size())
            query = i;
    }
    EXPECT_LT(ok, query) << "the 200 leaves before the Catalog query";
    EXPECT_NE(received[query].body.find("<CmdType>Catalog</CmdType>"), std::string::npos);
    EXPECT_NE(received[query].body.find("<DeviceID>34020000001320000001</DeviceID>"), std::string::npos);

    EXPECT_EQ(sim.registerWith(0), 200);
    EXPECT_TRUE(xltest::waitFor([&] { return !CDeviceManage::instance()->getDeviceByID(kDeviceId); }));
    EXPECT_EQ(device->getDevRegState(), 0);
}

// A stack that accepts every digest and may refuse to queue the 200, as one that is stopping does; what the
// registry held when each answer was handed to it.
class StoppingStack final : public Quelto::Sipvane::ISipvane {
public:
    bool queues = true;
    std::vector<std::pair<int, bool>> answered;  // status, and whether the device was registered then

    void configure(const Quelto::Sipvane::SipServerConfig&) override {}
    bool start() override { return true; }
    void stop() override {}
    bool isRunning() const override { return queues; }
    uint16_t localPort() const override { return 5060; }
    void attachHandler(Quelto::Sipvane::ISipCallHandler*) override {}
    void attachHandler(Quelto::Sipvane::ISipPasRegisterHandler*) override {}
    void attachHandler(Quelto::Sipvane::ISipOutcallHandler*) override {}
    void detachHandler(Quelto::Sipvane::HandlerKind) override {}
    std::unique_ptr<Quelto::Sipvane::CSipResponsePdu> buildResponse(int, int status) override {
        return std::make_unique<Quelto::Sipvane::CSipResponsePdu>(status, "REGISTER");
    }
    bool sendResponse(std::unique_ptr<Quelto::Sipvane::CSipResponsePdu> response) override {
        answered.emplace_back(response->getStatusCode(),
                              CDeviceManage::instance()->getDeviceByID(kDeviceId) != nullptr);
        return queues;
    }
    int genMd5DigestUnAuthRsp(Quelto::Sipvane::CSipResponsePdu&, std::string_view, bool) override { return 0; }
    Quelto::Sipvane::DigestCheck checkDigest(const Quelto::Sipvane::CSipRequestPdu&, std::string_view,
                                             std::string_view) override {
        return Quelto::Sipvane::DigestCheck::accepted;
    }
    std::unique_ptr<Quelto::Sipvane::CSipRequestPdu> buildSipOutcallMsgReqPdu(std::string_view, std::string_view,
                                                                              std::string_view) override {
        return nullptr;
    }
    bool sendSipOutcallMsg(std::unique_ptr<Quelto::Sipvane::CSipRequestPdu>) override { return false; }
    std::unique_ptr<Quelto::Sipvane::CSipRequestPdu> buildInitialInvite(std::string_view) override { return nullptr; }
    int sendInitialInvite(std::unique_ptr<Quelto::Sipvane::CSipRequestPdu>) override { return 0; }
    std::unique_ptr<Quelto::Sipvane::CSipRequestPdu> buildReqPduInCall(std::string_view, int, int, int) override {
        return nullptr;
    }
    bool sendSipRequest(std::unique_ptr<Quelto::Sipvane::CSipRequestPdu>) override { return false; }
    bool hasDialog(int) const override { return false; }
};

// The registry knows a device before its 200 goes out; when the 200 cannot be queued the device never heard it
// is registered, and is not: a device that was registered before stays so.
TEST(Registration, AddsTheDeviceBeforeIts200AndTakesItOutWhenThe200CannotBeQueued) {
    StoppingStack stack;
    CRegisterHandler::instance()->setStack(&stack, "12345678");
    Quelto::Sipvane::CSipRequestPdu request("REGISTER", "sip:34020000002000000001@127.0.0.1:5060");
    request.addHeader("From", std::string("<sip:") + kDeviceId + "@3402000000>;tag=1");
    request.addHeader("Expires", "3600");
    request.addHeader("Authorization", "Digest username=\"34020000001320000001\"");
    const auto registerOnce = [&](bool queues) {
        stack.queues = queues;
        stack.answered.clear();
        CRegisterHandler::instance()->onRegisterReq(request, "127.0.0.1", 5070);
        EXPECT_EQ(stack.answered, (std::vector<std::pair<int, bool>>{{200, true}}));
        return CDeviceManage::instance()->getDeviceByID(kDeviceId) != nullptr;
    };

    EXPECT_FALSE(registerOnce(false)) << "a new device whose 200 was not queued";
    EXPECT_TRUE(registerOnce(true));
    EXPECT_TRUE(registerOnce(false)) << "a registered device registering again";
    CRegisterHandler::instance()->setStack(nullptr, {});
    CDeviceManage::instance()->deleteDevice(kDeviceId, "127.0.0.1");
}

TEST_F(SignallingTest, ADeviceThatRegistersAgainFromAnotherPortOrAddressIsReachedThere) {
    xlsim::SimGbDevice first(deviceConfig());
    ASSERT_EQ(first.registerWith(), 200);
    xlsim::SimGbDevice second(deviceConfig());
    ASSERT_EQ(second.registerWith(), 200);
    EXPECT_TRUE(waitForDevice(kDeviceId, second.localPort()));
    EXPECT_TRUE(second.waitForRequests("MESSAGE", 1));
    // And from another address.
    xlsim::SimGbDevice third(deviceConfig("127.0.0.2"));
    ASSERT_EQ(third.registerWith(), 200);
    EXPECT_TRUE(xltest::waitFor([&] {
        DevicePtr device = CDeviceManage::instance()->getDeviceByID(kDeviceId);
        return device && device->getDeviceIP() == "127.0.0.2" && device->getDevicePort() == third.localPort();
    }));
    EXPECT_TRUE(third.waitForRequests("MESSAGE", 1));
    EXPECT_EQ(third.keepalive(), 200) << "the device speaks from its new address";
    EXPECT_EQ(first.keepalive(), 403) << "and no longer from its old one";
}

// Some devices send their first keepalive from another port than their REGISTER, as soon as the REGISTER is
// answered, and the messages of different ports are handled side by side: each keepalive finds the device
// registered, whatever the order in which the two handlers run.
TEST_F(SignallingTest, AKeepaliveFromAnotherPortRightAfterTheRegistrationFindsTheDevice) {
    xlsim::SimGbDevice registering(deviceConfig());
    xlsim::SimGbDevice keeping(deviceConfig());
    int answered = 0;
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(registering.registerWith(0), 200);
        ASSERT_EQ(registering.registerWith(), 200);
        if (keeping.keepalive(500ms) == 200)
            ++answered;
    }
    EXPECT_EQ(answered, kRounds);
}

TEST_F(SignallingTest, TheDeviceIdIsTheUserPartOfFromEvenWithAColonInTheDisplayName) {
    xlsim::SimGbConfig config = deviceConfig();
    config.fromDisplayName = "Gate: north";
    xlsim::SimGbDevice sim(config);
    ASSERT_EQ(sim.registerWith(), 200);
    EXPECT_TRUE(waitForDevice(kDeviceId));
}

TEST_F(SignallingTest, ADeviceBehindNatIsKnownByTheAddressItsPacketsComeFrom) {
    // Via names a private address and no port, Contact the same address.
    xlsim::SimGbConfig config = deviceConfig();
    config.advertisedIp = "192.168.1.64";
    xlsim::SimGbDevice sim(config);
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    EXPECT_EQ(device->getDeviceIP(), "127.0.0.1");
    EXPECT_EQ(device->getDevicePort(), sim.localPort());
    ASSERT_TRUE(sim.waitForRequests("MESSAGE", 1)) << "the Catalog query reaches the device";

    const uint64_t before = device->getKeepAliveTime();
    Quelto::Bascor::Testing::advanceClock(1000);
    EXPECT_EQ(sim.keepalive(), 200);
    EXPECT_TRUE(xltest::waitFor([&] { return device->getKeepAliveTime() > before; }));

    // The dialog's requests go where the INVITE went, not to the private Contact.
    CGB28181Call call;
    ASSERT_EQ(invite(call, device, kChannelId), 0);
    ASSERT_TRUE(call.waitForAnswer(3000ms));
    EXPECT_EQ(call.answer()->deviceIp, "127.0.0.1");
    EXPECT_TRUE(call.hangup());
    EXPECT_TRUE(sim.waitForRequests("BYE", 1));
}

TEST_F(SignallingTest, KeepalivesKeepADeviceAndOnlyItsOwnAddressMaySendThem) {
    // The device leaves the Catalog unanswered, so that its catalog is still missing when the keepalive comes
    // and the keepalive asks for it again; an answered one could be complete by then or not.
    xlsim::SimGbConfig config = deviceConfig();
    config.unanswered = {"Catalog"};
    xlsim::SimGbDevice sim(config);
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    const uint64_t registeredAt = device->getKeepAliveTime();
    Quelto::Bascor::Testing::advanceClock(1000);
    ASSERT_EQ(sim.keepalive(), 200);
    EXPECT_TRUE(xltest::waitFor([&] { return device->getKeepAliveTime() > registeredAt; }));
    ASSERT_TRUE(sim.waitForRequests("MESSAGE", 3));  // the Catalog of the registration, then Catalog and status
    auto messages = sim.receivedRequests("MESSAGE");
    bool status = false;
    for (const auto& m : messages)
        status |= m.body.find("<CmdType>DeviceStatus</CmdType>") != std::string::npos;
    EXPECT_TRUE(status);

    xlsim::SimGbDevice forger(deviceConfig("127.0.0.2"));
    const uint64_t before = device->getKeepAliveTime();
    Quelto::Bascor::Testing::advanceClock(1000);
    EXPECT_EQ(forger.keepalive(), 403) << "a keepalive from another address is refused";
    EXPECT_EQ(device->getKeepAliveTime(), before);
}

TEST_F(SignallingTest, TheKeepaliveCheckDropsSilentDevicesAndKeepsOnesStampedLater) {
    xlsim::SimGbDevice silent(deviceConfig());
    xlsim::SimGbDevice ahead(deviceConfig("127.0.0.1", "34020000001320000002"));
    DevicePtr dropped = registered(silent);
    DevicePtr kept = registered(ahead);
    ASSERT_TRUE(dropped && kept);
    kept->UpDateKeepAlivelatestTime(Quelto::Bascor::CTime::getCurrentMilliSecond() + 10000000);
    CDeviceManage::instance()->onCheckKeepAlive(0);
    EXPECT_TRUE(CDeviceManage::instance()->getDeviceByID(kDeviceId)) << "180000 ms have not passed";
    dropped->UpDateKeepAlivelatestTime(Quelto::Bascor::CTime::getCurrentMilliSecond() - 180001);
    CDeviceManage::instance()->onCheckKeepAlive(0);
    EXPECT_FALSE(CDeviceManage::instance()->getDeviceByID(kDeviceId));
    EXPECT_EQ(dropped->getDevRegState(), 0);
    EXPECT_TRUE(CDeviceManage::instance()->getDeviceByID("34020000001320000002"));
}

TEST_F(SignallingTest, AMatchOnBothAddressAndIdWinsTheLookUp) {
    xlsim::SimGbDevice a(deviceConfig("127.0.0.1", "34020000001320000001"));
    xlsim::SimGbDevice b(deviceConfig("127.0.0.1", "34020000001320000002"));
    ASSERT_TRUE(registered(a));
    ASSERT_TRUE(registered(b));
    CDeviceManage* registry = CDeviceManage::instance();
    EXPECT_EQ(registry->getDevice("127.0.0.1", "34020000001320000002")->getDeviceID(), "34020000001320000002");
    EXPECT_EQ(registry->getDevice("127.0.0.1", "")->getDeviceID(), "34020000001320000001");
    EXPECT_EQ(registry->getDevice("10.0.0.9", "34020000001320000002")->getDeviceID(), "34020000001320000002");
    EXPECT_FALSE(registry->getDevice("", ""));
    EXPECT_FALSE(registry->getDeviceFrom("127.0.0.2", "34020000001320000002"));
}

class RecordingEvents : public Quelto::Manager::IEventManager {
public:
    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override { return {}; }
    bool notify(const std::string& code, int index, Action action, const Json::Value*, const Json::Value*) override {
        std::lock_guard lock(m_lock);
        events.push_back(code + ":" + std::to_string(index) + ":" + std::to_string(action));
        return true;
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(m_lock);
        return events;
    }

private:
    std::mutex m_lock;
    std::vector<std::string> events;
};

// The value of a header line in a request's text.
std::string headerIn(const std::string& text, const std::string& name) {
    size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    at += name.size() + 4;
    return text.substr(at, text.find("\r\n", at) - at);
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(SignallingTest, ACapturedRegisterServesOnceAndItsReplayIsToldStale) {
    xlsim::SimGbDevice sim(deviceConfig());
    ASSERT_TRUE(registered(sim));
    // What someone on the network saw, sent again from the device's address on another port, to unregister it.
    std::string replay = sim.lastAcceptedRegister();
    ASSERT_FALSE(replay.empty());
    replay = replaced(replaced(replay, "Expires: 3600", "Expires: 0"), "branch=z9hG4bK", "branch=z9hG4bKreplay");
    xlsim::SipEndpoint thief("127.0.0.1", 0);
    thief.start({});
    auto answer = thief.exchange(replay, headerIn(replay, "Call-ID"), "127.0.0.1", port, 2000ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status(), 401);
    EXPECT_NE(answer->header("WWW-Authenticate").find("stale=true"), std::string::npos);
    EXPECT_NE(xlsim::sip::challengeParam(answer->header("WWW-Authenticate"), "nonce"),
              xlsim::sip::challengeParam(headerIn(replay, "Authorization"), "nonce"));
    EXPECT_TRUE(CDeviceManage::instance()->getDeviceByID(kDeviceId)) << "the device stays registered";

    // The device itself refreshes with the credentials it holds, is told they are stale and answers at once.
    sim.clearReceived();
    ASSERT_EQ(sim.registerWith(), 200);
    std::vector<int> statuses;
    for (const auto& message : sim.received())
        if (message.cseqMethod() == "REGISTER" && message.status() != 0)
            statuses.push_back(message.status());
    EXPECT_EQ(statuses, (std::vector<int>{401, 200}));
    EXPECT_TRUE(waitForDevice(kDeviceId, sim.localPort()));
}

TEST_F(SignallingTest, AByeOrMessageFromAnotherAddressIsRefusedAndChangesNothing) {
    xlsim::SimGbDevice sim(deviceConfig());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    RecordingEvents events;
    COperHandler::instance()->setEventManger(&events, kDeviceId);
    CGB28181Call call;
    ASSERT_EQ(invite(call, device, kChannelId), 0);
    ASSERT_TRUE(call.waitForAnswer(3000ms));
    ASSERT_TRUE(sim.waitForRequests("ACK", 1));
    const std::string callId = sim.receivedRequests("INVITE")[0].header("Call-ID");

    // The device's own BYE, word for word, from a stranger.
    xlsim::SipEndpoint stranger("127.0.0.2", 0);
    stranger.start({});
    auto answer = stranger.exchange(sim.byeText(callId), callId, "127.0.0.1", port, 2000ms);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status(), 403);
    EXPECT_EQ(call.state(), CGB28181Call::State::up);
    EXPECT_TRUE(CSipMoudle::instance()->stack().hasDialog(call.answer()->dialog.did));

    // Out of the dialog, MESSAGEs that speak for the device.
    xlsim::SimGbDevice forger(deviceConfig("127.0.0.2"));
    EXPECT_EQ(forger.alarm(5, kChannelId), 403);
    xlsim::SimGbDevice other(deviceConfig("127.0.0.2", "34020000001320000077"));
    EXPECT_EQ(other.message("<?xml version=\"1.0\"?><Response><CmdType>Catalog</CmdType><SN>1</SN><DeviceID>" +
                            std::string(kDeviceId) + "</DeviceID><SumNum>0</SumNum></Response>"),
              403)
        << "an unregistered sender naming the device in the body";
    EXPECT_EQ(sim.alarm(5, kChannelId), 200);
    EXPECT_TRUE(xltest::waitFor([&] { return events.taken().size() == 1; }));

    EXPECT_TRUE(call.hangup());
    EXPECT_TRUE(sim.waitForRequests("BYE", 1)) << "the device is still told to stop";
    COperHandler::instance()->setEventManger(nullptr, kDeviceId);
}

// Requests that hold their transactions: keepalives of a device that is not registered get no answer.
class Flooder {
public:
    Flooder(const std::string& ip, uint16_t serverPort) : m_sip(ip, 0), m_ip(ip), m_serverPort(serverPort) {
        m_sip.start({});
    }
    // `count` unanswered requests, in batches that an answered OPTIONS closes, so that all have come.
    void flood(int count) {
        for (int sent = 0; sent < count;) {
            for (int i = 0; i < 16 && sent < count; ++i, ++sent)
                m_sip.sendRaw(request("MESSAGE", kKeepalive), "127.0.0.1", m_serverPort);
            const std::string options = request("OPTIONS", "");
            m_sip.exchange(options, headerIn(options, "Call-ID"), "127.0.0.1", m_serverPort, 2000ms);
        }
    }
    // The status of one more such request; 0 for none (it holds a transaction).
    int once(std::chrono::milliseconds timeout = 300ms) {
        const std::string text = request("MESSAGE", kKeepalive);
        auto answer = m_sip.exchange(text, headerIn(text, "Call-ID"), "127.0.0.1", m_serverPort, timeout);
        return answer ? answer->status() : 0;
    }

private:
    static constexpr const char* kKeepalive =
        "<?xml version=\"1.0\"?><Notify><CmdType>Keepalive</CmdType><SN>1</SN>"
        "<DeviceID>34020000001320009999</DeviceID><Status>OK</Status></Notify>";
    std::string request(const char* method, const std::string& body) {
        const std::string branch = xlsim::sip::token();
        std::string text = std::string(method) + " sip:34020000002000000001@127.0.0.1 SIP/2.0\r\n";
        text += "Via: SIP/2.0/UDP " + m_ip + ":" + std::to_string(m_sip.port()) + ";branch=z9hG4bK" + branch + "\r\n";
        text += "From: <sip:34020000001320009999@" + m_ip + ">;tag=f" + branch + "\r\n";
        text += "To: <sip:34020000002000000001@127.0.0.1>\r\nCall-ID: " + branch + "@" + m_ip + "\r\n";
        text += "CSeq: 1 " + std::string(method) + "\r\nMax-Forwards: 70\r\n";
        if (!body.empty())
            text += "Content-Type: Application/MANSCDP+xml\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return text;
    }
    xlsim::SipEndpoint m_sip;
    std::string m_ip;
    uint16_t m_serverPort;
};

TEST_F(SignallingTest, ARegisteredDevicesBurstIsServedWhole) {
    // An NVR answers a catalog query with a MESSAGE an item, all at once; devices behind one NAT share an address.
    xlsim::SimGbDevice sim(deviceConfig());
    ASSERT_TRUE(registered(sim));
    xlsim::SipEndpoint burst("127.0.0.1", 0);
    burst.start({});
    constexpr int kMessages = 400;
    for (int i = 0; i < kMessages; ++i) {
        const std::string branch = xlsim::sip::token();
        const std::string body = "<?xml version=\"1.0\"?><Notify><CmdType>Alarm</CmdType><SN>" + std::to_string(i) +
                                 "</SN><DeviceID>" + std::string(kChannelId) +
                                 "</DeviceID><AlarmPriority>1</AlarmPriority><AlarmMethod>5</AlarmMethod></Notify>";
        std::string text = "MESSAGE sip:34020000002000000001@127.0.0.1 SIP/2.0\r\n";
        text += "Via: SIP/2.0/UDP 127.0.0.1:" + std::to_string(burst.port()) + ";branch=z9hG4bK" + branch + "\r\n";
        text += "From: <sip:" + std::string(kDeviceId) + "@127.0.0.1>;tag=f" + branch + "\r\n";
        text += "To: <sip:34020000002000000001@127.0.0.1>\r\nCall-ID: " + branch + "@127.0.0.1\r\n";
        text += "CSeq: 1 MESSAGE\r\nMax-Forwards: 70\r\nContent-Type: Application/MANSCDP+xml\r\n";
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        burst.sendRaw(text, "127.0.0.1", port);
    }
    ASSERT_TRUE(burst.waitForAnswers(kMessages, 10000ms));
    int ok = 0;
    for (const xlsim::SipText& answer : burst.received())
        ok += answer.status() == 200 ? 1 : 0;
    EXPECT_EQ(ok, kMessages);
}

TEST_F(SignallingTest, AFloodIsAnswered503BeyondTheCapsWhileARegisteredDeviceIsServed) {
    xlsim::SimGbDevice sim(deviceConfig());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    RecordingEvents events;
    COperHandler::instance()->setEventManger(&events, kDeviceId);

    // One address may hold 64 transactions.
    Flooder one("127.0.0.2", port);
    one.flood(64);
    EXPECT_EQ(one.once(), 503);
    EXPECT_EQ(sim.keepalive(), 200);

    // Strangers together hold three quarters of the 2048 that all may.
    std::vector<std::unique_ptr<Flooder>> many;
    for (int i = 3; i < 26; ++i) {
        many.push_back(std::make_unique<Flooder>("127.0.0." + std::to_string(i), port));
        many.back()->flood(64);
    }
    Flooder late("127.0.0.30", port);
    // What waits is shared by turn: with the strangers' 1536 held, a newcomer takes the place of the latest
    // request of one holding 64, and is not answered 503.
    EXPECT_EQ(late.once(), 0) << "1536 transactions are held by strangers, none by the newcomer";
    EXPECT_EQ(sim.keepalive(), 200) << "the registered device is served";
    EXPECT_EQ(sim.alarm(5, kChannelId), 200);
    EXPECT_TRUE(xltest::waitFor([&] { return events.taken().size() == 1; }));

    // Once the flood's transactions are given up, strangers are served again.
    Quelto::Bascor::Testing::advanceClock(33000);
    EXPECT_TRUE(xltest::waitFor([&] { return late.once() == 0; }));
    COperHandler::instance()->setEventManger(nullptr, kDeviceId);
}

// One NAT, or a platform's cascaded devices: 200 devices on one address start at once, and their answers to
// the challenges come together.
TEST_F(SignallingTest, TwoHundredDevicesBehindOneAddressAllRegisterAtOnce) {
    constexpr int kDevices = 200;
    // The answers wait until every device has been challenged, or a while: some may not be.
    std::mutex lock;
    std::condition_variable allChallenged;
    int challenged = 0;
    std::vector<std::unique_ptr<xlsim::SimGbDevice>> devices;
    for (int i = 0; i < kDevices; ++i) {
        const std::string id = "340200000013201" + std::to_string(10000 + i);
        xlsim::SimGbConfig config = deviceConfig("127.0.0.1", id.c_str());
        config.channels = {{"340200000013101" + std::to_string(10000 + i), "gate"}};
        config.onChallenge = [&] {
            std::unique_lock held(lock);
            if (++challenged == kDevices)
                allChallenged.notify_all();
            allChallenged.wait_for(held, 5s, [&] { return challenged == kDevices; });
        };
        devices.push_back(std::make_unique<xlsim::SimGbDevice>(config));
    }
    // The REGISTERs leave in one burst, as from one driver, and so do the answers to their challenges.
    for (const auto& device : devices)
        device->startRegister(device->config().password);
    std::vector<int> statuses(kDevices, 0);
    std::vector<std::thread> threads;
    // The answers come one after another (one address, one handler at a time), each within a device's
    // transaction time.
    for (int i = 0; i < kDevices; ++i)
        threads.emplace_back(
            [&, i] { statuses[static_cast<size_t>(i)] = devices[static_cast<size_t>(i)]->finishRegister(30s); });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), kDevices)
        << std::count(statuses.begin(), statuses.end(), 503) << " refused with 503";
    EXPECT_TRUE(xltest::waitFor([&] {
        return std::all_of(devices.begin(), devices.end(), [](const auto& device) {
            return CDeviceManage::instance()->getDeviceByID(device->config().deviceId) != nullptr;
        });
    }));

    // The address holds more now, for its devices' keepalives and answers, and a stranger's still holds 64.
    // The refusal may come late under a sanitizer on a loaded machine: one address's REGISTERs are handled in
    // turn, and the stack is still answering the burst.
    Flooder stranger("127.0.0.2", port);
    stranger.flood(64);
    EXPECT_EQ(stranger.once(10s), 503);
}

// Strangers on four addresses send REGISTERs under 100 IDs each with digests that cannot verify; each answer
// is a fresh nonce. 2000 of them come between the device's challenge and its answer, however slowly a
// sanitized build on a loaded machine hands them out, within the 60 s that a nonce lives.
TEST_F(SignallingTest, ADeviceRegistersBesideARegisterStormFromOtherAddresses) {
    xlsim::RegisterStorm storm(
        {.addresses = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"}, .serverPort = port, .duration = 90s});
    ASSERT_TRUE(storm.waitForChallenges(200, 20s)) << "the storm is on";
    xlsim::SimGbConfig config = deviceConfig();
    config.onChallenge = [&] { EXPECT_TRUE(storm.waitForChallenges(2000, 45s)); };
    xlsim::SimGbDevice sim(config);
    EXPECT_EQ(sim.registerWith(3600, 15s), 200);
    EXPECT_TRUE(waitForDevice(kDeviceId));
    storm.stop();
}

// A stranger has the server challenge 17,000 forged addresses once, then 50 new ones a second. A device whose
// address sorts after all of theirs answers each of its challenges after two more of theirs: every answer is
// good, since a challenge keeps nothing that another could wear out.
TEST_F(SignallingTest, NoNumberOfChallengesToOthersMakesADevicesAnswerStale) {
    xlsim::ChallengeFill strangers({.serverPort = port});
    ASSERT_EQ(strangers.fill(17000, 120s), 17000u);
    strangers.startTrickle(50);
    xlsim::SimGbConfig config = deviceConfig("127.200.0.1");
    config.onChallenge = [&] { EXPECT_TRUE(strangers.waitForTrickle(2, 10s)); };
    xlsim::SimGbDevice sim(config);
    int registered = 0;
    for (int i = 0; i < 10; ++i)
        registered += sim.registerWith() == 200 ? 1 : 0;
    EXPECT_EQ(registered, 10);
    strangers.stop();
}

// What strangers can make the server say without credentials grows the day's log by a bounded amount,
// however many they send, from one address or from many; a device's own lines are all written.
TEST_F(SignallingTest, AFloodWithoutCredentialsCannotFillTheLogAndADevicesOwnLinesStay) {
    const xltest::OwnLogFolder log;
    xlsim::SimGbDevice sim(deviceConfig());
    ASSERT_TRUE(registered(sim));
    const size_t before = log.text().size();

    xlsim::SipEndpoint stranger("127.0.0.2", 0);
    stranger.start({});
    EXPECT_EQ(xlsim::sip::sendUnreadableMessages(stranger, "127.0.0.2", "127.0.0.1", port, 5000), 5000u);
    xlsim::ChallengeFill forged({.serverPort = port});
    EXPECT_EQ(forged.fill(100000, 240s), 100000u);
    xlsim::SimGbConfig misconfigured = deviceConfig("127.0.0.3", "34020000001320000003");
    misconfigured.password = "not-the-servers";
    xlsim::SimGbDevice wrong(misconfigured);
    EXPECT_EQ(wrong.registerWith(), 401);
    // Keepalives of no registered device, which nobody answers, from five addresses.
    std::vector<std::unique_ptr<Flooder>> unanswered;
    for (int i = 4; i < 9; ++i) {
        unanswered.push_back(std::make_unique<Flooder>("127.0.0." + std::to_string(i), port));
        unanswered.back()->flood(64);
    }
    // A minute on, the first of each kind of line says how many like it were held back.
    Quelto::Bascor::Testing::advanceClock(61000);
    ASSERT_TRUE(registered(sim));

    const std::string text = log.text();
    EXPECT_LT(text.size() - before, size_t{256} << 10);
    size_t givenUp = 0;
    for (size_t at = text.find(" given up\n", before); at != std::string::npos; at = text.find(" given up\n", at + 1))
        ++givenUp;
    EXPECT_LE(givenUp, 30u) << "of the 320 keepalives that nobody answered";
    EXPECT_NE(text.find("lines like this suppressed"), std::string::npos);
    // The device's second registration, and the misconfigured one's refusal, are there.
    const std::string own = text.substr(before);
    EXPECT_NE(own.find("deviceIP=127.0.0.1 send RegisterReq"), std::string::npos);
    EXPECT_NE(own.find("register catalog req send to ip=127.0.0.1"), std::string::npos);
    EXPECT_NE(own.find("a REGISTER from 127.0.0.3:"), std::string::npos);
}

// Wrong digests from 200 addresses fill what strangers may write in a minute; a device that has registered
// before and now answers with another password (its user changed it on the device) is still told, and one that
// never registered is as much a stranger as they are.
TEST_F(SignallingTest, ADevicesWrongPasswordIsLoggedBesideWrongDigestsFromManyAddresses) {
    const xltest::OwnLogFolder log;
    xlsim::SimGbDevice device(deviceConfig());
    ASSERT_TRUE(registered(device));
    for (int i = 1; i <= 200; ++i) {
        const std::string address = "127.0.3." + std::to_string(i);
        xlsim::SimGbDevice stranger(deviceConfig(address.c_str(), "34020000001320000009"));
        ASSERT_EQ(stranger.registerWithPassword("guessed"), 401);
    }
    xlsim::SimGbDevice misconfigured(deviceConfig("127.0.4.1", "34020000001320000003"));
    EXPECT_EQ(misconfigured.registerWithPassword("changed"), 401);
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(device.registerWithPassword("changed"), 401);

    const std::string text = log.text();
    size_t refusals = 0;
    for (size_t at = text.find("a REGISTER from 127.0.0.1:"); at != std::string::npos;
         at = text.find("a REGISTER from 127.0.0.1:", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, 3u) << "each of the device's attempts";
    EXPECT_EQ(text.find("a REGISTER from 127.0.4.1:"), std::string::npos);
    size_t strangers = 0;
    for (size_t at = text.find("a REGISTER from 127.0.3."); at != std::string::npos;
         at = text.find("a REGISTER from 127.0.3.", at + 1))
        ++strangers;
    EXPECT_LE(strangers, 30u);
}

// Datagrams that are no SIP, or answers that nothing asked for, from one address and then from many, make the
// SIP parser and the stack say a bounded amount wherever they write: the log, standard output and standard
// error.
TEST_F(SignallingTest, JunkDatagramsWriteABoundedNumberOfLinesAnywhere) {
    const xltest::OwnLogFolder log;
    const std::string junk[] = {
        "hello, this is no SIP at all\r\n\r\n",
        "MESSAGE sip:34020000002000000001@127.0.0.1 SIP/2.0\r\nVia: garbage\r\n\r\n",
        "INVITE\r\nFrom: <sip:\r\n\r\n",
        "SIP/2.0 abc\r\nCall-ID: x\r\n\r\n",
        std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16),
        // An answer to an INVITE that we never sent, which the stack ends with an ACK and a BYE.
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKstray\r\nFrom: <sip:a@127.0.0.1>;tag=1\r\n"
        "To: <sip:b@127.0.0.1>;tag=2\r\nCall-ID: stray\r\nCSeq: 1 INVITE\r\nContact: <sip:b@127.0.0.1:9>\r\n"
        "Content-Length: 0\r\n\r\n",
    };
    // A MESSAGE that the server answers follows each batch on the same socket, so that the batch has been read
    // once its answer comes.
    const auto flood = [&](const std::string& address, size_t count) {
        xlsim::SipEndpoint stranger(address, 0);
        stranger.start({});
        for (size_t sent = 0; sent < count;) {
            for (size_t i = 0; i < 100 && sent < count; ++i, ++sent)
                stranger.sendRaw(junk[sent % std::size(junk)], "127.0.0.1", port);
            if (xlsim::sip::sendUnreadableMessages(stranger, address, "127.0.0.1", port, 1) != 1)
                return false;
        }
        return true;
    };
    // Lines on standard output and standard error, and in the log, while `sending` runs; each below `bound`.
    const auto linesWhile = [&](const std::function<void()>& sending, size_t bound) {
        const size_t before = xltest::countLines(log.text());
        xltest::CapturedOutput out(STDOUT_FILENO);
        xltest::CapturedOutput err(STDERR_FILENO);
        sending();
        EXPECT_LT(xltest::countLines(out.text()), bound);
        EXPECT_LT(xltest::countLines(err.text()), bound);
        const size_t logged = xltest::countLines(log.text()) - before;
        EXPECT_LT(logged, bound);
        return logged;
    };
    EXPECT_GT(linesWhile([&] { ASSERT_TRUE(flood("127.0.0.2", 10000)); }, 100), 0u) << "the first of them are told";
    // From many addresses, each kind of line (the parser's, the unreadable datagram's, the unreadable body's,
    // the stray answer's) is written a few times for all.
    linesWhile(
        [&] {
            for (int i = 1; i <= 20; ++i)
                ASSERT_TRUE(flood("127.0.5." + std::to_string(i), 100));
        },
        4 * 30 + 4);
}

TEST_F(SignallingTest, AlarmsReachTheEventManagerOfTheSendingDeviceOnly) {
    xlsim::SimGbDevice a(deviceConfig("127.0.0.1", "34020000001320000001"));
    xlsim::SimGbDevice b(deviceConfig("127.0.0.1", "34020000001320000002"));
    ASSERT_TRUE(registered(a));
    ASSERT_TRUE(registered(b));
    RecordingEvents eventsA;
    RecordingEvents eventsB;
    COperHandler::instance()->setEventManger(&eventsA, "34020000001320000001");
    COperHandler::instance()->setEventManger(&eventsB, "34020000001320000002");

    EXPECT_EQ(b.alarm(5, kChannel2Id), 200);
    EXPECT_EQ(b.alarm(7, "34020000001310000099"), 200);
    EXPECT_EQ(b.alarm(6, kChannelId), 200);
    EXPECT_TRUE(xltest::waitFor([&] { return eventsB.taken().size() == 3; }));
    EXPECT_EQ(eventsB.taken(), (std::vector<std::string>{"VideoMotion:1:0", "VideoMotion:-1:0", "Broken:0:0"}));

    xlsim::SimGbDevice forger(deviceConfig("127.0.0.2", "34020000001320000001"));
    EXPECT_EQ(forger.alarm(5, kChannelId), 403);
    COperHandler::instance()->drainAlarms();
    EXPECT_TRUE(eventsA.taken().empty());

    // A manager removes its own entry only.
    COperHandler::instance()->removeEventManger("34020000001320000002", &eventsA);
    EXPECT_EQ(b.alarm(2, "34020000001340000001"), 200);
    EXPECT_TRUE(xltest::waitFor([&] { return eventsB.taken().size() == 4; }));
    COperHandler::instance()->removeEventManger("34020000001320000002", &eventsB);
    COperHandler::instance()->removeEventManger("34020000001320000001", &eventsA);
}

// A host that makes a device's new event manager before it lets the old one go: removing the old one waits for
// the alarm still being told to it, although the new one has the device's alarms by then, and never for an
// alarm being told to the new one (whose callback may wait for the thread that removes).
TEST_F(SignallingTest, RemovingAReplacedEventManagerWaitsForTheAlarmBeingToldToItAlone) {
    xlsim::SimGbDevice device(deviceConfig());
    ASSERT_TRUE(registered(device));
    class HeldEvents final : public RecordingEvents {
    public:
        bool notify(const std::string& code, int index, Action action, const Json::Value* data,
                    const Json::Value* extra) override {
            entered.set_value();
            released.wait();
            return RecordingEvents::notify(code, index, action, data, extra);
        }
        std::promise<void> entered;
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
    };
    HeldEvents old;
    RecordingEvents fresh;
    COperHandler::instance()->setEventManger(&old, kDeviceId);
    EXPECT_EQ(device.alarm(5, kChannelId), 200);
    old.entered.get_future().wait();

    COperHandler::instance()->setEventManger(&fresh, kDeviceId);
    auto removal =
        std::async(std::launch::async, [&] { COperHandler::instance()->removeEventManger(kDeviceId, &old); });
    EXPECT_EQ(removal.wait_for(200ms), std::future_status::timeout) << "the old manager is still being told";
    old.release.set_value();
    removal.get();
    EXPECT_EQ(old.taken().size(), 1u);

    EXPECT_EQ(device.alarm(5, kChannelId), 200);
    EXPECT_TRUE(xltest::waitFor([&] { return fresh.taken().size() == 1; }));
    COperHandler::instance()->removeEventManger(kDeviceId, &fresh);

    // The new manager is being told an alarm while the one it replaced goes.
    RecordingEvents earlier;
    HeldEvents later;
    COperHandler::instance()->setEventManger(&earlier, kDeviceId);
    COperHandler::instance()->setEventManger(&later, kDeviceId);
    EXPECT_EQ(device.alarm(5, kChannelId), 200);
    later.entered.get_future().wait();
    auto quick =
        std::async(std::launch::async, [&] { COperHandler::instance()->removeEventManger(kDeviceId, &earlier); });
    EXPECT_EQ(quick.wait_for(2s), std::future_status::ready) << "waited for the new manager's alarm";
    later.release.set_value();
    quick.get();
    COperHandler::instance()->removeEventManger(kDeviceId, &later);
    EXPECT_TRUE(earlier.taken().empty());
    EXPECT_EQ(later.taken().size(), 1u);
}

TEST_F(SignallingTest, AnUnparsableMessageIsLoggedAsAShortExcerptThatForgesNoLine) {
    // Any address may send a MESSAGE whose body is no document; its whole body used to go into the log, so a
    // stranger could fill the disk and write lines of its own.
    xlsim::SimGbDevice stranger(deviceConfig("127.0.0.2", "34020000001320000009"));
    const std::string body =
        "<Notify\r\n[Error**][ZR_3th Revision: unknow]  00:00:00 Forged.cpp:1 forged\r\n" + std::string(8000, 'g');
    testing::internal::CaptureStdout();
    stranger.message(body);  // answered once the line is out
    const std::string logged = testing::internal::GetCapturedStdout();
    const size_t line = logged.find("Xml parse error[");
    ASSERT_NE(line, std::string::npos) << logged;
    const std::string text = logged.substr(line, logged.find('\n', line) - line);
    EXPECT_LT(text.size(), 1500u);
    EXPECT_NE(text.find("\\x0D\\x0A[Error**]"), std::string::npos) << text;
    EXPECT_EQ(logged.find("\n[Error**][ZR_3th Revision: unknow]  00:00:00 Forged.cpp"), std::string::npos);
}

TEST_F(SignallingTest, AStrangersDeviceIdIsLoggedAsAShortExcerpt) {
    // The user part of a From that names no registered device went into the log whole, however long.
    xlsim::SimGbDevice stranger(deviceConfig("127.0.0.2", ("3402" + std::string(8000, '9')).c_str()));
    testing::internal::CaptureStdout();
    EXPECT_EQ(stranger.alarm(5, kChannelId), 200);
    // A stranger's requests are handled one after the other: once this one is answered, the alarm's line is out.
    EXPECT_EQ(stranger.message("no document"), 400);
    const std::string logged = testing::internal::GetCapturedStdout();
    const size_t line = logged.find("Get device failed table=");
    ASSERT_NE(line, std::string::npos) << logged.substr(0, 2000);
    EXPECT_LT(logged.find('\n', line) - line, 1000u);
}

TEST_F(SignallingTest, ACallGetsItsOwnAnswerAndEndsWithBye) {
    xlsim::SimGbDevice sim(deviceConfig());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    CGB28181Call call;
    std::atomic<int> answers{0};
    CallAnswer seen;
    std::atomic<bool> released{false};
    call.hold([&] { released = true; });
    call.setAnswerProcedure([&](const CallAnswer& answer) {
        std::this_thread::sleep_for(100ms);  // a slow one
        seen = answer;
        ++answers;
    });
    ASSERT_EQ(invite(call, device, kChannelId, 100000042), 0);
    ASSERT_TRUE(call.waitForAnswer(3000ms));
    EXPECT_EQ(answers, 1) << "what the call's procedure sets up is in place once the wait returns";
    EXPECT_EQ(seen.mediaPort, 15060);
    EXPECT_EQ(seen.ssrc, 100000042u);
    EXPECT_EQ(seen.channelId, kChannelId);
    EXPECT_EQ(seen.deviceIp, "127.0.0.1");
    EXPECT_EQ(seen.mediaAddress, "127.0.0.1");
    EXPECT_EQ(seen.dialog.text, "Play");
    auto channels = device->getChannelInfo();
    EXPECT_EQ(channels[0].postPort, 15060);
    ASSERT_EQ(channels[0].dialogs.size(), 1u);
    ASSERT_TRUE(sim.waitForRequests("ACK", 1));
    auto invites = sim.receivedRequests("INVITE");
    ASSERT_GE(invites.size(), 1u);
    EXPECT_EQ(invites[0].header("Subject"), std::string(kChannelId) + ":0,34020000002000000001:0");

    // A repeated 200 is acknowledged again and not delivered again.
    sim.repeatInviteAnswer(invites[0].header("Call-ID"));
    ASSERT_TRUE(sim.waitForRequests("ACK", 2));
    EXPECT_EQ(answers, 1);

    EXPECT_TRUE(call.hangup());
    EXPECT_TRUE(released);
    EXPECT_EQ(call.state(), CGB28181Call::State::idle);
    ASSERT_TRUE(sim.waitForRequests("BYE", 1));
    EXPECT_EQ(sim.receivedRequests("BYE")[0].header("Call-ID"), invites[0].header("Call-ID"));
    EXPECT_TRUE(device->getChannelInfo()[0].dialogs.empty());
}

TEST_F(SignallingTest, TwoCallsAnsweredInReverseOrderEachGetTheirOwn) {
    xlsim::SimGbDevice sim(deviceConfig());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    sim.setInviteHook([](const xlsim::SipText&) { return false; });
    CGB28181Call first;
    CGB28181Call second;
    ASSERT_EQ(invite(first, device, kChannelId, 100000001), 0);
    ASSERT_EQ(invite(second, device, kChannel2Id, 100000002), 0);
    // Retransmissions count among the INVITEs received; each channel's own is picked by its URI.
    std::vector<xlsim::SipText> invites(2);
    ASSERT_TRUE(xltest::waitFor([&] {
        for (const auto& request : sim.receivedRequests("INVITE"))
            invites[request.firstLine.find(kChannel2Id) != std::string::npos ? 1 : 0] = request;
        return !invites[0].firstLine.empty() && !invites[1].firstLine.empty();
    }));
    sim.answerInvite(invites[1].header("Call-ID"));
    ASSERT_TRUE(second.waitForAnswer(3000ms));
    EXPECT_EQ(first.state(), CGB28181Call::State::inviting);
    sim.answerInvite(invites[0].header("Call-ID"));
    ASSERT_TRUE(first.waitForAnswer(3000ms));
    EXPECT_EQ(first.answer()->ssrc, 100000001u);
    EXPECT_EQ(first.answer()->channelId, kChannelId);
    EXPECT_EQ(second.answer()->ssrc, 100000002u);
    EXPECT_EQ(second.answer()->channelId, kChannel2Id);
    EXPECT_NE(first.dialog().did, second.dialog().did);

    // The device ends the first playback inside its dialog: that stream alone ends.
    std::atomic<int> firstEnded{0};
    std::atomic<int> secondEnded{0};
    first.setEndProcedure([&] { ++firstEnded; });
    second.setEndProcedure([&] { ++secondEnded; });
    EXPECT_EQ(sim.messageInDialog(invites[0].header("Call-ID")), 200);
    ASSERT_TRUE(sim.waitForRequests("BYE", 1));
    EXPECT_EQ(firstEnded, 1);
    EXPECT_EQ(secondEnded, 0);
    EXPECT_EQ(sim.receivedRequests("BYE")[0].header("Call-ID"), invites[0].header("Call-ID"));
    EXPECT_TRUE(first.hangup());
    EXPECT_FALSE(sim.waitForRequests("BYE", 2, 300ms)) << "the dialog has ended already";
    second.hangup();
    ASSERT_TRUE(sim.waitForRequests("BYE", 2));
    EXPECT_EQ(sim.receivedRequests("BYE")[1].header("Call-ID"), invites[1].header("Call-ID"));
}

TEST_F(SignallingTest, AnAnswerThatComesTooLateOrCannotBeUsedIsAcknowledgedAndEnded) {
    xlsim::SimGbDevice sim(deviceConfig());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    sim.setInviteHook([](const xlsim::SipText&) { return false; });

    CGB28181Call late;
    ASSERT_EQ(invite(late, device, kChannelId), 0);
    ASSERT_TRUE(sim.waitForRequests("INVITE", 1));
    late.hangup();
    sim.answerInvite(sim.receivedRequests("INVITE")[0].header("Call-ID"));
    ASSERT_TRUE(sim.waitForRequests("BYE", 1));
    EXPECT_EQ(sim.receivedRequests("ACK").size(), 1u);

    CGB28181Call unusable;
    ASSERT_EQ(invite(unusable, device, kChannelId), 0);
    const std::string lateCall = sim.receivedRequests("INVITE")[0].header("Call-ID");
    std::string unusableCall;
    ASSERT_TRUE(xltest::waitFor([&] {
        for (const auto& request : sim.receivedRequests("INVITE"))
            if (request.header("Call-ID") != lateCall)
                unusableCall = request.header("Call-ID");
        return !unusableCall.empty();
    }));
    sim.answerInvite(unusableCall, 200,
                     "v=0\r\ns=Play\r\nc=IN IP4 127.0.0.1\r\nm=video 15060 RTP/AVP 96\r\n");  // no y=
    EXPECT_FALSE(unusable.waitForAnswer(3000ms));
    ASSERT_TRUE(sim.waitForRequests("BYE", 2));
    EXPECT_EQ(sim.receivedRequests("ACK").size(), 2u);
    EXPECT_TRUE(device->getChannelInfo()[0].dialogs.empty());
}

TEST_F(SignallingTest, DestroyingACallInTheMiddleEndsItsDialog) {
    xlsim::SimGbDevice sim(deviceConfig());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    {
        CGB28181Call call;
        ASSERT_EQ(invite(call, device, kChannelId), 0);
        ASSERT_TRUE(call.waitForAnswer(3000ms));
        // The device leaves; the BYE still goes.
        CDeviceManage::instance()->deleteDevice(kDeviceId, "127.0.0.1");
    }
    EXPECT_TRUE(sim.waitForRequests("BYE", 1));
}

TEST_F(SignallingTest, AByeFromTheDeviceIsAnswered) {
    xlsim::SimGbDevice sim(deviceConfig());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    CGB28181Call call;
    ASSERT_EQ(invite(call, device, kChannelId), 0);
    ASSERT_TRUE(call.waitForAnswer(3000ms));
    ASSERT_TRUE(sim.waitForRequests("ACK", 1));
    EXPECT_EQ(sim.bye(sim.receivedRequests("INVITE")[0].header("Call-ID")), 200);
    EXPECT_TRUE(call.hangup());
    EXPECT_FALSE(sim.waitForRequests("BYE", 1, 300ms)) << "no BYE for a dialog the device ended";
}

// A handler of a CmdType, as the query handlers are.
class BodyLength : public CIOBject {
public:
    int onHandlerOutCallInfo(const std::string&, RPC::CXmlDocumentRef& body, bool notGb2312,
                             const MessageSender& sender) override {
        length = body.print().size();
        gb2312 = !notGb2312;
        from = sender.deviceId + "@" + sender.deviceIp;
        ++calls;
        return 0;
    }
    std::atomic<size_t> length{0};
    std::atomic<bool> gb2312{false};
    std::atomic<int> calls{0};
    std::string from;
};

TEST_F(SignallingTest, AnAnswerIsReadWholeAndOnlyFromARegisteredAddress) {
    auto handler = std::make_shared<BodyLength>();
    CMessageHandler::instance()->installHandler("Catalog", handler);
    xlsim::SimGbConfig config = deviceConfig();
    config.channels.clear();
    for (int i = 0; i < 60; ++i)
        config.channels.push_back({"340200000013100001" + std::to_string(10 + i), "通道 " + std::to_string(i)});
    config.catalogItemsPerMessage = 60;
    config.encoding = "GB2312";
    xlsim::SimGbDevice sim(config);
    ASSERT_EQ(sim.registerWith(), 200);
    ASSERT_TRUE(xltest::waitFor([&] { return handler->calls == 1; }));
    EXPECT_GT(handler->length.load(), 8192u);
    EXPECT_TRUE(handler->gb2312);
    EXPECT_EQ(handler->from, std::string(kDeviceId) + "@127.0.0.1");

    xlsim::SimGbDevice forger(deviceConfig("127.0.0.2"));
    EXPECT_EQ(forger.message("<?xml version=\"1.0\"?><Response><CmdType>Catalog</CmdType><SN>1</SN><DeviceID>" +
                             std::string(kDeviceId) + "</DeviceID><SumNum>0</SumNum></Response>"),
              403);
    xltest::waitToSeeNothingHappen(200ms);
    EXPECT_EQ(handler->calls, 1) << "a forged answer reaches no handler";
    EXPECT_EQ(sim.message("not xml"), 400);
    CMessageHandler::instance()->installHandler("Catalog", nullptr);
}

TEST(ManscdpText, ComesOutAsUtf8WhateverTheBodyCameIn) {
    const std::string gbk = "\xC8\xA1\xB1\xB1";  // "取北" in GBK
    struct Case {
        std::string body;
        std::string utf8;
        bool chinese;
    } cases[] = {
        {"<?xml version='1.0' encoding='gbk'?><a>" + gbk + "</a>", "<?xml version='1.0' encoding='UTF-8'?><a>取北</a>",
         true},
        {"<?xml version=\"1.0\" encoding = \"GB2312\"?><a>" + gbk + "</a>",
         "<?xml version=\"1.0\" encoding = \"UTF-8\"?><a>取北</a>", true},
        // A UTF-8 byte order mark outweighs the declaration (XML 1.0, F.1).
        {"\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"GB2312\"?><a>取北</a>",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"GB2312\"?><a>取北</a>", false},
        {"<a>" + gbk + "</a>", "<a>取北</a>", true},
        {"<a>取北</a>", "<a>取北</a>", false},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>取北</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>取北</a>", false},
        // Bytes that are no GB18030 character still come out as UTF-8.
        {"<?xml version=\"1.0\" encoding=\"GB18030\"?><a>\xFF\x80</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xEF\xBF\xBD\xEF\xBF\xBD</a>", true},
        // Declared GB2312 and sent as UTF-8, declared UTF-8 and sent as GBK: what the bytes are wins.
        {"<?xml version=\"1.0\" encoding=\"GB2312\"?><a>取北</a>",
         "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>取北</a>", false},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>" + gbk + "</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>取北</a>", true},
        {"\xEF\xBB\xBF<a>" + gbk + "</a>", "<a>取北</a>", true},
        // Bytes that are GB2312 and UTF-8 alike ("平台" in GB2312 reads "ƽ̨" as UTF-8): the declaration holds.
        {"<?xml version=\"1.0\" encoding=\"GB2312\"?><a>\xC6\xBD\xCC\xA8</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>平台</a>", true},
        {"<?xml version=\"1.0\" encoding=\"GBK\"?><a>1\xC2\xA5</a>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>1楼</a>", true},
        // A GBK pair outside GB2312's rows, in a body that is UTF-8 as well: not GB2312, so UTF-8.
        {"<?xml version=\"1.0\" encoding=\"GB2312\"?><a>\xC6\xBD\xDE\x80</a>",
         "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>ƽހ</a>", false},
        // "中庭" in UTF-8 reads as pairs that GB2312's structure allows, but one is led by a row that GB2312 leaves
        // empty (AA-AF): it cannot be GB2312, so UTF-8.
        {"<?xml version=\"1.0\" encoding=\"GB2312\"?><a>中庭</a>",
         "<?xml version=\"1.0\" encoding=\"GB2312\"?><a>中庭</a>", false},
        // A GB2312 body of ASCII alone is what it says.
        {"<?xml version=\"1.0\" encoding=\"GB2312\"?><a>N</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>N</a>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const ManscdpText text = manscdpUtf8(c.body);
        EXPECT_EQ(text.utf8, c.utf8);
        EXPECT_EQ(text.chinese, c.chinese);
    }
}

TEST_F(SignallingTest, OperationsAreDispatchedByTheirExactName) {
    COperHandler* operations = COperHandler::instance();
    StopStreamRequest request;
    EXPECT_EQ(operations->handlerOperation(nullptr, "stopLiveStream"), -1);
    EXPECT_EQ(operations->handlerOperation(&request, "StopLiveStream"), -1);
    const uint32_t sn = CIOBject::getSN();
    EXPECT_EQ(CIOBject::getSN(), sn + 1);
}

TEST(SipModule, RefusesSettingsWithoutTheRequiredKeysOrAPassword) {
    for (const char* missing : {"ServerIP", "ServerID", "ServerPort", "AuthType", "AuthPassword"}) {
        SCOPED_TRACE(missing);
        Json::Value table = settings(0);
        table.removeMember(missing);
        EXPECT_EQ(CSipMoudle::instance()->startSipModule(table), -1);
        EXPECT_FALSE(CSipMoudle::instance()->stack().isRunning());
    }
    EXPECT_EQ(CSipMoudle::instance()->stopSipModule(), 0);
    EXPECT_EQ(CSipMoudle::instance()->startSipModule(settings(0)), 0);
    EXPECT_EQ(CSipMoudle::instance()->startSipModule(settings(0)), 0) << "a second start binds again";
    EXPECT_EQ(CSipMoudle::instance()->stopSipModule(), 0);
}

}  // namespace
