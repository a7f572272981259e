// The SIP stack against a peer that speaks raw SIP text over UDP.
#include "platform/sip/SipStack.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/HttpAuthentication.h"
#include "platform/runtime/RuntimeLog.h"
#include "platform/sip/DigestNonces.h"
#include "support/CapturedOutput.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

using namespace Quelto::Sipvane;
using namespace std::chrono_literals;

namespace {

// One UDP socket standing for one device. The kernel picks its port, so several peers on one
// address differ by port alone, which the tests on sharing between ports rely on. It owns the
// descriptor and closes it with the object.
class RawPeer {
public:
    // A `foreign` peer sends from an address that this network has no route to (the kernel lets a socket take
    // it with IP_TRANSPARENT): its datagrams arrive, and whatever answers them cannot be sent.
    explicit RawPeer(const char* ip = "127.0.0.1", bool foreign = false) : m_ip(ip) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        // The option has to be set before the bind, which would otherwise refuse an address the
        // machine does not have. When either fails the peer is still built, and usable() tells the
        // test.
        m_usable = !foreign || ::setsockopt(m_fd, SOL_IP, IP_TRANSPARENT, &on, sizeof on) == 0;
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, ip, &local.sin_addr);
        m_usable = m_usable && ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0;
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        m_port = ntohs(local.sin_port);
    }
    ~RawPeer() { ::close(m_fd); }
    // Whether the socket has the address it was made for.
    bool usable() const { return m_usable; }
    uint16_t port() const { return m_port; }
    const std::string& ip() const { return m_ip; }
    void send(const std::string& text, uint16_t port) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        ::sendto(m_fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    std::optional<std::string> receive(std::chrono::milliseconds timeout = 2000ms) {
        // Nothing comes back on a timeout, an error or an empty datagram alike. The buffer is
        // larger than the largest UDP payload over IPv4, 65507 bytes, so a message is not cut.
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        char buffer[65536];
        ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
        return got > 0 ? std::optional<std::string>(std::string(buffer, static_cast<size_t>(got))) : std::nullopt;
    }
    // The next datagram that starts with `start`, skipping others.
    std::optional<std::string> receiveStarting(const std::string& start, std::chrono::milliseconds timeout = 3000ms) {
        // The end is fixed once, so skipped datagrams use up the timeout instead of renewing it.
        // The remainder is rounded up: 0.4 ms left waits 1 ms, where rounding down would give 0
        // and end the wait early.
        const auto end = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // The time left is taken once and checked before the wait: a poll given less than nothing waits for
            // ever. Each wait is for the stack's threads alone, bounded by the time left.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return std::nullopt;
            auto text = receive(left);
            if (text && text->rfind(start, 0) == 0)
                return text;
        }
    }

private:
    int m_fd;
    bool m_usable = false;
    uint16_t m_port = 0;
    std::string m_ip;
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Finds the first header of that exact spelling, or gives an empty string. The leading line break
// keeps a match from starting inside another header's name. The 4 skips that line break and the
// colon with its space.
std::string headerOf(const std::string& text, const std::string& name) {
    size_t at = text.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    at += name.size() + 4;
    return text.substr(at, text.find("\r\n", at) - at);
}

// Records what the stack delivers.
class Recorder : public ISipCallHandler, public ISipPasRegisterHandler, public ISipOutcallHandler {
public:
    // The callback is copied under the lock and run outside it, so one that blocks does not stop
    // nextRequest or other deliveries. The request is queued only after the callback returns: a
    // test that gets a REGISTER from nextRequest knows that its callback is done, and can read
    // what it wrote.
    void onRegisterReq(const CSipRequestPdu& request, const std::string&, int) override {
        std::function<void(const CSipRequestPdu&)> answer;
        {
            std::lock_guard lock(m_lock);
            answer = m_answerRegister;
        }
        if (answer)
            answer(request);
        push(request);
    }
    // Answers REGISTERs during the call, as a REGISTER without credentials must be.
    void answerRegisters(std::function<void(const CSipRequestPdu&)> answer) {
        // An empty function, as from nullptr, turns answering off again. A delivery that copied
        // the earlier callback before the change still runs it, so what it refers to must live
        // until then.
        std::lock_guard lock(m_lock);
        m_answerRegister = std::move(answer);
    }
    void onSipOutcallReq(const CSipRequestPdu& request) override { push(request); }
    void onSipOutcallRsp(const CSipResponsePdu& response) override { pushResponse(response); }
    void onInviteRsp(const CSipResponsePdu& response) override { pushResponse(response); }
    void onBye(const CSipRequestPdu& request) override { push(request); }
    void onInfoRsp(const CSipResponsePdu& response) override { pushResponse(response); }
    void onMessage(const CSipRequestPdu& request) override { push(request); }

    // Requests of all three handler interfaces share one queue, in the order they were pushed. A
    // timeout of 0ms only looks at what is there.
    std::optional<CSipRequestPdu> nextRequest(std::chrono::milliseconds timeout = 2000ms) {
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_for(lock, timeout, [&] { return !m_requests.empty(); }))
            return std::nullopt;
        CSipRequestPdu request = m_requests.front();
        m_requests.pop_front();
        return request;
    }
    std::optional<CSipResponsePdu> nextResponse(std::chrono::milliseconds timeout = 2000ms) {
        std::unique_lock lock(m_lock);
        if (!m_changed.wait_for(lock, timeout, [&] { return !m_responses.empty(); }))
            return std::nullopt;
        CSipResponsePdu response = m_responses.front();
        m_responses.pop_front();
        return response;
    }

private:
    void push(const CSipRequestPdu& request) {
        std::lock_guard lock(m_lock);
        m_requests.push_back(request);
        m_changed.notify_all();
    }
    void pushResponse(const CSipResponsePdu& response) {
        std::lock_guard lock(m_lock);
        m_responses.push_back(response);
        m_changed.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<CSipRequestPdu> m_requests;
    std::deque<CSipResponsePdu> m_responses;
    std::function<void(const CSipRequestPdu&)> m_answerRegister;
};

