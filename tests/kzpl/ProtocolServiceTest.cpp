// The KZPL SIP server against simulated devices over loopback: registration with the digest, keepalives, the
// INVITE with its body and the BYE, and the device's one stream that several sources share.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "ChallengeFill.h"
#include "KzplTestSupport.h"
#include "RegisterStorm.h"
#include "SimKzplDevice.h"
#include "SipEndpoint.h"
#include "base/Log.h"
#include "base/MediaPortPool.h"
#include "kzpl/KZPLLiveStreamService.h"
#include "kzpl/KZPLProtocolService.h"
#include "support/CapturedOutput.h"
#include "support/OwnLogFolder.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

namespace {

using namespace std::chrono_literals;
using RPC::KZPL::CLiveStreamService;
using RPC::KZPL::CProtocolService;
using RPC::KZPL::FrameProc;
using xlsim::SimKzplConfig;
using xlsim::SimKzplDevice;
using xlsim::SipText;

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

constexpr const char* kPassword = "kzpl-secret";

Json::Value settings() {
    Json::Value table;
    table["ServerIP"] = "127.0.0.1";
    table["ServerID"] = "31011500002000000001";
    table["ServerPort"] = 0;
    table["AuthType"] = 1;
    table["AuthPassword"] = kPassword;
    table["AuthRealm"] = "kzpl.test";
    return table;
}

struct Host {
    void onFrame(const kzpltest::CMediaFrame& frame) { sink.add(frame); }
    FrameProc proc() { return FrameProc(&Host::onFrame, this); }
    kzpltest::FrameSink sink;
};

std::string element(const std::string& body, const std::string& name) {
    const size_t at = body.find("<" + name + ">");
    if (at == std::string::npos)
        return {};
    const size_t begin = at + name.size() + 2;
    return body.substr(begin, body.find("</" + name + ">") - begin);
}

class KzplService : public ::testing::Test {
protected:
    void SetUp() override {
        m_service = CProtocolService::instance(settings());
        ASSERT_TRUE(m_service->isRunning());
    }

    SimKzplConfig deviceConfig(const std::string& ip, const std::string& id = "31011500991320000001") {
        SimKzplConfig config;
        config.serverPort = m_service->sipPort();
        config.localIp = ip;
        config.deviceId = id;
        config.password = kPassword;
        return config;
    }
    std::unique_ptr<SimKzplDevice> device(const std::string& ip, const std::string& id = "31011500991320000001") {
        return std::make_unique<SimKzplDevice>(deviceConfig(ip, id));
    }
    // Registered and alive.
    std::unique_ptr<SimKzplDevice> online(const std::string& ip, const std::string& id = "31011500991320000001") {
        auto sim = device(ip, id);
        EXPECT_EQ(sim->registerWith(), 200);
        EXPECT_EQ(sim->keepalive(), 200);
        return sim;
    }
    bool isOnline(const std::string& ip, Json::Value* out = nullptr) {
        Json::Value table;
        table["deviceIP"] = ip;
        const bool online = m_service->queryDeviceInfo(table);
        if (out != nullptr)
            *out = table;
        return online;
    }
    static Json::Value request(const std::string& ip, int streamType = 0, const char* mode = "UDP") {
        Json::Value table;
        table["deviceIP"] = ip;
        table["streamType"] = streamType;
        table["channelID"] = 0;
        table["translateMode"] = mode;
        return table;
    }
    static size_t receivers() { return CLiveStreamService::instance().receiverCount(); }

