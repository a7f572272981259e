// The device operations as the GB28181 components ask for them (COperHandler::handlerOperation with a request
// record), against simulated devices over real sockets: what goes on the wire, and what the devices' answers
// leave in their records.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "SimGbDevice.h"
#include "gb28181/signalling/CallMsgHandler.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/OperHandler.h"
#include "gb28181/signalling/SipModule.h"
#include "support/TestSupport.h"

using namespace RPC::GB28181;
using namespace std::chrono_literals;

namespace {

// The digits matter in the tests that sort or index. kChannel1 is smaller than kChannel2 and
// kAlarm1 smaller than kAlarm2, so in sorted lists they stand at index 0 and 1.
constexpr const char* kServerId = "34020000002000000001";
constexpr const char* kDeviceId = "34020000001320000001";
constexpr const char* kChannel1 = "34020000001310000001";
constexpr const char* kChannel2 = "34020000001310000002";
constexpr const char* kAlarm1 = "34020000001340000001";
constexpr const char* kAlarm2 = "34020000001340000002";

// The text of the first element `name` in a body; empty without one.
std::string element(const std::string& body, const std::string& name) {
    // Matches just the bare tag, so an element written with attributes, such as DeviceList with
    // its Num, is not found. For a body of "<SN>1</SN>" and the name "SN", the tag is at 0, the
    // text starts at 0 + 2 + 2 = 4, the closing tag is at 5, and the result is "1". Without a
    // closing tag, the count passed to substr is huge and the rest of the body comes back.
    size_t at = body.find("<" + name + ">");
    if (at == std::string::npos)
        return {};
    at += name.size() + 2;
    return body.substr(at, body.find("</" + name + ">", at) - at);
}

// The names of the elements of a body, in document order.
std::vector<std::string> elementNames(const std::string& body) {
    std::vector<std::string> names;
    // A letter must follow the "<", which leaves out closing tags and the XML declaration. The
    // character after the name must be a space, a slash or ">", so elements with attributes are
    // listed too. The expression is static so that it is compiled once and not for each body.
    static const std::regex tag("<([A-Za-z][A-Za-z0-9]*)[ />]");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), tag); it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1]);
    return names;
}

// The URI lies between the first and the last space of the request line. For "BYE sip:a@b SIP/2.0"
// the start is 4 and the last space is at 11, which gives the seven characters "sip:a@b".
std::string requestUri(const xlsim::SipText& request) {
    const std::string& line = request.firstLine;
    size_t start = line.find(' ') + 1;
    return line.substr(start, line.rfind(' ') - start);
}

// Runs the server's SIP module on the loopback address around each test, while the tests create
// simulated devices that register with it. The server components are singletons, so what they hold
// does not live in the fixture. Devices are locals of the test bodies and are therefore destroyed
// before TearDown stops the module.
class OperationsTest : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, so the real number can be read from the stack only
    // after the start has succeeded. It is then handed to the device manager and kept for
    // config(), which tells the simulated devices where to register. If the assertion fails, gtest
    // skips the test body but still runs TearDown.
    void SetUp() override {
        Json::Value table;
        table["ServerIP"] = "127.0.0.1";
        table["ServerID"] = kServerId;
        table["ServerPort"] = 0;
        table["AuthType"] = 0;
        table["AuthPassword"] = "12345678";
        ASSERT_EQ(CSipMoudle::instance()->startSipModule(table), 0);
        port = CSipMoudle::instance()->stack().localPort();
        CDeviceManage::instance()->setServerPort(port);
    }
    void TearDown() override { CSipMoudle::instance()->stopSipModule(); }

    // Must be called after SetUp, because it copies the port found there. The channels are listed
    // in descending ID order on purpose: a test that finds kChannel1 at index 0 thereby also shows
    // that the server sorted them.
    xlsim::SimGbConfig config(const char* ip = "127.0.0.1", const char* id = kDeviceId) {
        xlsim::SimGbConfig c;
        c.deviceId = id;
        c.serverPort = port;
        c.localIp = ip;
        c.channels = {{kChannel2, "south gate"}, {kChannel1, "north gate"}};
        c.alarmInputs = {kAlarm1, kAlarm2};
        return c;
    }
    // Registers the device and waits for the answers to the Catalog query that follows.
    DevicePtr registered(xlsim::SimGbDevice& sim) {
        // The helper returns a value, so it can use EXPECT but not ASSERT, which needs a void
        // function. After a failed wait it still returns whatever the last poll found: null when
        // the device is unknown, or a device whose catalog flag is still 0. Callers therefore test
        // the pointer before they use it.
        EXPECT_EQ(sim.registerWith(), 200);
        DevicePtr device;
        EXPECT_TRUE(xltest::waitFor([&] {
            device = CDeviceManage::instance()->getDeviceByID(sim.config().deviceId);
            return device && device->getCataLogRecvFlag() != 0;
        }));
        return device;
    }
    // And with its catalog, once the catalog is complete; null when it never is.
    DevicePtr withCatalog(xlsim::SimGbDevice& sim, std::vector<CatalogItem>& catalog) {
        // The catalog is copied out after isCatalogReady() turns nonzero, because the answer may
        // come in several messages and an earlier copy could be partial. The caller's vector is
        // left as it was when null is returned.
        DevicePtr device = registered(sim);
        if (!device || !xltest::waitFor([&] { return device->isCatalogReady() != 0; }))
            return nullptr;
        device->getCatlogInfo(catalog);
        return device;
    }
    // And with its alarm inputs from a DeviceStatus answer.
    DevicePtr withAlarmInputs(xlsim::SimGbDevice& sim) {
        // A registration brings the catalog but not the alarm inputs, so a deviceStatus query is
        // sent and its answer awaited. If the answer does not come, the failure is recorded and
        // the device is returned all the same.
        DevicePtr device = registered(sim);
        if (!device)
            return nullptr;
        DeviceQueryRequest query;
        query.deviceIp = device->getDeviceIP();
        query.deviceId = device->getDeviceID();
        EXPECT_EQ(operate(&query, "deviceStatus"), 0);
        EXPECT_TRUE(xltest::waitFor([&] { return device->isDeviceStatusReady() != 0; }));
        return device;
    }
    // The record loses its type in the void pointer, so the compiler cannot check that it fits the
    // operation name. Each caller has to pair the two correctly. The tests expect 0 for a request
    // that was sent and -1 for one that was refused.
    static int operate(void* request, const char* operation) {
        return COperHandler::instance()->handlerOperation(request, operation);
    }
    // Fills in just the two fields that identify the device and leaves the rest at the record's
    // defaults. Several tests rely on that: a request whose channelIndex is not set goes to the
    // first channel, kChannel1.
    template <typename Request>
    static Request requestFor(const DevicePtr& device) {
        Request request;
        request.deviceIp = device->getDeviceIP();
        request.deviceId = device->getDeviceID();
        return request;
    }
    // A MANSCDP answer from the device, followed by a DeviceInfo answer whose arrival shows that the first
    // has been handled (the messages of one device are handled in order).
    void answer(xlsim::SimGbDevice& sim, const DevicePtr& device, const std::string& body) {
        // The mark is a number that this test has not used before, so a firmware text left by an
        // earlier call cannot end the wait too soon. A failed assertion here returns from this
        // helper but not from the calling test.
        ASSERT_EQ(sim.message(body), 200);
        const std::string mark = std::to_string(++marks);
        ASSERT_EQ(
            sim.message(response("DeviceInfo", sim.config().deviceId) + "<Firmware>" + mark + "</Firmware></Response>"),
            200);
        ASSERT_TRUE(xltest::waitFor([&] { return device->getDeviceInfo().firmware == mark; }));
    }
    // The Response element is left open: the caller appends its own elements and the closing tag.
    // The SN is 1 whatever number the server's query carried.
    static std::string response(const char* cmdType, const std::string& deviceId) {
        return std::string("<?xml version=\"1.0\"?><Response><CmdType>") + cmdType + "</CmdType><SN>1</SN><DeviceID>" +
               deviceId + "</DeviceID>";
    }
    // The MESSAGEs whose bodies are of that CmdType.
    static std::vector<xlsim::SipText> messages(const xlsim::SimGbDevice& sim, const std::string& cmdType) {
        std::vector<xlsim::SipText> out;
        for (const auto& m : sim.receivedRequests("MESSAGE"))
            if (element(m.body, "CmdType") == cmdType)
                out.push_back(m);
        return out;
    }
    // The next INVITE whose Call-ID was not seen before.
    xlsim::SipText nextInvite(const xlsim::SimGbDevice& sim) {
        // A retransmitted INVITE has the Call-ID of the first one, so looking for an unseen
        // Call-ID skips it. The insert both tests and marks the ID, which means that each INVITE
        // is handed out once per test. After a timeout the failure is recorded and an empty
        // request returned.
        xlsim::SipText found;
        EXPECT_TRUE(xltest::waitFor([&] {
            for (const auto& invite : sim.receivedRequests("INVITE")) {
                if (seenCalls.insert(invite.header("Call-ID")).second) {
                    found = invite;
                    return true;
                }
            }
            return false;
        }));
        return found;
    }
    // Counts Call-IDs rather than requests, so that a late retransmission does not look like a new
    // call. Compared with seenCalls.size(), it tells whether an INVITE has come that nextInvite()
    // has not handed out.
    static size_t distinctInvites(const xlsim::SimGbDevice& sim) {
        std::set<std::string> calls;
        for (const auto& invite : sim.receivedRequests("INVITE"))
            calls.insert(invite.header("Call-ID"));
        return calls.size();
    }
    std::string uriOf(const std::string& id, const xlsim::SimGbDevice& sim) const {
        return "sip:" + id + "@127.0.0.1:" + std::to_string(sim.localPort());
    }

    // The port that the stack really got; 0 until SetUp has run.
    uint16_t port = 0;
    // The last number that answer() used as a mark.
    int marks = 0;
    // Call-IDs that nextInvite() has already returned. gtest makes a new fixture object for each
    // test, so the set starts empty.
    std::set<std::string> seenCalls;
};