// Text of a request as a device would send it. The caller picks branch and Call-ID, since a reused
// branch makes the stack take the request for a repetition. extra goes in before Content-Length,
// so each header in it must end with its own line break.
std::string request(const std::string& method, const RawPeer& peer, const std::string& branch,
                    const std::string& callId, const std::string& extra = {}, const std::string& body = {}) {
    std::string text = method + " sip:34020000002000000001@127.0.0.1 SIP/2.0\r\n";
    text +=
        "Via: SIP/2.0/UDP " + peer.ip() + ":" + std::to_string(peer.port()) + ";rport;branch=z9hG4bK" + branch + "\r\n";
    text += "From: <sip:34020000001320000001@3402000000>;tag=dev1\r\nTo: <sip:34020000002000000001@3402000000>\r\n";
    text += "Call-ID: " + callId + "\r\nCSeq: 20 " + method + "\r\nMax-Forwards: 70\r\n" + extra;
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return text;
}

// Gives each test its own running stack on loopback, with the recorder as all three handlers. A
// test that needs other limits stops the stack, configures and starts it again, and must read port
// anew; the handlers stay attached across that.
class SipStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        config.serverAddress = "127.0.0.1";
        // Port 0 lets the system choose, so the real port is known only from localPort after the
        // start. ownUri still names 5060; the peers send to port instead.
        config.serverPort = 0;
        config.serverId = "34020000002000000001";
        config.ownUri = "sip:34020000002000000001@127.0.0.1:5060";
        config.userAgent = "test";
        stack->configure(config);
        ASSERT_TRUE(stack->start());
        port = stack->localPort();
        // Recorder implements three interfaces, so the cast picks the attachHandler overload; a
        // plain pointer would fit several.
        stack->attachHandler(static_cast<ISipCallHandler*>(&recorder));
        stack->attachHandler(static_cast<ISipPasRegisterHandler*>(&recorder));
        stack->attachHandler(static_cast<ISipOutcallHandler*>(&recorder));
    }
    // Handlers are not owned, and the recorder goes before the stack: detaching it waits for a call of it under
    // way on a handler thread, as a request delivered just before the stop may still be.
    void TearDown() override {
        for (const HandlerKind kind : {HandlerKind::call, HandlerKind::registration, HandlerKind::outcall})
            stack->detachHandler(kind);
        stack->stop();
    }

    // An INVITE of ours answered 200 by the peer; the handler's view of that answer.
    CSipResponsePdu answeredInvite(RawPeer& device, const std::string& contact, std::string& answerText) {
        // Sends an INVITE through the stack and answers it as the device. The answer repeats Via,
        // From, Call-ID and CSeq so that it can be matched, and adds tag=cam to To, which
        // completes the dialog's identity. answerText keeps the raw 200 for the caller to repeat
        // or take headers from.
        auto invite = stack->buildInitialInvite("sip:34020000001310000001@127.0.0.1:" + std::to_string(device.port()));
        EXPECT_TRUE(invite);
        EXPECT_NE(invite->getCid(), 0);
        invite->setBody("application/sdp", "v=0\r\ns=Play\r\n");
        EXPECT_NE(stack->sendInitialInvite(std::move(invite)), 0);
        auto text = device.receiveStarting("INVITE");
        EXPECT_TRUE(text);
        // Content-Length 13 is the body counted with its line breaks: 5 bytes for v=0 and 8 for
        // s=Play. A change to the body must change it too.
        answerText = "SIP/2.0 200 OK\r\nVia: " + headerOf(*text, "Via") + "\r\nFrom: " + headerOf(*text, "From") +
                     "\r\nTo: " + headerOf(*text, "To") + ";tag=cam\r\nCall-ID: " + headerOf(*text, "Call-ID") +
                     "\r\nCSeq: " + headerOf(*text, "CSeq") + "\r\nContact: " + contact +
                     "\r\nContent-Type: application/sdp\r\nContent-Length: 13\r\n\r\nv=0\r\ns=Play\r\n";
        device.send(answerText, port);
        auto response = recorder.nextResponse();
        EXPECT_TRUE(response);
        return *response;
    }

    std::unique_ptr<ISipvane> stack = ISipvane::create();
    SipServerConfig config;
    Recorder recorder;
    uint16_t port = 0;
};

TEST_F(SipStackTest, ARepeatedRequestReachesTheHandlerOnceAndGetsTheSameAnswerAgain) {
    // Branches with the magic cookie are matched by the branch; older devices' branches by the dialog's fields.
    for (const bool cookie : {true, false}) {
        SCOPED_TRACE(cookie ? "RFC 3261 branch" : "branch without the magic cookie");
        RawPeer device;
        // Each round has its own branch and Call-ID, or the second would look like a repetition of
        // the first.
        std::string message = request("MESSAGE", device, cookie ? "m1" : "m2", cookie ? "c1@dev" : "c2@dev",
                                      "Content-Type: Application/MANSCDP+xml\r\n", "<Notify/>");
        // The 14 characters are branch= and the seven of the magic cookie, so branch=z9hG4bKm2
        // becomes branch=m2.
        if (!cookie)
            message.replace(message.find("branch=z9hG4bK"), 14, "branch=");
        device.send(message, port);
        device.send(message, port);  // before the handler answered
        auto delivered = recorder.nextRequest();
        ASSERT_TRUE(delivered);
        EXPECT_EQ(delivered->getMethod(), "MESSAGE");
        EXPECT_EQ(delivered->getBody(), "<Notify/>");
        EXPECT_EQ(delivered->source().port, device.port());
        auto response = stack->buildResponse(delivered->getTid(), 200);
        ASSERT_TRUE(response);
        ASSERT_TRUE(stack->sendResponse(std::move(response)));
        auto first = device.receiveStarting("SIP/2.0 200");
        ASSERT_TRUE(first);
        EXPECT_NE(headerOf(*first, "Via").find("rport=" + std::to_string(device.port())), std::string::npos);
        EXPECT_NE(headerOf(*first, "To").find(";tag="), std::string::npos);
        device.send(message, port);  // after it
        auto again = device.receiveStarting("SIP/2.0 200");
        ASSERT_TRUE(again);
        // A repeated answer must carry the same To tag, or the device would see two different
        // answers to one request.
        EXPECT_EQ(headerOf(*again, "To"), headerOf(*first, "To"));
        EXPECT_FALSE(recorder.nextRequest(300ms));
        EXPECT_FALSE(stack->buildResponse(delivered->getTid(), 200)) << "answered already";
    }
}