    CProtocolService* m_service = nullptr;
};

TEST_F(KzplService, RegistrationNeedsTheDigestAndMeansOfflineUntilAKeepalive) {
    auto sim = device("127.0.0.2");
    EXPECT_EQ(sim->registerWithPassword(std::nullopt), 401);
    EXPECT_NE(sim->lastRegisterAnswer()->header("WWW-Authenticate").find("realm=\"kzpl.test\""), std::string::npos);
    EXPECT_EQ(sim->registerWithPassword(std::string("wrong")), 401);
    Json::Value table;
    EXPECT_FALSE(isOnline("127.0.0.2", &table));
    EXPECT_FALSE(table.isMember("state")) << "nothing stored without the right credentials";

    ASSERT_EQ(sim->registerWith(), 200);
    const SipText ok = *sim->lastRegisterAnswer();
    EXPECT_TRUE(std::regex_match(ok.header("Date"), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})")))
        << ok.header("Date");
    EXPECT_EQ(ok.header("Expires"), "3600");
    EXPECT_FALSE(isOnline("127.0.0.2", &table));
    EXPECT_EQ(table["state"].asInt(), 1);

    ASSERT_EQ(sim->keepalive(), 200);
    EXPECT_TRUE(isOnline("127.0.0.2", &table));
    EXPECT_EQ(table["deviceID"].asString(), "31011500991320000001");
    EXPECT_EQ(table["devicePort"].asInt(), sim->localPort());

    // A refresh means offline again until the next keepalive; Expires comes back as it went.
    for (const char* expires : {"0", "soon"}) {
        ASSERT_EQ(sim->registerWithPassword(std::string(kPassword), 0, expires), 200);
        EXPECT_EQ(sim->lastRegisterAnswer()->header("Expires"), expires);
        EXPECT_FALSE(isOnline("127.0.0.2"));
    }
}

// Strangers on four addresses send REGISTERs under 100 IDs each with digests that cannot verify; 2000 fresh
// nonces go to them between the device's challenge and its answer, however slowly a sanitized build on a
// loaded machine hands them out, within the 60 s that a nonce lives.
TEST_F(KzplService, ADeviceRegistersBesideARegisterStormFromOtherAddresses) {
    xlsim::RegisterStorm storm({.addresses = {"127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8"},
                                .serverPort = m_service->sipPort(),
                                .serverId = "31011500002000000001",
                                .duration = 90s});
    ASSERT_TRUE(storm.waitForChallenges(200, 20s)) << "the storm is on";
    SimKzplConfig config = deviceConfig("127.0.0.2");
    config.onChallenge = [&] { EXPECT_TRUE(storm.waitForChallenges(2000, 45s)); };
    SimKzplDevice sim(config);
    EXPECT_EQ(sim.registerWith(), 200);
    storm.stop();
}

// A neighbour behind the device's own address storms with REGISTERs whose digests cannot verify, from four
// ports, at 9,600 a second whatever it is answered (600 for a sanitized build, whose loop reads a datagram more
// than ten times slower): each of the device's registrations is served beside it, within the 32 s that RFC 3261
// gives its transaction, its copies carrying it through when the kernel drops its datagrams. While the server
// keeps up with the storm, the storm's own requests answered within a fifth of a second, each is served within a
// second besides what the device waited before sending a copy again. A machine busy enough to hold the server's
// loop back lets the storm fill its receive queue: the device's requests wait behind the storm's, as long as
// they do, and the kernel drops datagrams once the queue is full. Such a registration is not timed.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr unsigned kOwnAddressStormRate = 150;
#else
constexpr unsigned kOwnAddressStormRate = 2400;
#endif
TEST_F(KzplService, ADeviceRegistersBesideAStormFromItsOwnAddress) {
    SimKzplConfig config = deviceConfig("127.0.0.9");
    config.transactionTime = 32s;
    auto sim = std::make_unique<SimKzplDevice>(config);
    ASSERT_EQ(sim->registerWith(), 200);
    ASSERT_EQ(sim->keepalive(), 200);
    xlsim::RegisterStorm storm({.addresses = std::vector<std::string>(4, "127.0.0.9"),
                                .serverPort = m_service->sipPort(),
                                .serverId = "31011500002000000001",
                                .duration = 300s,
                                .ratePerAddress = kOwnAddressStormRate});
    ASSERT_TRUE(storm.waitForChallenges(500, 20s)) << "the storm is on";
    const auto dropped = [&] {
        return xltest::udpReceiveDrops(m_service->sipPort()) + xltest::udpReceiveDrops(sim->localPort());
    };
    int timed = 0;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const uint64_t drops = dropped();
        storm.takeSlowestAnswer();
        const auto begin = std::chrono::steady_clock::now();
        const auto waitedBefore = sim->waitedBeforeCopies();
        EXPECT_EQ(sim->registerWith(), 200);
        const auto took = std::chrono::steady_clock::now() - begin - (sim->waitedBeforeCopies() - waitedBefore);
        const auto stormWaited = storm.takeSlowestAnswer();
        if (dropped() == drops && stormWaited <= 200ms) {
            ++timed;
            EXPECT_LT(took, 1s) << "the storm's requests waited " << stormWaited.count() << " us at most";
        }
    }
    RecordProperty("TimedRegistrations", timed);
    EXPECT_TRUE(storm.waitForChallenges(100, 10s)) << "the storm went on meanwhile";
    storm.stop();
}