// --- Live, talk and broadcast ---

TEST_F(OperationsTest, ALiveStartInvitesTheChannelWithAPlayOfferAndItsCallGetsTheAnswer) {
    xlsim::SimGbDevice sim(config());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    struct Case {
        int transport;
        uint8_t decoderFlag;
        const char* requestIp;  // the device may be found by its ID alone
        const char* offered;
        // Which of the two IDs leads the Subject header: the channel's when true, the server's
        // when false. It goes with decoderFlag, 0 for the first and 1 for the second.
        bool channelFirst;
    };
    // The last row covers three things at once: a transport value of 7 that is offered as plain
    // RTP/AVP, a nonzero decoderFlag that swaps the IDs in the Subject, and an address from which
    // no device has registered.
    const Case cases[] = {
        {kTransportUdp, 0, "127.0.0.1", "RTP/AVP", true},
        {kTransportTcp, 0, "127.0.0.1", "RTP/AVP/TCP", true},
        {7, 1, "10.1.1.1", "RTP/AVP", false},
    };
    int receivePort = 30000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offered);
        // The request holds a pointer to this call, and the answer arrives after operate() has
        // returned. The call therefore has to outlive the request and the whole exchange. A new
        // one per round keeps the rounds apart.
        CGB28181Call call;
        LiveStreamRequest request;
        request.deviceIp = c.requestIp;
        request.deviceId = kDeviceId;
        request.channelIndex = 1;  // channels are sorted by ID: the second is kChannel2
        request.receiveAddress = "127.0.0.1";
        // The sum is assigned back before it is used, so the rounds offer 30002, 30004 and 30006.
        // With different ports, an offer left from an earlier round would not match the expected
        // text.
        request.receivePort = receivePort += 2;
        request.transport = c.transport;
        request.decoderFlag = c.decoderFlag;
        request.call = &call;
        ASSERT_EQ(operate(&request, "startLiveStream"), 0);
        xlsim::SipText invite = nextInvite(sim);
        EXPECT_EQ(requestUri(invite), uriOf(kChannel2, sim));
        // Just the two IDs change places; the texts behind them stay in their positions.
        EXPECT_EQ(invite.header("Subject"),
                  c.channelFirst
                      ? std::string(kChannel2) + ":03d7a8ef3276a8ef327," + kServerId + ":0552354c54f3354c54f"
                      : std::string(kServerId) + ":03d7a8ef3276a8ef327," + kChannel2 + ":0552354c54f3354c54f");
        // The offer is compared as fixed text up to the first digit of the y line, which is 0 for
        // live streams and 1 in the playback test. The nine digits after it differ from call to
        // call and are checked on their own.
        const std::string head = std::string("v=0\r\no=") + kServerId +
                                 " 0 0 IN IP4 127.0.0.1\r\ns=Play\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=video " +
                                 std::to_string(receivePort) + " " + c.offered +
                                 " 96\r\na=recvonly\r\na=rtpmap:96 PS/90000\r\ny=0";
        ASSERT_EQ(invite.body.substr(0, head.size()), head);
        const std::string ssrc = invite.body.substr(head.size());
        // regex_match has to match the whole rest, so this also shows that the y line is the last
        // one of the body.
        ASSERT_TRUE(std::regex_match(ssrc, std::regex("[0-9]{9}\r\n")));
        // stoull stops at the carriage return. The accepted range is 300000001 to 400000000, so
        // the number has nine digits and no leading zero.
        EXPECT_GT(std::stoull(ssrc), 300000000u);
        EXPECT_LE(std::stoull(ssrc), 400000000u);

        // The wait has to succeed before answer() is dereferenced. The answer's ssrc must equal
        // the nine digits of the offer without the 0 in front of them, and the dialog must by now
        // be filed under the channel that was asked for.
        ASSERT_TRUE(call.waitForAnswer(3000ms));
        EXPECT_EQ(call.answer()->channelId, kChannel2);
        EXPECT_EQ(std::to_string(call.answer()->ssrc), ssrc.substr(0, 9));
        ASSERT_EQ(device->getChannelInfo()[1].dialogs.size(), 1u);

        StopStreamRequest stop = requestFor<StopStreamRequest>(device);
        stop.channelIndex = 1;
        stop.dialog = call.dialog();
        // The simulated device keeps the requests of earlier rounds, so the BYE is awaited
        // relative to this count. In the second round it is 1, and the test waits for the second
        // BYE.
        const size_t byes = sim.receivedRequests("BYE").size();
        EXPECT_EQ(operate(&stop, "StopLiveStream"), -1) << "names are matched exactly";
        ASSERT_EQ(operate(&stop, "stopLiveStream"), 0);
        ASSERT_TRUE(sim.waitForRequests("BYE", byes + 1));
        EXPECT_EQ(sim.receivedRequests("BYE").back().header("Call-ID"), invite.header("Call-ID"));
        EXPECT_TRUE(device->getChannelInfo()[1].dialogs.empty());
        // The stop has ended the dialog through the device's record, while the call object still
        // refers to it. Hanging up afterwards must report success without a second BYE.
        EXPECT_TRUE(call.hangup());
        EXPECT_FALSE(sim.waitForRequests("BYE", byes + 2, 200ms)) << "the dialog has ended already";
    }
}