// The cases run in this order on one stack, and a detached handler is not attached again: from
// REGISTER on, registration and outcall have none. INVITE is refused with all handlers in place,
// and BYE and OPTIONS are answered by the stack itself. None of them reaches the recorder.
TEST_F(SipStackTest, AnswersWhatNoHandlerTakes) {
    struct Case {
        const char* method;
        bool detach;
        const char* answer;
    } cases[] = {
        {"INVITE", false, "SIP/2.0 603"},  // devices do not call the platform
        {"REGISTER", true, "SIP/2.0 503"}, {"MESSAGE", true, "SIP/2.0 503"},
        {"BYE", false, "SIP/2.0 481"},  // no such dialog
        {"OPTIONS", false, "SIP/2.0 200"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        if (c.detach) {
            stack->detachHandler(HandlerKind::registration);
            stack->detachHandler(HandlerKind::outcall);
        }
        RawPeer device;
        const std::string id = std::to_string(++n);
        device.send(request(c.method, device, "b" + id, "x" + id + "@dev",
                            std::string(c.method) == "REGISTER" ? "Expires: 3600\r\n" : ""),
                    port);
        EXPECT_TRUE(device.receiveStarting(c.answer));
    }
    EXPECT_FALSE(recorder.nextRequest(200ms));
}

// RFC 3261 resends an unanswered UDP request after 500 ms and then at doubled intervals. The peer
// stays silent to get a second copy, then answers twice, and the handler must see one response.
TEST_F(SipStackTest, OurMessageIsRetransmittedUntilAnsweredAndItsAnswerDeliveredOnce) {
    RawPeer device;
    auto message = stack->buildSipOutcallMsgReqPdu(
        "MESSAGE", "sip:34020000001320000001@127.0.0.1:" + std::to_string(device.port()), config.ownUri);
    ASSERT_TRUE(message);
    message->setBody("Application/MANSCDP+xml", "<Query/>");
    ASSERT_TRUE(stack->sendSipOutcallMsg(std::move(message)));
    auto first = device.receiveStarting("MESSAGE");
    auto second = device.receiveStarting("MESSAGE");  // T1 later
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    std::string answer = "SIP/2.0 200 OK\r\nVia: " + headerOf(*first, "Via") + "\r\nFrom: " + headerOf(*first, "From") +
                         "\r\nTo: " + headerOf(*first, "To") + ";tag=d\r\nCall-ID: " + headerOf(*first, "Call-ID") +
                         "\r\nCSeq: " + headerOf(*first, "CSeq") + "\r\nContent-Length: 0\r\n\r\n";
    device.send(answer, port);
    device.send(answer, port);
    auto response = recorder.nextResponse();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->getStatusCode(), 200);
    EXPECT_FALSE(recorder.nextResponse(300ms));
    // With intervals of 500 ms and then 1 s, a third copy would come 1 s after the second, inside
    // the 300 + 1200 ms watched here.
    EXPECT_FALSE(device.receiveStarting("MESSAGE", 1200ms)) << "no retransmission after the answer";
}

TEST_F(SipStackTest, ARepeated200GetsTheSameAckAndInDialogRequestsGoWhereTheInviteWent) {
    RawPeer device;
    std::string answer;
    // The Contact names an address that cannot be reached from here.
    CSipResponsePdu response = answeredInvite(device, "<sip:34020000001310000001@10.255.255.1:5060>", answer);
    EXPECT_EQ(response.getStatusCode(), 200);
    ASSERT_NE(response.getDid(), 0);
    EXPECT_TRUE(stack->hasDialog(response.getDid()));
    // An ACK needs its dialog: id 0 and an unknown id both give null, even with the answer's own
    // transaction and call ids.
    EXPECT_FALSE(stack->buildReqPduInCall("ACK", 0, response.getTid(), response.getCid()));
    EXPECT_FALSE(stack->buildReqPduInCall("ACK", response.getDid() + 100, response.getTid(), response.getCid()));

    auto ack = stack->buildReqPduInCall("ACK", response.getDid(), 0, 0);
    ASSERT_TRUE(ack);
    ASSERT_TRUE(stack->sendSipRequest(std::move(ack)));
    auto firstAck = device.receiveStarting("ACK");
    ASSERT_TRUE(firstAck);
    // The request line names the Contact while the datagram arrived at the peer's own socket, so
    // the stack writes the Contact's URI but sends to where the INVITE went.
    EXPECT_EQ(firstAck->rfind("ACK sip:34020000001310000001@10.255.255.1:5060 SIP/2.0", 0), 0u);
    // A device repeats its 200 when the ACK was lost. The stack answers with the same ACK by
    // itself, and the handler, which has already had this response, is not told.
    device.send(answer, port);
    auto secondAck = device.receiveStarting("ACK");
    ASSERT_TRUE(secondAck);
    EXPECT_EQ(*secondAck, *firstAck);
    EXPECT_FALSE(recorder.nextResponse(300ms)) << "the repeated 200 is not delivered";

    auto bye = stack->buildReqPduInCall("BYE", response.getDid(), 0, 0);
    ASSERT_TRUE(bye);
    ASSERT_TRUE(stack->sendSipRequest(std::move(bye)));
    auto byeText = device.receiveStarting("BYE");
    ASSERT_TRUE(byeText);
    EXPECT_EQ(headerOf(*byeText, "Call-ID"), headerOf(*firstAck, "Call-ID"));
    EXPECT_NE(headerOf(*byeText, "To").find("tag=cam"), std::string::npos);
    EXPECT_FALSE(stack->hasDialog(response.getDid()));
}