// 17,000 forged addresses challenged once, then 50 new ones a second: a device whose address sorts after all
// of theirs, answering each challenge after two more of theirs, registers every time.
TEST_F(KzplService, NoNumberOfChallengesToOthersMakesADevicesAnswerStale) {
    xlsim::ChallengeFill strangers({.serverPort = m_service->sipPort(), .serverId = "31011500002000000001"});
    ASSERT_EQ(strangers.fill(17000, 120s), 17000u);
    strangers.startTrickle(50);
    SimKzplConfig config = deviceConfig("127.200.0.1");
    config.onChallenge = [&] { EXPECT_TRUE(strangers.waitForTrickle(2, 10s)); };
    SimKzplDevice sim(config);
    int registered = 0;
    for (int i = 0; i < 10; ++i)
        registered += sim.registerWith() == 200 ? 1 : 0;
    EXPECT_EQ(registered, 10);
    strangers.stop();
}

// What strangers can make the server say without credentials grows the day's log by a bounded amount, from one
// address or from many; a device's own lines are all written.
TEST_F(KzplService, AFloodWithoutCredentialsCannotFillTheLogAndADevicesOwnLinesStay) {
    const xltest::OwnLogFolder log;
    auto sim = online("127.0.0.2");
    const size_t before = log.text().size();

    xlsim::SipEndpoint stranger("127.0.0.3", 0);
    stranger.start({});
    EXPECT_EQ(xlsim::sip::sendUnreadableMessages(stranger, "127.0.0.3", "127.0.0.1", m_service->sipPort(), 5000),
              5000u);
    xlsim::ChallengeFill forged({.serverPort = m_service->sipPort(), .serverId = "31011500002000000001"});
    EXPECT_EQ(forged.fill(100000, 240s), 100000u);
    auto wrong = device("127.0.0.4", "31011500991320000004");
    EXPECT_EQ(wrong->registerWithPassword(std::string("not-the-servers")), 401);
    Quelto::Bascor::Testing::advanceClock(61000);  // the first of each kind then says how many were held back
    EXPECT_EQ(sim->registerWith(), 200);

    const std::string text = log.text();
    EXPECT_LT(text.size() - before, size_t{256} << 10);
    EXPECT_NE(text.find("lines like this suppressed"), std::string::npos);
    const std::string own = text.substr(before);
    EXPECT_NE(own.find("clientIp=127.0.0.2 onRegisterReq"), std::string::npos);
    EXPECT_NE(own.find("a REGISTER from 127.0.0.4:"), std::string::npos);
}