TEST_F(OperationsTest, AStreamStartThatCannotBeServedSendsNothing) {
    xlsim::SimGbDevice sim(config());
    DevicePtr device = registered(sim);
    xlsim::SimGbConfig bare = config("127.0.0.1", "34020000001320000002");
    bare.channels.clear();
    xlsim::SimGbDevice empty(bare);
    DevicePtr noChannels = registered(empty);
    ASSERT_TRUE(device && noChannels);
    ASSERT_EQ(noChannels->getChannelNum(), 0);

    // One call serves all rows, because a refused start must not touch it. The check for the idle
    // state at the end of each round would show a start that had begun to use it.
    CGB28181Call call;
    struct Case {
        const char* why;
        DevicePtr device;
        int channelIndex;
        CGB28181Call* call;
        int receivePort;
        const char* deviceId;
    };
    // Each row breaks one condition and keeps the others valid. The registered device has two
    // channels, so 0 and 1 are its valid indexes, while index 0 is already out of range for the
    // device without channels.
    const Case cases[] = {
        {"no channel in the catalog", noChannels, 0, &call, 30000, nullptr},
        {"index past the channel list", device, 2, &call, 30000, nullptr},
        {"negative index", device, -1, &call, 30000, nullptr},
        {"no call to take the answer", device, 0, nullptr, 30000, nullptr},
        {"no receive port", device, 0, &call, 0, nullptr},
        {"unknown device", device, 0, &call, 30000, "34020000001320000099"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        LiveStreamRequest live = requestFor<LiveStreamRequest>(c.device);
        // Both the address and the ID are replaced, so that neither can lead to a registered
        // device.
        if (c.deviceId) {
            live.deviceIp = "10.9.9.9";
            live.deviceId = c.deviceId;
        }
        live.channelIndex = c.channelIndex;
        live.receiveAddress = "127.0.0.1";
        live.receivePort = c.receivePort;
        live.call = c.call;
        EXPECT_EQ(operate(&live, "startLiveStream"), -1);
        TalkStreamRequest audio = requestFor<TalkStreamRequest>(c.device);
        audio.deviceIp = live.deviceIp;
        audio.deviceId = live.deviceId;
        audio.channelIndex = c.channelIndex;
        audio.receiveAddress = "127.0.0.1";
        // For audio, the row's port goes into audioPort, the field that the offer is made from.
        // The row with port 0 therefore tests the same condition as receivePort does for video.
        audio.audioPort = c.receivePort;
        audio.call = c.call;
        EXPECT_EQ(operate(&audio, "startBroadcastStream"), -1);
        EXPECT_EQ(operate(&audio, "startTalkStream"), -1);
        RecStreamRequest record = requestFor<RecStreamRequest>(c.device);
        record.deviceIp = live.deviceIp;
        record.deviceId = live.deviceId;
        record.channelIndex = c.channelIndex;
        record.receiveAddress = "127.0.0.1";
        record.receivePort = c.receivePort;
        record.operation = "startRecReplay";
        record.call = c.call;
        EXPECT_EQ(operate(&record, "startRecReplay"), -1);
        EXPECT_EQ(call.state(), CGB28181Call::State::idle);
    }
    // The refusals happened before this wait, so 300 ms here also covers the second device, and a
    // short look at it is enough.
    EXPECT_FALSE(sim.waitForRequests("INVITE", 1, 300ms));
    EXPECT_FALSE(empty.waitForRequests("INVITE", 1, 10ms));
}

TEST_F(OperationsTest, BroadcastAndTalkOfferAudioAndTheAnswerLeavesTheDevicesPort) {
    xlsim::SimGbDevice sim(config());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    struct Case {
        const char* operation;
        const char* session;
        const char* direction;
        const char* dialogText;
        int transport;
        const char* offered;
        const char* stopOperation;
    };
    const Case cases[] = {
        {"startBroadcastStream", "BroadCast", "sendonly", "Broadcast", kTransportUdp, "RTP/AVP", "stopBroadcastStream"},
        {"startTalkStream", "Talk", "sendrecv", "Talk", kTransportTcp, "RTP/AVP/TCP", "stopTalkStream"},
    };
    // Broadcast runs on channel 0 and talk on channel 1. The talk port is stored per channel, so
    // the second round cannot pass on a port that the first one left behind.
    int channel = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        CGB28181Call call;
        TalkStreamRequest request = requestFor<TalkStreamRequest>(device);
        request.channelIndex = channel;
        request.receiveAddress = "127.0.0.1";
        // Differs from audioPort so that the offer shows which of the two fields it was built
        // from.
        request.port = 40000;
        request.audioPort = 40002;  // the port that the offer carries
        request.transport = c.transport;
        request.call = &call;
        ASSERT_EQ(operate(&request, c.operation), 0);
        xlsim::SipText invite = nextInvite(sim);
        const std::string channelId = device->getChannleID(channel);
        EXPECT_EQ(requestUri(invite), uriOf(channelId, sim));
        EXPECT_EQ(invite.header("Subject"), channelId + ":03d7a8ef3276a8ef327," + kServerId + ":0552354c54f3354c54f");
        // The audio offer has no part that changes from call to call, so the whole body is
        // compared.
        EXPECT_EQ(invite.body, std::string("v=0\r\no=") + kServerId + " 0 0 IN IP4 127.0.0.1\r\ns=" + c.session +
                                   "\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\nm=audio 40002 " + c.offered +
                                   " 8\r\na=rtpmap:8 G711/8000/1/8\r\na=" + c.direction + "\r\n");
        ASSERT_TRUE(call.waitForAnswer(3000ms));
        // The text kept with the dialog is not the session name of the offer: the broadcast offer
        // says "BroadCast" and the dialog "Broadcast". The two spellings are checked separately
        // and must not be merged.
        EXPECT_EQ(call.answer()->dialog.text, c.dialogText);
        EXPECT_EQ(device->getTalkPort(channelId), 15062);

        StopStreamRequest stop = requestFor<StopStreamRequest>(device);
        stop.channelIndex = channel;
        stop.dialog = call.dialog();
        const size_t byes = sim.receivedRequests("BYE").size();
        ASSERT_EQ(operate(&stop, c.stopOperation), 0);
        ASSERT_TRUE(sim.waitForRequests("BYE", byes + 1));
        EXPECT_TRUE(device->getChannelInfo()[static_cast<size_t>(channel)].dialogs.empty());
        ++channel;
    }
}

TEST_F(OperationsTest, ABroadcastAnswerThatWouldSendBackIsRefused) {
    xlsim::SimGbDevice sim(config());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    // Takes the simulator's usual answer and turns its direction into sendrecv, which does not fit
    // the sendonly offer of a broadcast. The 10 is the length of "a=recvonly". If that text were
    // absent, find would return npos and replace would throw.
    sim.setInviteHook([&](const xlsim::SipText& invite) {
        std::string sdp = sim.answerSdp(invite.body);
        sdp.replace(sdp.find("a=recvonly"), 10, "a=sendrecv");
        sim.answerInvite(invite.header("Call-ID"), 200, sdp);
        return false;
    });
    CGB28181Call call;
    TalkStreamRequest request = requestFor<TalkStreamRequest>(device);
    request.receiveAddress = "127.0.0.1";
    request.audioPort = 40002;
    request.call = &call;
    ASSERT_EQ(operate(&request, "startBroadcastStream"), 0);
    // The device did answer 200, but the answer is rejected, so the wait fails and no talk port is
    // stored for the channel. The 200 has set up a dialog on the device's side, which is why a BYE
    // must still follow.
    EXPECT_FALSE(call.waitForAnswer(3000ms));
    EXPECT_EQ(device->getTalkPort(kChannel1), 0);
    EXPECT_TRUE(sim.waitForRequests("BYE", 1)) << "the device's dialog is ended";
}

TEST_F(OperationsTest, AStopWhoseByeCannotLeaveKeepsTheDialogUnlessItEndsARecording) {
    xlsim::SimGbDevice sim(config());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    const InviteInfo unknown{901, 902, 903, "Play"};  // a dialog that the stack does not know
    struct Case {
        const char* operation;
        bool dialogStays;
    };
    for (const Case& c : {Case{"stopLiveStream", true}, Case{"stopBroadcastStream", true}, Case{"stopTalkStream", true},
                          Case{"stopRecReplay", false}, Case{"stopRecDown", false}}) {
        SCOPED_TRACE(c.operation);
        // Files the dialog in the device's record by hand. The stop then finds the channel and the
        // entry, and fails at the point where the BYE should go out.
        device->setChannelInviteInfo(kChannel1, unknown);
        StopStreamRequest stop = requestFor<StopStreamRequest>(device);
        stop.dialog = unknown;
        EXPECT_EQ(operate(&stop, c.operation), -1);
        // All five operations return -1, but they leave different records. After a failed live,
        // broadcast or talk stop the dialog is still listed; the two recording stops remove it
        // regardless of the failure.
        EXPECT_EQ(device->getChannelInfo()[0].dialogs.size(), c.dialogStays ? 1u : 0u);
        // Clears the entry so that the next round again starts with none and the expected size of
        // 1 stays right. After the recording stops there is nothing left to delete.
        device->deleteChannelInviteInfo(kChannel1, unknown);
    }

    // A device that has left is not told.
    CGB28181Call call;
    LiveStreamRequest live = requestFor<LiveStreamRequest>(device);
    live.receiveAddress = "127.0.0.1";
    live.receivePort = 30000;
    live.call = &call;
    ASSERT_EQ(operate(&live, "startLiveStream"), 0);
    ASSERT_TRUE(call.waitForAnswer(3000ms));
    // The request is filled in before the device is deleted. The stop then fails because the
    // device can no longer be looked up, although the dialog itself was set up properly.
    StopStreamRequest stop = requestFor<StopStreamRequest>(device);
    stop.dialog = call.dialog();
    ASSERT_EQ(CDeviceManage::instance()->deleteDevice(kDeviceId, "127.0.0.1"), 0);
    EXPECT_EQ(operate(&stop, "stopLiveStream"), -1);
    EXPECT_FALSE(sim.waitForRequests("BYE", 1, 200ms));
}

// --- Playback and download ---