TEST_F(SipStackTest, ADevicesByeIsAnswered200AndEndsTheDialog) {
    RawPeer device;
    std::string answer;
    CSipResponsePdu response = answeredInvite(device, "<sip:34020000001310000001@127.0.0.1:5060>", answer);
    // From the device's side the roles are swapped: its From is the To of its answer, with
    // tag=cam, and its To is our From. A dialog is known by its Call-ID and both tags, so all of
    // them come from the answer.
    std::string from = headerOf(answer, "From");
    std::string bye = "BYE sip:34020000002000000001@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:" +
                      std::to_string(device.port()) + ";branch=z9hG4bKbye1\r\nFrom: " + headerOf(answer, "To") +
                      "\r\nTo: " + from + "\r\nCall-ID: " + headerOf(answer, "Call-ID") +
                      "\r\nCSeq: 2 BYE\r\nContent-Length: 0\r\n\r\n";
    // Word for word from another address: refused, and the dialog stays.
    RawPeer stranger("127.0.0.2");
    stranger.send(bye, port);
    EXPECT_TRUE(stranger.receiveStarting("SIP/2.0 403"));
    EXPECT_TRUE(stack->hasDialog(response.getDid()));

    // A new branch keeps the device's BYE from being taken for a repetition of the stranger's.
    device.send(replaced(bye, "z9hG4bKbye1", "z9hG4bKbye2"), port);
    EXPECT_TRUE(device.receiveStarting("SIP/2.0 200"));
    auto delivered = recorder.nextRequest();
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->getMethod(), "BYE");
    EXPECT_EQ(delivered->getDid(), response.getDid());
    EXPECT_FALSE(stack->hasDialog(response.getDid()));
}

// Traced by Call-ID: a holds c1 to c4, and c5 is refused at its cap of 4. Once c1 is answered, c6
// takes its place. b adds c7 and c8, which fills the strangers' 6. c9 makes a, holding most, give
// up its latest, c6, so both hold 3. c10 would take b past a, and is refused itself.
TEST_F(SipStackTest, RequestsBeyondTheCapsAreAnswered503AndAnsweredOnesMakeRoom) {
    stack->stop();
    config.transactionsPerAddress = 4;
    config.transactionsInAll = 8;  // strangers share 6
    stack->configure(config);
    ASSERT_TRUE(stack->start());
    port = stack->localPort();
    RawPeer a;
    int calls = 0;
    // One counter for both peers, so the Call-ID in a 503 tells which request was turned away.
    auto send = [&](RawPeer& from) {
        const std::string id = "c" + std::to_string(++calls);
        from.send(request("MESSAGE", from, id, id + "@dev"), port);
    };
    std::vector<CSipRequestPdu> held;
    for (int i = 0; i < 4; ++i) {
        send(a);
        auto delivered = recorder.nextRequest();
        ASSERT_TRUE(delivered);
        held.push_back(*delivered);
    }
    send(a);
    auto busy = a.receiveStarting("SIP/2.0 503");
    ASSERT_TRUE(busy);
    EXPECT_EQ(headerOf(*busy, "Retry-After"), "5");
    EXPECT_EQ(headerOf(*busy, "Call-ID"), "c5@dev");
    EXPECT_FALSE(recorder.nextRequest(200ms)) << "the refused request reaches no handler";

    // An answered transaction only waits for repetitions; it is forgotten to make room.
    stack->sendResponse(stack->buildResponse(held[0].getTid(), 200));
    // Waiting for the 200 makes sure the transaction is answered before the next request looks for
    // room.
    ASSERT_TRUE(a.receiveStarting("SIP/2.0 200"));
    send(a);
    EXPECT_TRUE(recorder.nextRequest());

    RawPeer b("127.0.0.2");
    for (int i = 0; i < 2; ++i) {
        send(b);
        EXPECT_TRUE(recorder.nextRequest());
    }
    // Strangers hold three quarters of all, shared by turn: with all held, the peer holding most gives up its
    // latest request, until the newcomer holds as much.
    send(b);
    EXPECT_TRUE(recorder.nextRequest()) << "a holds 4, b 2";
    auto refused = a.receiveStarting("SIP/2.0 503");
    ASSERT_TRUE(refused);
    EXPECT_EQ(headerOf(*refused, "Call-ID"), "c6@dev");
    send(b);
    busy = b.receiveStarting("SIP/2.0 503");
    ASSERT_TRUE(busy) << "a and b hold 3 each";
    EXPECT_EQ(headerOf(*busy, "Call-ID"), "c10@dev");
}

// A stranger that first collects challenges, then answers them all with digests that cannot verify, gains a
// bounded share past its cap, and other strangers keep theirs.
TEST_F(SipStackTest, AnsweringCollectedChallengesGainsAStrangerABoundedShareOnly) {
    stack->stop();
    config.transactionsPerAddress = 4;
    config.transactionsInAll = 32;  // strangers share 24; answers to challenges may pass a cap up to 8
    stack->configure(config);
    ASSERT_TRUE(stack->start());
    port = stack->localPort();
    RawPeer a;
    int calls = 0;
    auto next = [&] { return std::to_string(++calls); };
    std::vector<Quelto::Webtrel::DigestChallenge> challenges;
    // Runs in the delivery and writes challenges, which the test reads only after nextRequest has
    // returned the same REGISTER, by when the callback is done.
    recorder.answerRegisters([&](const CSipRequestPdu& asked) {
        auto response = stack->buildResponse(asked.getTid(), 401);
        ASSERT_TRUE(response);
        stack->genMd5DigestUnAuthRsp(*response, "27455969", false);
        auto parsed = Quelto::Webtrel::parseAuthChallenges(response->header("WWW-Authenticate"));
        ASSERT_EQ(parsed.size(), 1u);
        challenges.push_back(*Quelto::Webtrel::digestChallenge(parsed[0]));
        stack->sendResponse(std::move(response));
    });
    // Twenty, far above the cap of 4: a REGISTER answered 401 at once holds no room, so the
    // collecting itself is not limited.
    constexpr int kCollected = 20;
    for (int i = 0; i < kCollected; ++i) {
        const std::string id = next();
        a.send(request("REGISTER", a, id, id + "@dev", "Expires: 3600\r\n"), port);
        ASSERT_TRUE(a.receiveStarting("SIP/2.0 401"));
        ASSERT_TRUE(recorder.nextRequest());
    }
    recorder.answerRegisters(nullptr);
    ASSERT_EQ(challenges.size(), static_cast<size_t>(kCollected));

    // Its own cap, held by requests nobody answers yet; then an answer to each challenge.
    for (int i = 0; i < 4; ++i) {
        const std::string id = next();
        a.send(request("MESSAGE", a, id, id + "@dev"), port);
        ASSERT_TRUE(recorder.nextRequest());
    }
    int passed = 0;
    int refused = 0;
    // Each answer uses a nonce the stack gave this address, so it counts as an answer to a
    // challenge, though the password is a guess. A 503 counts as refused; otherwise a queued
    // request counts as passed, and the loop below picks up deliveries that came later.
    for (const auto& challenge : challenges) {
        const std::string id = next();
        const std::string credentials = Quelto::Webtrel::digestCredentials(
            challenge, "34020000001320000001", "guessed", "REGISTER", "sip:34020000002000000001@127.0.0.1", 1);
        a.send(request("REGISTER", a, id, id + "@dev", "Expires: 3600\r\nAuthorization: " + credentials + "\r\n"),
               port);
        if (a.receiveStarting("SIP/2.0 503", 300ms))
            ++refused;
        else if (recorder.nextRequest(0ms))
            ++passed;
    }
    while (recorder.nextRequest(200ms))
        ++passed;
    // a holds 4 MESSAGEs and may go on to 32 / 4 = 8, so 4 answers pass and 20 - 4 = 16 are
    // refused.
    EXPECT_EQ(passed, 4) << "past its cap of 4, up to a quarter of all";
    EXPECT_EQ(refused, kCollected - 4);

    // Another stranger still holds its own cap.
    RawPeer b("127.0.0.2");
    for (int i = 0; i < 4; ++i) {
        const std::string id = next();
        b.send(request("MESSAGE", b, id, id + "@dev"), port);
        EXPECT_TRUE(recorder.nextRequest()) << i;
    }
}