// Wrong digests from 200 addresses use up what strangers may write in a minute; a device that registered
// before and now answers with another password is still told, its challenge and its refusal.
TEST_F(KzplService, ADevicesWrongPasswordIsLoggedBesideWrongDigestsFromManyAddresses) {
    const xltest::OwnLogFolder log;
    auto sim = online("127.0.0.2");
    for (int i = 1; i <= 200; ++i) {
        auto stranger = device("127.0.3." + std::to_string(i), "31011500991320000009");
        ASSERT_EQ(stranger->registerWithPassword(std::string("guessed")), 401);
    }
    const size_t before = log.text().size();
    EXPECT_EQ(sim->registerWithPassword(std::string("changed")), 401);

    const std::string text = log.text();
    const std::string own = text.substr(before);
    EXPECT_GE(xltest::countOf(own, "clientIp=127.0.0.2 onRegisterReq"), 1u);
    EXPECT_EQ(xltest::countOf(own, "a REGISTER from 127.0.0.2:"), 1u);
    EXPECT_LE(xltest::countOf(text, "clientIp=127.0.3."), 30u);
}

TEST_F(KzplService, KeepalivesCountOnlyFromARegisteredDeviceItself) {
    auto a = device("127.0.0.2", "A");
    EXPECT_EQ(a->keepalive(), 400) << "before any REGISTER";
    EXPECT_FALSE(isOnline("127.0.0.2"));
    ASSERT_EQ(a->registerWith(), 200);
    const struct {
        const char* variable;
        int status;
    } cases[] = {{"Keepalive", 200}, {"KeepAlive", 200}, {"keepalive", 200}, {"KEEPALIVE", 400}, {"RealLive", 400}};
    for (const auto& c : cases)
        EXPECT_EQ(a->keepalive(c.variable), c.status) << c.variable;
    EXPECT_EQ(a->message("not xml"), 400);

    // A keepalive whose Via names another registered device counts for its sender, and changes nothing of
    // that device.
    auto b = device("127.0.0.3", "B");
    ASSERT_EQ(b->registerWith(), 200);
    ASSERT_EQ(a->registerWith(), 200);
    EXPECT_EQ(a->keepalive("Keepalive", "127.0.0.3"), 200);
    Json::Value table;
    EXPECT_FALSE(isOnline("127.0.0.3", &table));
    EXPECT_EQ(table["deviceID"].asString(), "B");
    EXPECT_TRUE(isOnline("127.0.0.2", &table));
    EXPECT_EQ(table["deviceID"].asString(), "A");
}

// Behind a NAT the device names its private address and ports in its Via, Contact and SendSocket: it is alive
// at the address its keepalives come from, invited at the port they come from, and its answer starts the stream.
TEST_F(KzplService, ADeviceBehindANatGoesOnlineAndIsInvitedWhereItsRequestsComeFrom) {
    SimKzplConfig config;
    config.serverPort = m_service->sipPort();
    config.localIp = "127.0.0.2";
    config.password = kPassword;
    config.behindNat = true;
    SimKzplDevice sim(config);
    ASSERT_EQ(sim.registerWith(), 200);
    EXPECT_EQ(sim.keepalive(), 200);
    Json::Value table;
    ASSERT_TRUE(isOnline("127.0.0.2", &table));
    EXPECT_EQ(table["devicePort"].asInt(), sim.localPort());
    EXPECT_FALSE(isOnline(config.privateIp)) << "no device at the address it names";

    Host host;
    ASSERT_TRUE(m_service->startMonitor(request("127.0.0.2"), host.proc()));
    EXPECT_TRUE(sim.waitForRequests("ACK", 1));
    EXPECT_TRUE(xltest::waitFor([&] { return receivers() == 1; }));
    ASSERT_TRUE(m_service->stopMonitor(request("127.0.0.2"), host.proc()));
    EXPECT_TRUE(sim.waitForRequests("BYE", 1));
}