TEST_F(OperationsTest, PlaybackAndDownloadInviteTheChannelForTheTimeRange) {
    xlsim::SimGbDevice sim(config());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    struct Case {
        const char* operation;
        const char* field;  // what the request's operation field holds
        int transport;
        const char* session;
        const char* offered;
    };
    // The operation name selects what is done, and the record's own field selects the session name
    // in the offer. In the last row the two differ: the INVITE still goes out, although the field
    // holds neither of the two operation names.
    const Case cases[] = {
        {"startRecReplay", "startRecReplay", kTransportUdp, "Playback", "RTP/AVP"},
        {"startRecDown", "startRecDown", kTransportTcp, "Download", "RTP/AVP/TCP"},
        {"startRecReplay", "replay", kTransportUdp, "", "RTP/AVP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        CGB28181Call call;
        RecStreamRequest request = requestFor<RecStreamRequest>(device);
        request.receiveAddress = "127.0.0.1";
        request.receivePort = 30000;
        request.startTime = 1400630400;
        request.endTime = 1400634000;
        request.operation = c.field;
        request.transport = c.transport;
        request.call = &call;
        ASSERT_EQ(operate(&request, c.operation), 0);
        xlsim::SipText invite = nextInvite(sim);
        EXPECT_EQ(requestUri(invite), uriOf(kChannel1, sim));
        EXPECT_EQ(invite.header("Subject"),
                  std::string(kChannel1) + ":03d7a8ef3276a8ef327," + kServerId + ":0552354c54f3354c54f");
        // The recording offer adds a u line with the channel and puts the requested range into the
        // t line as Unix seconds: 1400634000 - 1400630400 = 3600, one hour. Its y line starts with
        // 1 where a live offer has 0.
        const std::string head = std::string("v=0\r\no=") + kServerId + " 0 0 IN IP4 127.0.0.1\r\ns=" + c.session +
                                 "\r\nu=" + kChannel1 +
                                 ":3\r\nc=IN IP4 127.0.0.1\r\nt=1400630400 1400634000\r\nm=video 30000 " + c.offered +
                                 " 96\r\na=recvonly\r\na=rtpmap:96 PS/90000\r\ny=1";
        ASSERT_EQ(invite.body.substr(0, head.size()), head);
        EXPECT_TRUE(std::regex_match(invite.body.substr(head.size()), std::regex("[34][0-9]{8}\r\n")));
        // Just the rounds whose offer names a session are expected to be answered.
        if (*c.session) {
            EXPECT_TRUE(call.waitForAnswer(3000ms));
        }
    }

    // Not before the catalog is complete.
    device->setCataLogRecvFlag(0);
    CGB28181Call call;
    RecStreamRequest request = requestFor<RecStreamRequest>(device);
    request.receiveAddress = "127.0.0.1";
    request.receivePort = 30000;
    request.operation = "startRecReplay";
    request.call = &call;
    EXPECT_EQ(operate(&request, "startRecReplay"), -1);
    // nextInvite() has taken the INVITE of each round above, so the set holds every call made so
    // far. One more Call-ID would mean that the refused start had sent something.
    EXPECT_FALSE(xltest::waitFor([&] { return distinctInvites(sim) > seenCalls.size(); }, 200ms));
}

TEST_F(OperationsTest, PlaybackIsSteeredInItsDialogWithNumberedPlayAndPause) {
    xlsim::SimGbDevice sim(config());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    CGB28181Call call;
    RecStreamRequest start = requestFor<RecStreamRequest>(device);
    start.receiveAddress = "127.0.0.1";
    start.receivePort = 30000;
    start.operation = "startRecReplay";
    start.call = &call;
    ASSERT_EQ(operate(&start, "startRecReplay"), 0);
    ASSERT_TRUE(call.waitForAnswer(3000ms));
    // The simulated device keeps what it received, so the INVITE can still be fetched after its
    // answer has arrived.
    const std::string callId = nextInvite(sim).header("Call-ID");

    // The record names the dialog to steer, and the INFO requests must carry the Call-ID of that
    // dialog's INVITE. The CSeq numbers expected below are counted for the whole process, so a
    // test that steers playback earlier in the same process would shift them.
    RecCtrlRequest control = requestFor<RecCtrlRequest>(device);
    control.dialog = call.dialog();
    control.command = "PLAY";
    // Written with six decimals, as "2.000000". No range is set for this first command, and the
    // body then says "npt=0-0".
    control.scale = 2.0f;
    ASSERT_EQ(operate(&control, "recReplayControl"), 0);
    control.command = "play";
    EXPECT_EQ(operate(&control, "recReplayControl"), -1) << "an unknown command sends nothing";
    // Scale still holds 2.0 here, but the body of a PAUSE has a PauseTime line in place of Scale
    // and Range.
    control.command = "PAUSE";
    ASSERT_EQ(operate(&control, "recReplayControl"), 0);
    control.command = "PLAY";
    control.scale = 1.0f;
    control.rangeStart = 120;
    control.rangeEnd = 3600;
    ASSERT_EQ(operate(&control, "recReplayControl"), 0);

    ASSERT_TRUE(sim.waitForRequests("INFO", 3));
    auto infos = sim.receivedRequests("INFO");
    std::vector<std::string> bodies;
    for (const auto& info : infos) {
        EXPECT_EQ(info.header("Call-ID"), callId);
        EXPECT_EQ(info.header("Content-Type"), "Application/MANSRTSP");
        // Each command's body has its own CSeq, so two equal neighbours must be the same message
        // sent again. Comparing with the last kept body is enough to drop them.
        if (bodies.empty() || bodies.back() != info.body)  // retransmissions
            bodies.push_back(info.body);
    }
    // The first body of the process carries CSeq 1; the refused command took 2.
    EXPECT_EQ(bodies, (std::vector<std::string>{
                          "PLAY RTSP/1.0\r\nCSeq: 1\r\nScale: 2.000000\r\nRange: npt=0-0\r\n",
                          "PAUSE RTSP/1.0\r\nCSeq: 3\r\nPauseTime: npt=0-\r\n",
                          "PLAY RTSP/1.0\r\nCSeq: 4\r\nScale: 1.000000\r\nRange: npt=120-3600\r\n",
                      }));

    StopStreamRequest stop = requestFor<StopStreamRequest>(device);
    stop.dialog = call.dialog();
    ASSERT_EQ(operate(&stop, "stopRecReplay"), 0);
    ASSERT_TRUE(sim.waitForRequests("BYE", 1));
    EXPECT_TRUE(device->getChannelInfo()[0].dialogs.empty());
}

// --- Catalog, device information and status ---

TEST_F(OperationsTest, ACatalogOf500ChannelsWithChineseNamesInManyMessagesArrivesWhole) {
    xlsim::SimGbConfig c = config();
    c.channels.clear();
    for (int i = 0; i < 500; ++i) {
        char id[32];
        // Fifteen fixed digits and five counted ones make a 20-digit ID. The first item sent ends
        // in 00499 and the last in 00000, so a catalog in ascending order must have been sorted by
        // the server.
        std::snprintf(id, sizeof id, "340200000013100%05d", 499 - i);  // sent in descending order
        // Longer than 31 bytes in GB2312, so that a cut would show.
        c.channels.push_back({id, "北京市海淀区中关村南大街第" + std::to_string(499 - i) + "号路口摄像机"});
    }
    c.channels[0].name = "Alarm 北门";  // an alarm input: in the catalog, not among the channels
    c.encoding = "GB2312";
    // 500 items at 7 per message take 72 messages: 71 full ones with 497 items and a last one with
    // 3.
    c.catalogItemsPerMessage = 7;
    xlsim::SimGbDevice sim(c);
    ASSERT_EQ(sim.registerWith(), 200);
    DevicePtr device;
    ASSERT_TRUE(xltest::waitFor(
        [&] {
            device = CDeviceManage::instance()->getDeviceByID(kDeviceId);
            return device && device->isCatalogReady() != 0;
        },
        10s));
    EXPECT_EQ(device->getCataLogRecvFlag(), 1);
    // The counter of received items is back at 0 once the catalog is complete.
    EXPECT_EQ(device->getRecvChannelNum(), 0);
    std::vector<CatalogItem> catalog;
    device->getCatlogInfo(catalog);
    ASSERT_EQ(catalog.size(), 500u);
    // Position i of the sorted catalog is position 499 - i of the sent list. The loop stops before
    // 499, because that entry is the renamed first item, which is checked after it.
    for (int i = 0; i < 499; ++i) {
        ASSERT_EQ(catalog[static_cast<size_t>(i)].deviceId, c.channels[static_cast<size_t>(499 - i)].id);
        ASSERT_EQ(catalog[static_cast<size_t>(i)].name, c.channels[static_cast<size_t>(499 - i)].name);
    }
    EXPECT_EQ(catalog[499].name, "Alarm 北门");
    EXPECT_EQ(catalog[0].manufacturer, "Sim");
    EXPECT_EQ(catalog[0].registerWay, 1);
    // The catalog keeps 500 entries, but the one whose name contains "Alarm" is not a channel. It
    // has the highest ID, so the channels keep the indexes 0 to 498.
    EXPECT_EQ(device->getChannelNum(), 499);
    EXPECT_EQ(device->getChannleID(0), "34020000001310000000");
    EXPECT_EQ(device->getChannleID(498), "34020000001310000498");
}

TEST_F(OperationsTest, ACatalogWithoutNumCountsItsItems) {
    xlsim::SimGbConfig c = config();
    c.catalogNum = false;  // as an independent device implementation sends it
    // As large as the number of channels, so the whole catalog fits into one message.
    c.catalogItemsPerMessage = 2;
    xlsim::SimGbDevice sim(c);
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    EXPECT_TRUE(xltest::waitFor([&] { return device->isCatalogReady() != 0; }));
    EXPECT_EQ(device->getCatalogSize(), 2);
    EXPECT_EQ(device->getChannelNum(), 2);
    EXPECT_EQ(device->getChannleID(0), kChannel1);
    EXPECT_EQ(device->getChannleID(1), kChannel2);
}

TEST_F(OperationsTest, EveryTextOfTheCatalogAndTheDeviceInfoIsReadInTheEncodingTheBodyIsIn) {
    struct Case {
        const char* encoding;
        bool declared;
        const char* text;       // in UTF-8
        const char* sent = "";  // what the text really is, where a device declares another
    } cases[] = {
        {"GB2312", true, "北京海淀"},
        {"gb2312", true, "南门"},
        {"GBK", true, "華門東側"},    // not in GB2312
        {"Gb18030", true, "華門𠀀"},  // a four-byte character
        {"GBK", false, "華門北京"},   // no encoding declared, and not UTF-8: GB18030
        {"UTF-8", true, "華門北京"},
        {"UTF-8", false, "華門北京"},
        // Devices that declare one and send the other.
        {"GB2312", true, "北京海淀", "UTF-8"},
        {"UTF-8", true, "北京海淀", "GB2312"},
    };
    // Gives each row its own device, so that no row can read the record of an earlier one. The
    // prefix has 19 digits and the counter adds the twentieth, which works for up to ten rows.
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.encoding) + (test.declared ? " declared" : " undeclared") + " sent as " +
                     test.sent);
        const std::string id = "3402000000132000001" + std::to_string(n++);
        xlsim::SimGbConfig c = config("127.0.0.1", id.c_str());
        const std::string text = test.text;
        c.channels = {{kChannel1, text + "1"}};
        // Each field gets a different last character after the shared text, so a value stored in
        // the wrong field would be noticed. The ending would also show a text that had been cut
        // short.
        c.manufacturer = text + "厂";
        c.model = text + "型";
        c.owner = text + "主";
        c.address = text + "路";
        c.encoding = test.encoding;
        c.declareEncoding = test.declared;
        c.sentEncoding = test.sent;
        xlsim::SimGbDevice sim(c);
        std::vector<CatalogItem> catalog;
        DevicePtr device = withCatalog(sim, catalog);
        ASSERT_TRUE(device);
        ASSERT_EQ(catalog.size(), 1u);
        EXPECT_EQ(catalog[0].name, text + "1");
        EXPECT_EQ(catalog[0].manufacturer, text + "厂");
        EXPECT_EQ(catalog[0].model, text + "型");
        EXPECT_EQ(catalog[0].owner, text + "主");
        EXPECT_EQ(catalog[0].address, text + "路");

        // The device information comes in a message of its own and is decoded separately from the
        // catalog, so its texts are checked again.
        DeviceQueryRequest query = requestFor<DeviceQueryRequest>(device);
        ASSERT_EQ(operate(&query, "deviceInfo"), 0);
        ASSERT_TRUE(xltest::waitFor([&] { return device->isDeviceInfoReady() != 0; }));
        EXPECT_EQ(device->getDeviceInfo().manufacturer, text + "厂");
        EXPECT_EQ(device->getDeviceInfo().model, text + "型");
    }
}