// Behind one address (a NAT, a platform's cascade), a neighbour whose requests the handler is slow to take, or
// that storms, holds up only itself: a device on another port is served beside it, and the neighbour, once it
// has too much waiting, is answered 503.
TEST_F(SipStackTest, ABacklogOfOnePortHoldsUpNoOtherPortOfItsAddress) {
    RawPeer neighbour;
    RawPeer device;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> entered;
    std::atomic<bool> first{true};
    recorder.answerRegisters([&, released, held = neighbour.port()](const CSipRequestPdu& asked) {
        if (asked.source().port != held)
            return;
        // exchange lets one delivery alone set the promise; a second set_value would throw.
        if (first.exchange(false))
            entered.set_value();
        released.wait();  // until the test lets go: it waits for nothing of the stack's
    });
    int branches = 0;
    auto registerFrom = [&](RawPeer& from, const std::string& extra) {
        const std::string id = "b" + std::to_string(++branches);
        from.send(request("REGISTER", from, id, id + "@dev", "Expires: 3600\r\n" + extra), port);
    };
    // Credentials make the request one that need not be answered during the call. This test's
    // callback does not check the digest, so a made-up one will do.
    const std::string wrong =
        "Authorization: Digest username=\"x\", realm=\"27455969\", nonce=\"n\", "
        "uri=\"sip:a@b\", response=\"00000000000000000000000000000000\"\r\n";
    registerFrom(neighbour, wrong);
    ASSERT_EQ(entered.get_future().wait_for(2s), std::future_status::ready);
    for (int i = 0; i < 8; ++i)
        registerFrom(neighbour, wrong);

    registerFrom(device, wrong);
    // The recorder queues a request after its callback, so the held neighbour contributes nothing
    // and the first request out must be the device's.
    auto delivered = recorder.nextRequest(1000ms);
    ASSERT_TRUE(delivered) << "the device waited behind its neighbour";
    EXPECT_EQ(delivered->source().port, device.port());

    bool busy = false;
    // Up to 100 batches of 64, 6400 requests in all, sent until the first 503, so the test needs
    // no exact figure for how many may wait.
    for (int batch = 0; batch < 100 && !busy; ++batch) {
        for (int i = 0; i < 64; ++i)
            registerFrom(neighbour, "");
        busy = neighbour.receiveStarting("SIP/2.0 503", 50ms).has_value();
    }
    EXPECT_TRUE(busy) << "a backlog is answered, not left silent";
    // The order matters. The callback is removed first so that later deliveries do not wait; the
    // release then lets held ones finish; only then can detachHandler return, as it waits for
    // calls under way. Detaching before the release would hang, and the callback's references must
    // not outlive this test.
    recorder.answerRegisters(nullptr);
    release.set_value();
    stack->detachHandler(HandlerKind::registration);  // what still waits is answered by the stack, not the recorder
}