TEST_F(KzplService, RequestsFromAnotherAddressThatSpeakForADeviceOrItsDialogAreRefused) {
    auto sim = online("127.0.0.2");
    Host host;
    ASSERT_TRUE(m_service->startMonitor(request("127.0.0.2"), host.proc()));
    ASSERT_TRUE(sim->waitForRequests("ACK", 1));
    const std::string callId = sim->inviteCallIds().at(0);
    xlsim::SipEndpoint stranger("127.0.0.3", 0);
    stranger.start({});
    for (const char* method : {"BYE", "MESSAGE"}) {
        SCOPED_TRACE(method);
        auto answer =
            stranger.exchange(sim->dialogRequest(method, callId), callId, "127.0.0.1", m_service->sipPort(), 2000ms);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status(), 403);
    }
    auto forger = device("127.0.0.3");  // the device's ID from another address
    EXPECT_EQ(forger->keepalive(), 403);
    // So does a device registered at an address of its own that speaks for this one.
    auto neighbour = online("127.0.0.4", "31011500991320000004");
    EXPECT_EQ(device("127.0.0.4")->keepalive(), 403);
    Json::Value table;
    EXPECT_TRUE(isOnline("127.0.0.4", &table));
    EXPECT_EQ(table["deviceID"].asString(), "31011500991320000004");
    EXPECT_TRUE(isOnline("127.0.0.2"));

    ASSERT_TRUE(m_service->stopMonitor(request("127.0.0.2"), host.proc()));
    EXPECT_TRUE(sim->waitForRequests("BYE", 1)) << "the stream still ends with our BYE";
}

TEST_F(KzplService, InviteAsksForTheStreamAndStopSendsBye) {
    auto sim = online("127.0.0.2");
    EXPECT_FALSE(m_service->startMonitor(request("127.0.0.9"), Host().proc())) << "a device never seen";
    Host host;
    ASSERT_TRUE(m_service->startMonitor(request("127.0.0.2", 1), host.proc()));
    ASSERT_TRUE(sim->waitForRequests("ACK", 1));
    const SipText invite = sim->receivedRequests("INVITE").at(0);
    EXPECT_EQ(invite.firstLine,
              "INVITE sip:31011500991320000001@127.0.0.2:" + std::to_string(sim->localPort()) + " SIP/2.0");
    EXPECT_EQ(invite.header("Content-Type"), "Application/VMCP");
    EXPECT_EQ(element(invite.body, "Variable"), "RealLive");
    EXPECT_EQ(element(invite.body, "StreamNo"), "0") << "the stream type is not sent";
    std::smatch receive;
    const std::string socket = element(invite.body, "ReceiveSocket");
    ASSERT_TRUE(std::regex_match(socket, receive, std::regex(R"(127\.0\.0\.1 UDP (\d+))"))) << socket;
    const int port = std::stoi(receive[1]);
    EXPECT_TRUE(port > 20000 && port <= 30000);
    EXPECT_TRUE(RPC::MediaPortPool::instance().held(port));
    EXPECT_EQ(receivers(), 1u);

    ASSERT_TRUE(m_service->stopMonitor(request("127.0.0.2", 1), host.proc()));
    ASSERT_TRUE(sim->waitForRequests("BYE", 1));
    EXPECT_EQ(sim->receivedRequests("BYE").at(0).header("Call-ID"), invite.header("Call-ID"));
    EXPECT_EQ(receivers(), 0u);
    EXPECT_FALSE(RPC::MediaPortPool::instance().held(port));
    EXPECT_EQ(sim->receivedRequests("INVITE").size(), 1u);
}