// A short GB2312 name is often valid UTF-8 too ("1楼" and "平台" are, whole): a catalog declared GB2312 is read
// as GB2312 unless its bytes cannot be that, as with a device that declares GB2312 and sends UTF-8.
TEST_F(OperationsTest, AOneChannelCatalogIsReadInItsDeclaredEncodingWhereItsBytesAlsoReadAsUtf8) {
    struct Case {
        const char* name;
        const char* sent = "";
    } cases[] = {{"1楼"}, {"前门"}, {"一楼大厅"}, {"全景"}, {"平台"}, {"平台", "UTF-8"}, {"1楼", "UTF-8"}};
    int n = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.name) + " sent as " + test.sent);
        const std::string id = "3402000000132000002" + std::to_string(n++);
        xlsim::SimGbConfig c = config("127.0.0.1", id.c_str());
        c.channels = {{kChannel1, test.name}};
        c.alarmInputs.clear();
        c.encoding = "GB2312";
        c.sentEncoding = test.sent;
        xlsim::SimGbDevice sim(c);
        std::vector<CatalogItem> catalog;
        // An EXPECT lets the remaining names run after one fails. The next line checks the size
        // first, because the catalog is empty when the helper returned null.
        EXPECT_TRUE(withCatalog(sim, catalog));
        EXPECT_EQ(catalog.size() == 1 ? catalog[0].name : "", test.name);
    }
}

TEST_F(OperationsTest, ASplitCatalogIsCompleteDespiteAStatusQueryOrARepeatedMessageBetweenItsParts) {
    xlsim::SimGbConfig c = config();
    c.unanswered = {"Catalog"};  // the parts come from the test
    xlsim::SimGbDevice sim(c);
    ASSERT_EQ(sim.registerWith(), 200);
    DevicePtr device;
    // registered() cannot be used here: it waits for the catalog flag, and this device leaves the
    // catalog query unanswered. The test waits for the device's record alone.
    ASSERT_TRUE(
        xltest::waitFor([&] { return (device = CDeviceManage::instance()->getDeviceByID(kDeviceId)) != nullptr; }));
    // SumNum gives the size of the whole catalog and is 3 in both parts, while Num counts the
    // items of the one message.
    auto part = [&](std::vector<std::string> ids) {
        std::string body = response("Catalog", kDeviceId) + "<SumNum>3</SumNum><DeviceList Num=\"" +
                           std::to_string(ids.size()) + "\">";
        for (const auto& id : ids)
            body += "<Item><DeviceID>" + id + "</DeviceID><Name>cam</Name></Item>";
        return body + "</DeviceList></Response>";
    };
    // Two of the three channels, with the higher ID first. The missing one belongs between them,
    // so the order checked at the end depends on sorting across the parts.
    const std::string first = part({"34020000001310000003", "34020000001310000001"});
    const std::string second = part({"34020000001310000002"});

    for (bool repeat : {false, true}) {
        SCOPED_TRACE(repeat ? "a repeated part" : "a status query between the parts");
        DeviceQueryRequest catalogQuery = requestFor<DeviceQueryRequest>(device);
        // The second round reuses the device, whose catalog is complete by then. The new query
        // starts the collection again, as the checks after the first part show: two of three items
        // are not a ready catalog.
        ASSERT_EQ(operate(&catalogQuery, "deviceCatalog"), 0);
        device->setCataLogRecvFlag(0);  // no query clears it; the first round has set it
        answer(sim, device, first);
        EXPECT_EQ(device->isCatalogReady(), 0);
        EXPECT_EQ(device->getCataLogRecvFlag(), 0);
        if (repeat) {
            // Were the repeated items counted twice, 2 + 2 = 4 would exceed the SumNum of 3 while
            // one channel is still missing.
            answer(sim, device, first);
        } else {
            DeviceQueryRequest status = requestFor<DeviceQueryRequest>(device);
            ASSERT_EQ(operate(&status, "deviceStatus"), 0);
            EXPECT_EQ(device->getRecvChannelNum(), 2) << "the status query leaves the count alone";
        }
        answer(sim, device, second);
        EXPECT_EQ(device->isCatalogReady(), 1);
        EXPECT_EQ(device->getCataLogRecvFlag(), 1);
        EXPECT_EQ(device->getCatalogSize(), 3);
        EXPECT_EQ(device->getChannleID(0), "34020000001310000001");
        EXPECT_EQ(device->getChannleID(2), "34020000001310000003");
    }
}