// A registered device behind an address from which a neighbour storms on five ports, faster than the handler
// answers (here it answers the storm never): each port holds its own share of what waits, and once all is held
// room is made from the port holding most, so the device's registration goes through at once and the storm is
// answered 503.
TEST_F(SipStackTest, AStormFromADevicesOwnAddressLeavesTheDeviceItsShare) {
    stack->stop();
    config.transactionsPerAddress = 4;
    config.transactionsInAll = 32;  // a registered address, or one answering its challenges, may hold 8
    stack->configure(config);
    ASSERT_TRUE(stack->start());
    port = stack->localPort();
    const std::string uri = "sip:34020000002000000001@127.0.0.1";
    const std::string user = "34020000001320000001";
    // Acts as a registrar: 401 with a fresh nonce when there are no credentials, 200 when the
    // digest is right, and nothing otherwise. A REGISTER left without an answer keeps its place,
    // which is how the storm fills the limits.
    recorder.answerRegisters([&](const CSipRequestPdu& asked) {
        if (!asked.hasHeader("Authorization")) {
            auto response = stack->buildResponse(asked.getTid(), 401);
            ASSERT_TRUE(response);
            stack->genMd5DigestUnAuthRsp(*response, "27455969", false);
            stack->sendResponse(std::move(response));
        } else if (stack->checkDigest(asked, "27455969", "secret") == DigestCheck::accepted) {
            stack->sendResponse(stack->buildResponse(asked.getTid(), 200));
        }  // the storm's wrong digests wait for a handler that is behind
    });
    int branches = 0;
    auto send = [&](RawPeer& from, const std::string& authorization) {
        const std::string id = "s" + std::to_string(++branches);
        const std::string extra = authorization.empty() ? "" : "Authorization: " + authorization + "\r\n";
        from.send(request("REGISTER", from, id, id + "@dev", "Expires: 3600\r\n" + extra), port);
    };
    RawPeer device;
    // One whole registration: ask, be challenged, answer. It returns the status line or a word for
    // what was missing, so a failed comparison shows what came instead. Every call asks for a new
    // nonce, as a used one would be stale.
    auto registerDevice = [&] {
        send(device, "");
        auto challenged = device.receiveStarting("SIP/2.0 401");
        if (!challenged)
            return std::string("no challenge");
        auto parsed = Quelto::Webtrel::parseAuthChallenges(headerOf(*challenged, "WWW-Authenticate"));
        send(device, Quelto::Webtrel::digestCredentials(*Quelto::Webtrel::digestChallenge(parsed.at(0)), user, "secret",
                                                        "REGISTER", uri, 1));
        auto answer = device.receive(1000ms);
        return answer ? answer->substr(0, answer->find("\r\n")) : std::string("no answer");
    };
    ASSERT_EQ(registerDevice(), "SIP/2.0 200 OK");

    // The neighbour answers a challenge of its own, again and again, with a password it does not know.
    std::vector<std::unique_ptr<RawPeer>> storm;
    for (int i = 0; i < 5; ++i)
        storm.push_back(std::make_unique<RawPeer>());
    send(*storm[0], "");
    auto challenged = storm[0]->receiveStarting("SIP/2.0 401");
    ASSERT_TRUE(challenged);
    // One nonce serves for all five ports, as it was given to their common address. The guessed
    // password makes checkDigest refuse it, so the callback leaves each of these requests
    // unanswered.
    const std::string wrong = Quelto::Webtrel::digestCredentials(
        *Quelto::Webtrel::digestChallenge(
            Quelto::Webtrel::parseAuthChallenges(headerOf(*challenged, "WWW-Authenticate")).at(0)),
        user, "guessed", "REGISTER", uri, 1);
    for (int round = 0; round < 12; ++round)
        for (auto& peer : storm)
            send(*peer, wrong);
    for (auto& peer : storm)
        ASSERT_TRUE(peer->receiveStarting("SIP/2.0 503")) << "the storm's port has more waiting than its share";

    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto begin = std::chrono::steady_clock::now();
        // Each time, both the first REGISTER and the one with credentials have to find room among
        // the storm's, and the whole exchange must end within a second.
        EXPECT_EQ(registerDevice(), "SIP/2.0 200 OK");
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 1s);
    }
    // A stranger takes nothing from the peers of a registered address, storming or not.
    RawPeer stranger("127.0.0.2");
    stranger.send(request("MESSAGE", stranger, "m1", "m1@dev"), port);
    EXPECT_TRUE(stranger.receiveStarting("SIP/2.0 503"));
    // The callback refers to locals of this test, which go before TearDown detaches the recorder.
    recorder.answerRegisters(nullptr);
}

TEST_F(SipStackTest, ARequestThatNoHandlerAnswersIsGivenUp) {
    RawPeer device;
    device.send(request("MESSAGE", device, "slow", "slow@dev"), port);
    auto delivered = recorder.nextRequest();
    ASSERT_TRUE(delivered);
    // Moves the clock 33 s on, past the time the stack keeps an unanswered request. The
    // transaction's end shows in buildResponse returning null, which is polled since it need not
    // come at once.
    Quelto::Bascor::Testing::advanceClock(33000);
    EXPECT_TRUE(xltest::waitFor([&] { return !stack->buildResponse(delivered->getTid(), 200); }));
}

// Requests, and answers that no call waits for, from an address that nothing can be sent back to: each of their
// answers fails to go out, on the transactions' path and on the stack's own, and says so a bounded number of
// times wherever lines go.
TEST_F(SipStackTest, WhatCannotBeSentBackToAStrangerWritesABoundedNumberOfLines) {
    XL_REQUIRE_OWN_NETWORK();
    stack->detachHandler(HandlerKind::registration);
    stack->detachHandler(HandlerKind::outcall);
    RawPeer stranger("10.9.9.9", true);
    ASSERT_TRUE(stranger.usable());
    RawPeer device;
    const std::string stray =
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKstray\r\nFrom: <sip:a@127.0.0.1>;tag=1\r\n"
        "To: <sip:b@127.0.0.1>;tag=2\r\nCall-ID: stray\r\nCSeq: 1 INVITE\r\nContact: <sip:b@10.9.9.9:5060>\r\n"
        "Content-Length: 0\r\n\r\n";

    // Static because the hook is given as a lambda without captures. It is set to 0 again for a
    // repeated run in the same process.
    static std::atomic<size_t> lines{0};
    lines = 0;
    Quelto::Bascor::setLogHook([](const char*, int, const char*, int, const char* message) {
        for (const char* at = message; (at = std::strchr(at, '\n')) != nullptr; ++at)
            ++lines;
    });
    // The lambda's scope bounds the captured streams, so the checks below print outside it. It
    // returns a value, which is why a failure inside uses ADD_FAILURE and break: ASSERT macros
    // need a void function.
    const size_t outLines = [&] {
        xltest::CapturedOutput out(STDOUT_FILENO);
        xltest::CapturedOutput err(STDERR_FILENO);
        // Each batch is read once the device's request after it is answered.
        for (int sent = 0; sent < 10000;) {
            // Both counters move, so 100 batches of 100 make 10000 datagrams: even ones are
            // MESSAGEs, odd ones the stray answer.
            for (int i = 0; i < 100; ++i, ++sent)
                stranger.send(sent % 2 == 0 ? request("MESSAGE", stranger, "u" + std::to_string(sent), "u@x") : stray,
                              port);
            // A peer that can be answered marks the end of a batch; without this pause the
            // datagrams could overflow the socket's buffer and be dropped unread.
            device.send(request("OPTIONS", device, "d" + std::to_string(sent), "d@dev"), port);
            if (!device.receiveStarting("SIP/2.0 200")) {
                ADD_FAILURE() << "the device's request after " << sent << " is not answered";
                break;
            }
        }
        return xltest::countLines(out.text()) + xltest::countLines(err.text());
    }();
    Quelto::Bascor::setLogHook(nullptr);
    EXPECT_GT(lines.load(), 0u) << "the first of them are told";
    EXPECT_LT(lines.load(), 100u);
    EXPECT_LT(outLines, 100u);
}