// Another source of the same device (another channel, another client) joins the device's one stream: no second
// port or INVITE, and only the last stop ends it.
TEST_F(KzplService, SecondSourceJoinsTheStreamAndTheLastStopSendsBye) {
    const kzpltest::Content content = [] {
        xlsim::TemporaryFolder folder;
        return kzpltest::makeContent(folder.path());
    }();
    // The device answers once both sources are attached, so that the second has joined before any media
    // flows and sees every picture too. A start only sends the INVITE: answered at once, the stream could
    // begin before the second start on a busy machine, and the second would see only what came after it.
    // What the hook writes outlives the device, whose SIP thread may still run it when the test stops early.
    std::mutex lock;
    std::optional<SimKzplDevice::InviteAnswer> held;
    auto sim = online("127.0.0.2");
    sim->setStream(content.transportStream);
    sim->setInviteHook([&](const SipText&, SimKzplDevice::InviteAnswer& answer) {
        std::lock_guard guard(lock);
        held = answer;
        return false;
    });
    Host first, second;
    ASSERT_TRUE(m_service->startMonitor(request("127.0.0.2"), first.proc()));
    Json::Value other = request("127.0.0.2");
    other["channelID"] = 1;
    ASSERT_TRUE(m_service->startMonitor(other, second.proc()));
    ASSERT_TRUE(xltest::waitFor([&] {
        std::lock_guard guard(lock);
        return held.has_value();
    }));
    const SimKzplDevice::InviteAnswer answer = [&] {
        std::lock_guard guard(lock);  // written on the device's SIP thread
        return *held;
    }();
    sim->answerInvite(sim->inviteCallIds().at(0), answer);
    ASSERT_TRUE(sim->waitForRequests("ACK", 1));
    ASSERT_TRUE(xltest::waitFor([&] { return second.sink.count() >= content.pictures.size(); }, 10s));
    EXPECT_EQ(first.sink.count(), second.sink.count());
    EXPECT_EQ(sim->receivedRequests("INVITE").size(), 1u);

    ASSERT_TRUE(m_service->stopMonitor(request("127.0.0.2"), first.proc()));
    xltest::waitToSeeNothingHappen(300ms);
    EXPECT_TRUE(sim->receivedRequests("BYE").empty()) << "the other source still plays";
    EXPECT_EQ(receivers(), 1u);
    ASSERT_TRUE(m_service->stopMonitor(other, second.proc()));
    EXPECT_TRUE(sim->waitForRequests("BYE", 1));
    EXPECT_EQ(receivers(), 0u);
}

TEST_F(KzplService, RegisterRefreshKeepsTheDialogOfARunningStream) {
    auto sim = online("127.0.0.2");
    Host host;
    ASSERT_TRUE(m_service->startMonitor(request("127.0.0.2"), host.proc()));
    ASSERT_TRUE(sim->waitForRequests("ACK", 1));
    ASSERT_EQ(sim->registerWith(), 200);
    ASSERT_EQ(sim->keepalive(), 200);
    ASSERT_TRUE(m_service->stopMonitor(request("127.0.0.2"), host.proc()));
    ASSERT_TRUE(sim->waitForRequests("BYE", 1)) << "a BYE in the stream's dialog, not one of zero IDs";
    EXPECT_EQ(sim->receivedRequests("BYE").at(0).header("Call-ID"),
              sim->receivedRequests("INVITE").at(0).header("Call-ID"));
}

// An answer whose SendSocket names another device starts nothing for that device, nor for this one.
TEST_F(KzplService, AnswerNamingAnotherDeviceIsTakenAsAnUnknownAddress) {
    auto a = online("127.0.0.2", "A");
    auto b = online("127.0.0.3", "B");
    std::atomic<bool> held{false};
    b->setInviteHook([&](const SipText&, SimKzplDevice::InviteAnswer&) { return !(held = true); });
    a->setInviteHook([](const SipText&, SimKzplDevice::InviteAnswer& answer) {
        answer.sendSocket = "127.0.0.3 UDP 15000";
        return true;
    });
    Host hostA, hostB;
    ASSERT_TRUE(m_service->startMonitor(request("127.0.0.3"), hostB.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return held.load(); }));
    ASSERT_TRUE(m_service->startMonitor(request("127.0.0.2"), hostA.proc()));
    ASSERT_TRUE(a->waitForRequests("INVITE", 1));
    xltest::waitToSeeNothingHappen(500ms);
    EXPECT_TRUE(a->receivedRequests("ACK").empty());
    EXPECT_TRUE(b->receivedRequests("ACK").empty());
    EXPECT_EQ(receivers(), 0u);

    // B's own answer still starts B's stream.
    b->answerInvite(b->inviteCallIds().at(0), {200, "127.0.0.3 UDP 15000"});
    EXPECT_TRUE(b->waitForRequests("ACK", 1));
    EXPECT_TRUE(xltest::waitFor([&] { return receivers() == 1; }));
    m_service->stopMonitor(request("127.0.0.3"), hostB.proc());
    m_service->stopMonitor(request("127.0.0.2"), hostA.proc());
}