TEST_F(OperationsTest, CatalogItemsThatAreAlarmInputsOrMissingAreNotChannels) {
    xlsim::SimGbConfig c = config();
    c.channels.clear();
    xlsim::SimGbDevice sim(c);
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    // Two of the four items are taken as alarm inputs, one with the Model "AlarmIn" and one with
    // "ALARM" in its name, so two channels remain. An item without a name is still a channel, and
    // a Parental of "1x" reads as 1.
    answer(sim, device,
           response("Catalog", kDeviceId) +
               "<SumNum>4</SumNum><DeviceList Num=\"4\">"
               "<Item><DeviceID>34020000001340000001</DeviceID><Model>AlarmIn</Model></Item>"
               "<Item><DeviceID>34020000001340000002</DeviceID><Name>north ALARM</Name></Item>"
               "<Item><DeviceID>34020000001310000001</DeviceID><Name>gate</Name><Parental>1x</Parental></Item>"
               "<Item><DeviceID>34020000001310000002</DeviceID></Item>"
               "</DeviceList></Response>");
    EXPECT_EQ(device->getCatalogSize(), 4);
    EXPECT_EQ(device->getChannelNum(), 2);
    EXPECT_EQ(device->getChannleID(0), "34020000001310000001");
    std::vector<CatalogItem> catalog;
    device->getCatlogInfo(catalog);
    EXPECT_EQ(catalog[0].parental, 1);

    // "Num" 2 with one item: its channel is taken, nothing goes into the catalog.
    answer(sim, device,
           response("Catalog", kDeviceId) +
               "<SumNum>9</SumNum><DeviceList Num=\"2\">"
               "<Item><DeviceID>34020000001310000009</DeviceID></Item></DeviceList></Response>");
    EXPECT_EQ(device->getChannelNum(), 3);
    EXPECT_EQ(device->getCatalogSize(), 4);
    // The counter follows the Num attribute, 2, and not the single item that was present.
    EXPECT_EQ(device->getRecvChannelNum(), 2);
}

TEST_F(OperationsTest, DeviceInfoAndStatusAnswersAreStored) {
    xlsim::SimGbDevice sim(config());
    DevicePtr device = withAlarmInputs(sim);
    ASSERT_TRUE(device);
    DeviceStatusItem status;
    device->getDeviceState(status);
    EXPECT_EQ(status.encode, 1);
    EXPECT_EQ(status.record, 0);
    EXPECT_EQ(status.online, 1);
    EXPECT_EQ(status.status, 1);
    // The date and time are stored with a space between them where the device's text has a "T".
    EXPECT_EQ(status.deviceTime, "2014-05-21 15:13:21");
    auto inputs = device->getAlarmInfo();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[1].deviceId, kAlarm2);
    EXPECT_EQ(inputs[1].dutyStatus, "OFFDUTY");

    DeviceQueryRequest query = requestFor<DeviceQueryRequest>(device);
    ASSERT_EQ(operate(&query, "deviceInfo"), 0);
    ASSERT_TRUE(xltest::waitFor([&] { return device->isDeviceInfoReady() != 0; }));
    EXPECT_EQ(device->getDeviceInfo().deviceType, "IPC");
    EXPECT_EQ(device->getDeviceInfo().maxAlarm, 2);
    // Sent directly and not through answer(), because the message brings its own Firmware text.
    // Waiting for "disk" shows that this very message has been stored.
    ASSERT_EQ(sim.message(response("DeviceInfo", kDeviceId) +
                          "<Info><Disk><Total>100</Total><Used>40</Used><Remained>60</Remained></Disk></Info>"
                          "<Firmware>disk</Firmware></Response>"),
              200);
    ASSERT_TRUE(xltest::waitFor([&] { return device->getDeviceInfo().firmware == "disk"; }));
    EXPECT_EQ(device->getDeviceInfo().diskTotal, 100);
    EXPECT_EQ(device->getDeviceInfo().diskUsed, 40);
    EXPECT_EQ(device->getDeviceInfo().diskRemained, 60);

    // Other texts, an absent element, one alarm input named twice with "Status" only.
    answer(sim, device,
           response("DeviceStatus", kDeviceId) +
               "<Online>OFFLINE</Online><Status>ERROR</Status><Record>ON</Record>"
               "<DeviceTime>2014-05-21T16:00:00</DeviceTime><Alarmstatus Num=\"2\">"
               "<Item><DeviceID>34020000001340000009</DeviceID><Status>ONDUTY</Status></Item>"
               "<Item><DeviceID>34020000001340000009</DeviceID><DutyStatus>ALARM</DutyStatus></Item>"
               "</Alarmstatus></Response>");
    device->getDeviceState(status);
    EXPECT_EQ(status.online, 0);
    EXPECT_EQ(status.status, 0);
    // The answer has no Encode element. The value becomes -1 and does not keep the 1 of the
    // earlier answer.
    EXPECT_EQ(status.encode, -1);
    EXPECT_EQ(status.record, 1);
    inputs = device->getAlarmInfo();
    ASSERT_EQ(inputs.size(), 1u) << "the answer's list replaces the old one";
    // Both items name the same ID, so they make one entry and the later state wins: first ONDUTY,
    // taken from Status, then ALARM from DutyStatus.
    EXPECT_EQ(inputs[0].dutyStatus, "ALARM");

    // A DeviceTime without "T" spoils nothing that was stored.
    answer(sim, device,
           response("DeviceStatus", kDeviceId) +
               "<Record>OFF</Record><DeviceTime>2014-05-21 17:00</DeviceTime>"
               "<Alarmstatus Num=\"0\"></Alarmstatus></Response>");
    device->getDeviceState(status);
    // The answer said OFF and listed no alarm inputs, yet the record flag, the time and the one
    // alarm input are those of the answer before it. An unreadable time thus drops the whole
    // answer.
    EXPECT_EQ(status.record, 1);
    EXPECT_EQ(status.deviceTime, "2014-05-21 16:00:00");
    EXPECT_EQ(device->getAlarmNum(), 1);
}

TEST_F(OperationsTest, AStatusQueryKeepsTheAlarmInputsUntilItsAnswerReplacesThem) {
    xlsim::SimGbConfig c = config();
    c.unanswered = {"DeviceStatus"};
    xlsim::SimGbDevice sim(c);
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    // Stores a single alarm input, so kAlarm2 is at index 0 here and not at 1 as in the other
    // tests.
    answer(sim, device,
           response("DeviceStatus", kDeviceId) + "<Alarmstatus Num=\"1\"><Item><DeviceID>" + kAlarm2 +
               "</DeviceID><DutyStatus>ONDUTY</DutyStatus></Item></Alarmstatus></Response>");
    ASSERT_EQ(device->isDeviceStatusReady(), 1);

    DeviceQueryRequest query = requestFor<DeviceQueryRequest>(device);
    ASSERT_EQ(operate(&query, "deviceStatus"), 0);
    ASSERT_TRUE(xltest::waitFor([&] { return messages(sim, "DeviceStatus").size() == 1; }));
    // Sending the query resets the ready flag at once, so waiting for it means waiting for the new
    // answer. The list of alarm inputs is not reset with it.
    EXPECT_EQ(device->isDeviceStatusReady(), 0);
    EXPECT_EQ(device->getAlarmIndex(kAlarm2), 0);
    GuardRequest guard = requestFor<GuardRequest>(device);
    guard.targetKind = kTargetAlarmInput;
    guard.alarmIndex = 0;
    guard.command = "SetGuard";
    EXPECT_EQ(operate(&guard, "deviceGuard"), 0) << "the alarm input is still known";
}

// --- Controls ---