TEST_F(SipStackTest, StopsAndStartsAgainAndABusyPortFailsTheStart) {
    stack->stop();
    stack->stop();
    EXPECT_FALSE(stack->isRunning());
    // Asks for the port just given up, so the stop must have released it. The second start, on a
    // running stack, has to release and bind it once more.
    config.serverPort = port;
    stack->configure(config);
    ASSERT_TRUE(stack->start());
    ASSERT_TRUE(stack->start());  // binds again
    EXPECT_EQ(stack->localPort(), port);
    auto other = ISipvane::create();
    other->configure(config);
    EXPECT_FALSE(other->start());
    EXPECT_FALSE(other->isRunning());
    other->stop();
}

// Digest: the nonce is ours, for that address, fresh and unused.
TEST_F(SipStackTest, TheDigestCheckWantsOurFreshUnusedNonceFromTheChallengedAddress) {
    RawPeer device;
    int branches = 0;
    // A new branch for each request keeps it from being taken for a repetition, though the Call-ID
    // stays the same.
    auto registerWith = [&](RawPeer& from, const std::string& authorization) {
        const std::string extra = authorization.empty() ? "" : "Authorization: " + authorization + "\r\n";
        from.send(request("REGISTER", from, "r" + std::to_string(++branches), "reg@dev", "Expires: 3600\r\n" + extra),
                  port);
        auto delivered = recorder.nextRequest();
        EXPECT_TRUE(delivered);
        return delivered ? *delivered : CSipRequestPdu("", "");
    };
    // A 401 with a fresh nonce for `from`.
    auto challenge = [&](RawPeer& from, bool stale) {
        std::string www;
        // The 401 must be made inside the delivery, as a REGISTER without credentials holds
        // nothing afterwards. www is filled once registerWith returns, because the recorder queues
        // the request behind the callback.
        recorder.answerRegisters([&](const CSipRequestPdu& asked) {
            auto response = stack->buildResponse(asked.getTid(), 401);
            EXPECT_TRUE(response);
            EXPECT_EQ(stack->genMd5DigestUnAuthRsp(*response, "27455969", stale), 0);
            www = response->header("WWW-Authenticate");
            EXPECT_TRUE(stack->sendResponse(std::move(response)));
        });
        CSipRequestPdu asked = registerWith(from, "");
        recorder.answerRegisters(nullptr);
        EXPECT_TRUE(from.receiveStarting("SIP/2.0 401"));
        EXPECT_FALSE(stack->buildResponse(asked.getTid(), 401)) << "a REGISTER without credentials holds nothing";
        auto parsed = Quelto::Webtrel::parseAuthChallenges(www);
        EXPECT_EQ(parsed.size(), 1u);
        EXPECT_EQ(www.find("stale=true") != std::string::npos, stale);
        return *Quelto::Webtrel::digestChallenge(parsed.at(0));
    };
    const std::string uri = "sip:34020000002000000001@127.0.0.1";
    const std::string user = "34020000001320000001";

    Quelto::Webtrel::DigestChallenge digest = challenge(device, false);
    EXPECT_EQ(digest.realm, "27455969");
    const std::string credentials = Quelto::Webtrel::digestCredentials(digest, user, "secret", "REGISTER", uri, 1);
    CSipRequestPdu good = registerWith(device, credentials);
    // The wrong password and the wrong realm come first: a refusal must not use up the nonce, or
    // the accepted check below would turn stale.
    EXPECT_EQ(stack->checkDigest(good, "27455969", "other"), DigestCheck::refused);
    EXPECT_EQ(stack->checkDigest(good, "other", "secret"), DigestCheck::refused);
    RawPeer elsewhere("127.0.0.2");
    // The same credentials word for word, but from 127.0.0.2. The outcome is stale rather than
    // refused: the digest is right and only the nonce is not good here.
    CSipRequestPdu replayed = registerWith(elsewhere, credentials);
    EXPECT_EQ(stack->checkDigest(replayed, "27455969", "secret"), DigestCheck::stale)
        << "the nonce was given to another address";
    EXPECT_EQ(stack->checkDigest(good, "27455969", "secret"), DigestCheck::accepted);
    EXPECT_EQ(stack->checkDigest(good, "27455969", "secret"), DigestCheck::stale) << "a nonce serves once";

    // With qop, a nonce serves again for a higher nonce count (RFC 7616, 3.4.5).
    digest = challenge(device, true);
    // Set by hand so that digestCredentials answers with qop and a nonce count. The first count
    // may be 2; after that, 2 and 1 are no higher and are stale, while 3 is accepted.
    digest.qopOptions = {"auth"};
    for (const auto& [count, outcome] : std::vector<std::pair<uint32_t, DigestCheck>>{{2, DigestCheck::accepted},
                                                                                      {2, DigestCheck::stale},
                                                                                      {1, DigestCheck::stale},
                                                                                      {3, DigestCheck::accepted}}) {
        SCOPED_TRACE(count);
        CSipRequestPdu counted =
            registerWith(device, Quelto::Webtrel::digestCredentials(digest, user, "secret", "REGISTER", uri, count));
        EXPECT_EQ(stack->checkDigest(counted, "27455969", "secret"), outcome);
    }

    digest = challenge(device, false);
    CSipRequestPdu late =
        registerWith(device, Quelto::Webtrel::digestCredentials(digest, user, "secret", "REGISTER", uri, 1));
    // The request was delivered with a right digest before the clock moved, so the nonce's age
    // counts when it is checked, not when the request came in.
    Quelto::Bascor::Testing::advanceClock(61000);
    EXPECT_EQ(stack->checkDigest(late, "27455969", "secret"), DigestCheck::stale) << "the nonce is too old";
}