TEST_F(KzplService, LateAnswerAfterTheStopIsAcknowledgedAndEnded) {
    auto sim = online("127.0.0.2");
    sim->setInviteHook([](const SipText&, SimKzplDevice::InviteAnswer&) { return false; });
    Host host;
    ASSERT_TRUE(m_service->startMonitor(request("127.0.0.2"), host.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return !sim->inviteCallIds().empty(); }));
    ASSERT_TRUE(m_service->stopMonitor(request("127.0.0.2"), host.proc()));
    sim->answerInvite(sim->inviteCallIds().at(0), {200, "127.0.0.2 UDP 15000"});
    EXPECT_TRUE(sim->waitForRequests("ACK", 1));
    EXPECT_TRUE(sim->waitForRequests("BYE", 1));
    xltest::waitToSeeNothingHappen(200ms);
    EXPECT_EQ(receivers(), 0u) << "no receiver that nobody would stop";
}

// A refused INVITE leaves its source attached: the next start invites again, and the new stream serves both.
TEST_F(KzplService, RefusedInviteLeavesNothingAndTheNextStartInvitesAgain) {
    const kzpltest::Content content = [] {
        xlsim::TemporaryFolder folder;
        return kzpltest::makeContent(folder.path());
    }();
    auto sim = online("127.0.0.2");
    sim->setStream(content.transportStream);
    std::atomic<int> invites{0};
    sim->setInviteHook([&](const SipText&, SimKzplDevice::InviteAnswer& answer) {
        if (invites++ == 0)
            answer.status = 486;
        return true;
    });
    Host first, second;
    ASSERT_TRUE(m_service->startMonitor(request("127.0.0.2"), first.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return invites.load() == 1; }));
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(m_service->startMonitor(request("127.0.0.2"), second.proc()));
    EXPECT_TRUE(sim->waitForRequests("INVITE", 2)) << "not joined to the refused one";
    ASSERT_TRUE(sim->waitForRequests("ACK", 2));  // the stack's to the refusal, ours to the 200
    EXPECT_TRUE(xltest::waitFor([&] { return first.sink.count() >= content.pictures.size(); }, 10s));
    EXPECT_EQ(first.sink.count(), second.sink.count());
    ASSERT_TRUE(m_service->stopMonitor(request("127.0.0.2"), first.proc()));
    xltest::waitToSeeNothingHappen(200ms);
    EXPECT_TRUE(sim->receivedRequests("BYE").empty()) << "the other source still plays";
    ASSERT_TRUE(m_service->stopMonitor(request("127.0.0.2"), second.proc()));
    EXPECT_TRUE(sim->waitForRequests("BYE", 1));
}

TEST(KzplServiceSettings, WithoutAPasswordTheServerDoesNotStart) {
    Json::Value table = settings();
    table.removeMember("AuthPassword");
    CProtocolService* service = CProtocolService::instance(table);
    EXPECT_FALSE(service->isRunning());
    EXPECT_EQ(CProtocolService::instance(settings()), service) << "later settings are ignored";
    EXPECT_FALSE(service->isRunning());
}

}  // namespace