TEST_F(OperationsTest, GuardRecordAndAlarmResetGoToTheChannelOrAlarmInputAtTheIndex) {
    xlsim::SimGbDevice sim(config());
    DevicePtr device = withAlarmInputs(sim);
    ASSERT_TRUE(device);
    struct Case {
        const char* operation;
        int kind;
        int channelIndex;
        int alarmIndex;
        const char* command;
        const char* target;  // null: refused, nothing sent
        std::vector<std::string> elements;
        const char* commandElement;
        const char* commandText;
    };
    const std::vector<std::string> guard = {"Control", "CmdType", "SN", "DeviceID", "GuardCmd"};
    const std::vector<std::string> record = {"Control", "CmdType", "SN", "DeviceID", "RecordCmd"};
    const std::vector<std::string> reset = {"Control", "CmdType", "SN", "DeviceID", "AlarmCmd", "Info", "AlarmMethod"};
    // The kind decides which of the two indexes counts, and the other is often set to 9 to show
    // that it is ignored. In the third row channelIndex 9 has no effect and alarmIndex 1 selects
    // kAlarm2. The command text comes from the request and not from the operation name:
    // deviceUnguard with "SetGuard" sends SetGuard.
    const Case cases[] = {
        {"deviceGuard", kTargetChannel, 0, 9, "SetGuard", kChannel1, guard, "GuardCmd", "SetGuard"},
        {"deviceUnguard", kTargetChannel, 1, 9, "SetGuard", kChannel2, guard, "GuardCmd", "SetGuard"},
        {"deviceGuard", kTargetAlarmInput, 9, 1, "ResetGuard", kAlarm2, guard, "GuardCmd", "ResetGuard"},
        {"deviceGuard", kTargetAlarmInput, 0, 2, "SetGuard", nullptr, {}, "", ""},
        {"deviceGuard", kTargetChannel, 2, 0, "SetGuard", nullptr, {}, "", ""},
        {"startManulRec", kTargetChannel, 1, 0, "Record", kChannel2, record, "RecordCmd", "Record"},
        {"stopManulRec", kTargetChannel, 0, 0, "StopRecord", kChannel1, record, "RecordCmd", "StopRecord"},
        {"startManulRec", kTargetChannel, 2, 0, "Record", nullptr, {}, "", ""},
        {"devicAlarmReset", kTargetAlarmInput, 9, 0, "", kAlarm1, reset, "AlarmCmd", "ResetAlarm"},
        {"devicAlarmReset", kTargetChannel, 1, 9, "", kChannel2, reset, "AlarmCmd", "ResetAlarm"},
        {"devicAlarmReset", kTargetAlarmInput, 0, 2, "", nullptr, {}, "", ""},
        {"devicAlarmReset", kTargetChannel, -1, 0, "", nullptr, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(c.channelIndex) + "/" +
                     std::to_string(c.alarmIndex));
        // The messages of earlier rows stay in the list, so their number is also the index of the
        // next one to arrive.
        const size_t before = messages(sim, "DeviceControl").size();
        int result;
        // The three groups of operations take different records, and the handler gets them through
        // a void pointer. The record has to be chosen from the operation name, whose spelling must
        // be exactly the one used here.
        if (std::string(c.operation).find("ManulRec") != std::string::npos) {
            DeviceCmdRequest request = requestFor<DeviceCmdRequest>(device);
            request.channelIndex = c.channelIndex;
            request.command = c.command;
            result = operate(&request, c.operation);
        } else if (std::string(c.operation) == "devicAlarmReset") {
            // No command is set in this record. The text "ResetAlarm" and the AlarmMethod of 2 are
            // put in by the handler.
            AlarmResetRequest request = requestFor<AlarmResetRequest>(device);
            request.channelIndex = c.channelIndex;
            request.alarmIndex = c.alarmIndex;
            request.targetKind = c.kind;
            result = operate(&request, c.operation);
        } else {
            GuardRequest request = requestFor<GuardRequest>(device);
            request.channelIndex = c.channelIndex;
            request.alarmIndex = c.alarmIndex;
            request.command = c.command;
            request.targetKind = c.kind;
            result = operate(&request, c.operation);
        }
        // For a refused row the return value is not enough: a short wait also shows that no
        // control message arrived.
        if (c.target == nullptr) {
            EXPECT_EQ(result, -1);
            EXPECT_FALSE(xltest::waitFor([&] { return messages(sim, "DeviceControl").size() > before; }, 200ms));
            continue;
        }
        ASSERT_EQ(result, 0);
        ASSERT_TRUE(xltest::waitFor([&] { return messages(sim, "DeviceControl").size() > before; }));
        const xlsim::SipText sent = messages(sim, "DeviceControl")[before];
        EXPECT_EQ(requestUri(sent), uriOf(c.target, sim));
        EXPECT_EQ(element(sent.body, "DeviceID"), c.target);
        EXPECT_EQ(elementNames(sent.body), c.elements);
        EXPECT_EQ(element(sent.body, c.commandElement), c.commandText);
        if (c.elements == reset) {
            EXPECT_EQ(element(sent.body, "AlarmMethod"), "2");
        }
    }
}

TEST_F(OperationsTest, PtzRebootAndAuxiliaryControlsReachTheRightTarget) {
    xlsim::SimGbDevice sim(config());
    // Both devices share the IP address, so the controls can reach the right one only if the
    // lookup takes the ID into account.
    xlsim::SimGbDevice neighbour(config("127.0.0.1", "34020000001320000002"));  // behind the same address
    DevicePtr device = registered(sim);
    DevicePtr other = registered(neighbour);
    ASSERT_TRUE(device && other);

    DeviceCmdRequest ptz = requestFor<DeviceCmdRequest>(device);
    ptz.channelIndex = 1;
    ptz.command = "A50F4D1000001F00";
    ASSERT_EQ(operate(&ptz, "ptzControl"), 0);
    EXPECT_EQ(operate(&ptz, "PtzControl"), -1);
    ptz.channelIndex = 2;
    EXPECT_EQ(operate(&ptz, "ptzControl"), -1) << "no channel at that index";
    // A reboot is addressed to the device itself, both in the URI and in the body, and needs no
    // channel index.
    DeviceCmdRequest reboot = requestFor<DeviceCmdRequest>(device);
    ASSERT_EQ(operate(&reboot, "deviceReboot"), 0);
    DeviceControlRequest aux = requestFor<DeviceControlRequest>(other);
    aux.auxiliaryId = "Rinse";
    aux.auxiliaryCommand = "1";
    ASSERT_EQ(operate(&aux, "deviceControl"), 0);
    aux.deviceIp = "10.9.9.9";
    aux.deviceId = "34020000001320000099";
    EXPECT_EQ(operate(&aux, "deviceControl"), -1);

    ASSERT_TRUE(xltest::waitFor([&] { return messages(sim, "DeviceControl").size() == 2; }));
    ASSERT_TRUE(xltest::waitFor([&] { return messages(neighbour, "DeviceControl").size() == 1; }));
    // Gives a message from one of the refused requests time to turn up before the list is
    // examined.
    EXPECT_FALSE(xltest::waitFor([&] { return messages(sim, "DeviceControl").size() > 2; }, 200ms));
    auto sent = messages(sim, "DeviceControl");
    EXPECT_EQ(requestUri(sent[0]), uriOf(kChannel2, sim));
    EXPECT_EQ(elementNames(sent[0].body),
              (std::vector<std::string>{"Control", "CmdType", "SN", "DeviceID", "PTZCmd", "Info", "ControlPriority"}));
    EXPECT_EQ(element(sent[0].body, "DeviceID"), kChannel2);
    EXPECT_EQ(element(sent[0].body, "PTZCmd"), "A50F4D1000001F00");
    EXPECT_EQ(element(sent[0].body, "ControlPriority"), "5");
    EXPECT_EQ(requestUri(sent[1]), uriOf(kDeviceId, sim));
    EXPECT_EQ(elementNames(sent[1].body),
              (std::vector<std::string>{"Control", "CmdType", "SN", "DeviceID", "TeleBoot"}));
    EXPECT_EQ(element(sent[1].body, "TeleBoot"), "Boot");
    // Two refused controls lie between these messages, and the SN still rises by just one. A
    // refused control takes no number here, unlike a refused playback command, which uses up a
    // CSeq.
    EXPECT_EQ(std::stoul(element(sent[1].body, "SN")), std::stoul(element(sent[0].body, "SN")) + 1);

    const xlsim::SipText auxiliary = messages(neighbour, "DeviceControl")[0];
    EXPECT_EQ(requestUri(auxiliary), uriOf("34020000001320000002", neighbour));
    EXPECT_EQ(elementNames(auxiliary.body),
              (std::vector<std::string>{"Control", "CmdType", "SN", "DeviceID", "AuxiliaryID", "AuxiliaryCmd", "Info",
                                        "ControlPriority"}));
    EXPECT_EQ(element(auxiliary.body, "AuxiliaryID"), "Rinse");
    EXPECT_EQ(element(auxiliary.body, "AuxiliaryCmd"), "1");
}