// A nonce is checked by signing it again: it is good for the address it was given to, within its life, for
// one request (or growing nonce counts), and under the secret it was made with.
TEST(DigestNonces, AreSignedForTheirAddressAndWrittenDownOnlyWhenUsed) {
    // The life is in milliseconds, while the times passed in are microseconds. A nonce issued at
    // 1000 is good up to 1000 + 60000 * 1000 = 60001000, and 60001001 is too late.
    CDigestNonces nonces(std::chrono::milliseconds(60000));
    const std::string a = nonces.issue("10.0.0.1", 1000);
    const std::string counted = nonces.issue("10.0.0.1", 1000);
    EXPECT_NE(a, counted) << "two nonces of one moment differ";
    for (int i = 0; i < 20000; ++i)
        (void)nonces.issue("10.0.0." + std::to_string(i % 250 + 2), 2000);
    EXPECT_EQ(nonces.used(), 0u) << "challenges keep nothing";

    std::string forged = a;
    forged[3] = forged[3] == '0' ? '1' : '0';  // another time under the same signature
    // The order matters, since each accepted use changes what the later cases find. The refused
    // uses of a come first and must not use it up. Time may step back between cases, as it does
    // for the counted ones, because the caller passes it in.
    struct Case {
        const char* what;
        std::string nonce;
        const char* address;
        uint64_t nowUs;
        std::optional<uint32_t> count;
        bool accepted;
    } cases[] = {
        {"from another address", a, "10.0.0.2", 2000, std::nullopt, false},
        {"with its time changed", forged, "10.0.0.1", 2000, std::nullopt, false},
        {"not ours at all", "abc", "10.0.0.1", 2000, std::nullopt, false},
        {"past its life", a, "10.0.0.1", 60001001, std::nullopt, false},
        {"at the end of its life", a, "10.0.0.1", 60001000, std::nullopt, true},
        {"a second time", a, "10.0.0.1", 60001000, std::nullopt, false},
        {"a second time with a count", a, "10.0.0.1", 60001000, 2, false},
        {"counted", counted, "10.0.0.1", 2000, 1, true},
        {"the same count again", counted, "10.0.0.1", 2000, 1, false},
        {"a higher count", counted, "10.0.0.1", 2000, 3, true},
        {"a lower count", counted, "10.0.0.1", 2000, 2, false},
        {"counted, then without", counted, "10.0.0.1", 2000, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(nonces.use(c.nonce, c.address, c.nowUs, c.count), c.accepted);
    }
    EXPECT_EQ(nonces.used(), 2u);
    EXPECT_FALSE(nonces.fresh(counted, "10.0.0.1", 2000)) << "used";

    const std::string b = nonces.issue("10.0.0.1", 70000000);
    EXPECT_TRUE(nonces.fresh(b, "10.0.0.1", 70000000));
    EXPECT_FALSE(nonces.fresh(b, "10.0.0.9", 70000000));
    EXPECT_TRUE(nonces.use(b, "10.0.0.1", 70000000, std::nullopt));
    // At 70000000 the lives of a and counted, both ended at 60001000, are over, so b is the one
    // entry left.
    EXPECT_EQ(nonces.used(), 1u) << "the used ones are forgotten once their life ends";
    const std::string old = nonces.issue("10.0.0.1", 70000000);
    nonces.renew();
    EXPECT_FALSE(nonces.fresh(old, "10.0.0.1", 70000000)) << "a new secret: nonces made under the old one are not ours";
    EXPECT_TRUE(nonces.fresh(nonces.issue("10.0.0.1", 70000000), "10.0.0.1", 70000000));
}

TEST(DigestResponse, AcceptsOnlyAnExactMd5Response) {
    Quelto::Webtrel::DigestChallenge challenge;
    challenge.realm = "27455969";
    challenge.nonce = "abc";
    // Made without qop, then with it, as the two hash different input and verification must take
    // both forms.
    const std::string plain = Quelto::Webtrel::digestCredentials(challenge, "dev", "pw", "REGISTER", "sip:s@h", 1);
    challenge.qopOptions = {"auth"};
    const std::string withQop = Quelto::Webtrel::digestCredentials(challenge, "dev", "pw", "REGISTER", "sip:s@h", 1);
    // The last three fail although the password is right: another scheme, a right MD5 response
    // labelled SHA-256, and a header with no response at all.
    struct Case {
        std::string authorization;
        std::string password;
        bool accepted;
    } cases[] = {
        {plain, "pw", true},
        {withQop, "pw", true},
        {plain, "wrong", false},
        {"Basic ZGV2OnB3", "pw", false},
        {plain + ", algorithm=SHA-256", "pw", false},
        {"Digest username=\"dev\", realm=\"27455969\", nonce=\"abc\", uri=\"sip:s@h\"", "pw", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.authorization);
        // This step judges the digest alone: the nonce abc was written by hand and still passes.
        // The proof hands it back so that the nonce can be checked separately.
        auto proof = verifyDigestResponse(c.authorization, "REGISTER", "27455969", c.password);
        EXPECT_EQ(proof.has_value(), c.accepted);
        if (proof) {
            EXPECT_EQ(proof->nonce, "abc");
        }
    }
}

TEST(SipUri, ReadsTheUserPartOfTheUri) {
    // The colon in the quoted display name must not be read as the scheme's, the port is cut from
    // the host, a URI without a user part gives its host as the user, and text without a URI gives
    // empty strings.
    struct Case {
        const char* value;
        const char* user;
        const char* host;
        const char* tag;
    } cases[] = {
        {"<sip:34020000001320000001@3402000000>;tag=12", "34020000001320000001", "3402000000", "12"},
        {"\"Gate: north\" <sip:3402@10.0.0.5:5060>;tag=x", "3402", "10.0.0.5", "x"},
        {"sip:3402@10.0.0.5;tag=y", "3402", "10.0.0.5", "y"},
        {"<sip:10.0.0.5:5060>", "10.0.0.5", "10.0.0.5", ""},
        {"no uri", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(sipUriUser(c.value), c.user);
        EXPECT_EQ(sipUriHost(c.value), c.host);
        EXPECT_EQ(sipHeaderParameter(c.value, "tag"), c.tag);
    }
}

}  // namespace