// --- Record search ---

TEST_F(OperationsTest, ARecordSearchGathersTheSplitAnswersOfItsChannelAndStartsAfresh) {
    xlsim::SimGbConfig c = config();
    c.records = {{"2014-05-21T10:00:00", "2014-05-21T10:30:00", "time"},
                 {"2014-05-21T10:30:00", "2014-05-21T11:00:00", "alarm"},
                 {"2014-05-21T11:00:00", "2014-05-21T11:30:00", "time"}};
    // Three records at two per message arrive as two answers, with 2 and 1 items. The search is
    // finished when the SumNum of 3 is reached.
    c.recordItemsPerMessage = 2;
    xlsim::SimGbDevice sim(c);
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    RecSearchRequest search = requestFor<RecSearchRequest>(device);
    search.channelIndex = 1;
    search.startTime = "2014-05-21T00:00:00";
    search.endTime = "2014-05-21T23:59:59";
    search.recordType = "all";
    // The same search runs twice. If the second did not drop the first one's records, there would
    // be six items.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(operate(&search, "recInfoSearch"), 0);
        ASSERT_TRUE(xltest::waitFor([&] { return device->IsFinished(kChannel2); }));
        RecSearchResult result;
        ASSERT_TRUE(device->GetAllRecordInfo(kChannel2, result));
        EXPECT_EQ(result.sumNum, 3);
        ASSERT_EQ(result.items.size(), 3u) << "an earlier search's records are gone";
        EXPECT_EQ(result.items[1].type, "alarm");
        EXPECT_EQ(result.items[2].startTime, "2014-05-21T11:00:00");
        EXPECT_EQ(result.items[0].name, "rec0");
        EXPECT_EQ(result.items[0].secrecy, "0");
    }
    auto queries = messages(sim, "RecordInfo");
    ASSERT_EQ(queries.size(), 2u);
    // The query goes to the device's URI, while its body names the channel, unlike the controls,
    // where both name the same target.
    EXPECT_EQ(requestUri(queries[0]), uriOf(kDeviceId, sim));
    EXPECT_EQ(elementNames(queries[0].body),
              (std::vector<std::string>{"Query", "CmdType", "SN", "DeviceID", "StartTime", "EndTime", "FilePath",
                                        "Address", "Secrecy", "Type", "RecorderID"}));
    EXPECT_EQ(element(queries[0].body, "DeviceID"), kChannel2);
    EXPECT_EQ(element(queries[0].body, "RecorderID"), kChannel2);
    EXPECT_EQ(element(queries[0].body, "StartTime"), "2014-05-21T00:00:00");
    EXPECT_EQ(element(queries[0].body, "Type"), "all");
    EXPECT_EQ(element(queries[0].body, "Secrecy"), "0");

    search.channelIndex = 2;
    EXPECT_EQ(operate(&search, "recInfoSearch"), -1);
    EXPECT_FALSE(xltest::waitFor([&] { return messages(sim, "RecordInfo").size() > 2; }, 200ms));
}

TEST_F(OperationsTest, RecordAnswersAreTakenAsTheyCount) {
    xlsim::SimGbDevice sim(config());
    DevicePtr device = registered(sim);
    ASSERT_TRUE(device);
    // The channel names used here are not in the catalog and no search is running for them.
    // Results are filed under the DeviceID that the answer names, so each case gets an entry of
    // its own.
    auto records = [&](const std::string& channel, const std::string& sumNum, const std::string& list) {
        return response("RecordInfo", channel) + "<SumNum>" + sumNum + "</SumNum>" + list + "</Response>";
    };
    const std::string item =
        "<Item><DeviceID>c</DeviceID><StartTime>s</StartTime><EndTime>e</EndTime>"
        "<Type>time</Type></Item>";

    // SumNum 0: done at once, with nothing.
    answer(sim, device, records("ch-a", "0", ""));
    EXPECT_TRUE(device->IsFinished("ch-a"));
    EXPECT_EQ(device->GetAllRecordCount("ch-a"), 0);

    // A "Num" of "2x" reads as 2; an item without Secrecy keeps an empty one.
    answer(sim, device, records("ch-b", "3", "<RecordList Num=\"2x\">" + item + item + "</RecordList>"));
    RecSearchResult result;
    ASSERT_TRUE(device->GetAllRecordInfo("ch-b", result));
    // Two of the three announced records have come, so the search is not finished.
    EXPECT_EQ(result.receivedCount, 2);
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(result.items[0].secrecy, "");
    EXPECT_EQ(result.items[0].type, "time");
    EXPECT_FALSE(device->IsFinished("ch-b"));

    // Fewer items than "Num": an existing entry takes what is there and the count, a new one nothing.
    answer(sim, device, records("ch-b", "3", "<RecordList Num=\"2\">" + item + "</RecordList>"));
    ASSERT_TRUE(device->GetAllRecordInfo("ch-b", result));
    // The count rises by the Num attribute, 2 + 2 = 4, while the list grows by the one item that
    // was there, 2 + 1 = 3. Count and list size can therefore differ.
    EXPECT_EQ(result.receivedCount, 4);
    EXPECT_EQ(result.items.size(), 3u);
    answer(sim, device, records("ch-c", "3", "<RecordList Num=\"2\">" + item + "</RecordList>"));
    EXPECT_FALSE(device->GetAllRecordInfo("ch-c", result));

    // An absent "Num" only makes the entry.
    answer(sim, device, records("ch-d", "1", "<RecordList>" + item + "</RecordList>"));
    ASSERT_TRUE(device->GetAllRecordInfo("ch-d", result));
    EXPECT_EQ(result.items.size(), 0u);
    EXPECT_EQ(result.sumNum, 1);
}

// --- Forged answers ---

TEST_F(OperationsTest, AForgedMessageFromAnotherAddressChangesNothing) {
    xlsim::SimGbDevice sim(config());
    DevicePtr device = withAlarmInputs(sim);
    ASSERT_TRUE(device);
    // A device registered in its own right, elsewhere, whose bodies name the other.
    xlsim::SimGbConfig forgerConfig = config("127.0.0.2", "34020000001320000077");
    // The forger's own catalog is of no interest, so its query stays unanswered. For that reason
    // the test calls registerWith() directly and not registered(), which would wait for the
    // catalog.
    forgerConfig.unanswered = {"Catalog"};
    xlsim::SimGbDevice forger(forgerConfig);
    ASSERT_EQ(forger.registerWith(), 200);
    // One body for each kind of message that changes a device's record. Each would leave a visible
    // trace if it were accepted: a new channel, a firmware text, an offline state without alarm
    // inputs, an empty record search, a later keepalive time.
    const std::vector<std::string> forged = {
        response("Catalog", kDeviceId) +
            "<SumNum>1</SumNum><DeviceList Num=\"1\"><Item><DeviceID>34020000001310000066</DeviceID></Item>"
            "</DeviceList></Response>",
        response("DeviceInfo", kDeviceId) + "<Firmware>forged</Firmware></Response>",
        response("DeviceStatus", kDeviceId) +
            "<Online>OFFLINE</Online><Alarmstatus Num=\"0\"></Alarmstatus></Response>",
        response("RecordInfo", kChannel1) + "<SumNum>0</SumNum></Response>",
        "<?xml version=\"1.0\"?><Notify><CmdType>Keepalive</CmdType><SN>1</SN><DeviceID>" + std::string(kDeviceId) +
            "</DeviceID></Notify>",
    };
    const uint64_t keepalive = device->getKeepAliveTime();
    for (const auto& body : forged)
        forger.message(body, 300ms);
    // The device's own answer, after the forged ones, shows that they have been handled.
    answer(sim, device, response("Catalog", kDeviceId) + "<SumNum>2</SumNum></Response>");
    EXPECT_EQ(device->getCatalogSize(), 2);
    EXPECT_EQ(device->getChannelNum(), 2);
    EXPECT_NE(device->getDeviceInfo().firmware, "forged");
    DeviceStatusItem status;
    device->getDeviceState(status);
    EXPECT_EQ(status.online, 1);
    EXPECT_EQ(device->getAlarmNum(), 2);
    RecSearchResult records;
    // A SumNum of 0 is enough to create a finished entry for a channel, so the absence of an entry
    // shows that the forged answer was not used.
    EXPECT_FALSE(device->GetAllRecordInfo(kChannel1, records));
    EXPECT_EQ(device->getKeepAliveTime(), keepalive);
}

}  // namespace
