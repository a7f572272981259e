#include "base/HttpServer.h"
#include "base/IPCWebSvr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PushTestClient.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

using Quelto::Bascor::Testing::advanceClock;
using Quelto::IPCWebSvr::matchPattern;
using xltest::PushClient;

namespace {

constexpr uint16_t kPort = 8181;
const std::string kNotFound =
    "HTTP/1.1 404 Not Found\r\nCONNECTION: close\r\nCONTENT-LENGTH: 48\r\nCONTENT-TYPE: text/html\r\n\r\n"
    "<html><body><h1>404 Not Found</h1></body></html>";

struct Call {
    std::string handler;
    std::string method;
    std::string uri;
    std::string body;
    std::string peer;
};

std::mutex g_mutex;
std::vector<Call> g_calls;

std::vector<Call> calls() {
    std::lock_guard lock(g_mutex);
    return g_calls;
}

void record(const char* name, Quelto::Webtrel::CHttpParser* request, Quelto::Tramnet::CSockAddrIPv4* peer) {
    std::lock_guard lock(g_mutex);
    const char* body = request->GetContent();
    g_calls.push_back(
        Call{name, request->GetReqMethod(), request->GetURI(), body != nullptr ? body : "", peer->GetIpStr()});
}

// Answers with a reply that names what the user data says.
void onAlarm(Quelto::Webtrel::CHttpParser* request, std::string& response, void* userData,
             Quelto::Tramnet::CSockAddrIPv4* peer) {
    record("onAlarm", request, peer);
    const std::string body = *static_cast<const std::string*>(userData);
    response =
        "HTTP/1.1 200 OK\r\nCONNECTION: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Answers nothing, as the Watchnet handle does, which sends the 404 page.
void quiet(Quelto::Webtrel::CHttpParser* request, std::string&, void*, Quelto::Tramnet::CSockAddrIPv4* peer) {
    record("quiet", request, peer);
}

std::string exchange(std::string_view request, const char* ip = "127.0.0.1") {
    PushClient camera(kPort, ip);
    EXPECT_TRUE(camera.connected());
    camera.send(request);
    std::string reply = camera.readUntilClose();
    EXPECT_TRUE(camera.closed());
    return reply;
}

std::string okWith(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nCONNECTION: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

TEST(IPCWebSvr, MatchesPatternsWithStarsAgainstTheWholeUri) {
    const struct {
        const char* text;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"/cgi-bin/test.cgi?action=query", "/cgi-bin/test.cgi?action=query*", true},
        {"/cgi-bin/test.cgi?action=query&id=3&state=on", "/cgi-bin/test.cgi?action=query*", true},
        {"/cgi-bin/test.cgi?action=qUery", "/cgi-bin/test.cgi?action=query*", false},
        {"/cgi-bin/test.cgx?action=query", "/cgi-bin/test.cgi?action=query*", false},
        {"/cgi-bin/test.cgi?action=quer", "/cgi-bin/test.cgi?action=query*", false},
        {"/WatchnetAlarm.cgi", "/WatchnetAlarm.cgi*******************************", true},
        {"/WatchnetAlarm.cgi?ch=1", "/WatchnetAlarm.cgi*******************************", true},
        {"/a/x/b/y/b", "/a*b", true},
        {"/a/x/b/y", "/a*b", false},
        {"/a/b", "*", true},
        {"", "*", true},
        {"", "", true},
        {"/", "", false},
        {"/abc", "/abc", true},
        {"/abcd", "/abc", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchPattern(c.text, c.pattern), c.matches) << c.text << " against " << c.pattern;

    // Many stars against a long text that nearly matches answer quickly.
    EXPECT_FALSE(matchPattern(std::string(20000, 'a'), "*a*a*a*a*a*a*a*a*a*a*a*b"));
}

TEST(CHttpServer, AnswersByTheFirstMatchingPatternAndSendsTheNotFoundPageOtherwise) {
    XL_REQUIRE_OWN_NETWORK();
    static const std::string query = "query answered", watchnet = "unused", wide = "wide";
    CHttpServer* server = CHttpServer::instance("127.0.0.1");
    ASSERT_NE(server, nullptr);
    server->attachHandlerThunk("/cgi-bin/test.cgi?action=query*", onAlarm, const_cast<std::string*>(&query));
    server->attachHandlerThunk("/WatchnetAlarm.cgi*******************************", quiet,
                               const_cast<std::string*>(&watchnet));
    server->attachHandlerThunk("/cgi-bin/*", onAlarm, const_cast<std::string*>(&wide));

    EXPECT_EQ(exchange("GET /cgi-bin/test.cgi?action=query&state=1 HTTP/1.1\r\nHost: x\r\n\r\n"), okWith(query));
    EXPECT_EQ(exchange("post /cgi-bin/test.cgi?action=query HTTP/1.0\r\nContent-Length: 4\r\n\r\nbody"), okWith(query));
    EXPECT_EQ(exchange("GET /cgi-bin/test.cgi?action=QUERY HTTP/1.1\r\n\r\n"), okWith(wide));
    EXPECT_EQ(exchange("GET /WatchnetAlarm.cgi?alarm=1 HTTP/1.1\r\n\r\n"), kNotFound);
    EXPECT_EQ(exchange("GET /elsewhere HTTP/1.1\r\n\r\n"), kNotFound);

    const std::vector<Call> seen = calls();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].uri, "/cgi-bin/test.cgi?action=query&state=1");
    EXPECT_EQ(seen[0].peer, "127.0.0.1");
    EXPECT_EQ(seen[1].method, "post");
    EXPECT_EQ(seen[1].body, "body");
    EXPECT_EQ(seen[3].handler, "quiet");
}

TEST(CHttpServer, ServesOnlyGetAndPost) {
    XL_REQUIRE_OWN_NETWORK();
    static const std::string answer = "ok";
    CHttpServer::instance(nullptr)->attachHandlerThunk("*", onAlarm, const_cast<std::string*>(&answer));
    EXPECT_EQ(exchange("PUT /cgi-bin/x HTTP/1.1\r\nContent-Length: 0\r\n\r\n"), "");
    EXPECT_EQ(exchange("DELETE /cgi-bin/x HTTP/1.1\r\n\r\n"), "");
    EXPECT_EQ(exchange("not a request at all\r\n\r\n"), "");
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(exchange("GET /cgi-bin/x HTTP/1.1\r\n\r\n"), okWith(answer));
}

TEST(CHttpServer, HandlesABareDocumentAsANotificationWithoutAnswering) {
    XL_REQUIRE_OWN_NETWORK();
    static const std::string answer = "ok";
    CHttpServer::instance(nullptr)->attachHandlerThunk("/onvif_notify_server", onAlarm,
                                                       const_cast<std::string*>(&answer));
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Envelope><Body>" + std::string(40000, 'n') + "</Body></Envelope>";
    PushClient camera(kPort);
    camera.sendInPieces(document, 16384);
    EXPECT_EQ(camera.readUntilClose(), "");
    EXPECT_TRUE(camera.closed());
    const std::vector<Call> seen = calls();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].uri, "/onvif_notify_server");
    EXPECT_EQ(seen[0].body, document);
}

TEST(CHttpServer, SendsALargeReplyWhole) {
    XL_REQUIRE_OWN_NETWORK();
    static const std::string picture(8 * 1024 * 1024, 'j');
    CHttpServer::instance(nullptr)->attachHandlerThunk("/snapshot*", onAlarm, const_cast<std::string*>(&picture));
    EXPECT_EQ(exchange("GET /snapshot.jpg HTTP/1.1\r\n\r\n"), okWith(picture));

    // Also to a camera that ends its side of the connection behind its request.
    PushClient camera(kPort);
    camera.send("GET /snapshot.jpg HTTP/1.1\r\n\r\n");
    camera.shutdownWrite();
    EXPECT_EQ(camera.readUntilClose(), okWith(picture));
}

TEST(CHttpServer, ClosesAConnectionSilentForThirtySeconds) {
    XL_REQUIRE_OWN_NETWORK();
    CHttpServer::instance(nullptr);
    PushClient camera(kPort);
    ASSERT_TRUE(camera.connected());
    camera.send("GET /cgi-bin/x HTTP/1.1\r\n");
    advanceClock(29000);
    EXPECT_FALSE(xltest::waitFor([&] { return camera.closedNow(); }, std::chrono::milliseconds(300)));
    EXPECT_TRUE(xltest::waitFor([&] {
        advanceClock(30000);
        return camera.closedNow();
    }));
}

TEST(CHttpServer, KeepsOneListenerOnEveryAddressWhateverAddressItIsGiven) {
    XL_REQUIRE_OWN_NETWORK();
    static const std::string answer = "ok";
    CHttpServer* first = CHttpServer::instance("127.0.0.1");
    EXPECT_EQ(CHttpServer::instance("127.0.0.1"), first);
    EXPECT_EQ(CHttpServer::instance("127.0.0.2"), first);
    EXPECT_EQ(CHttpServer::instance(nullptr), first);
    first->attachHandlerThunk("/alarm*", onAlarm, const_cast<std::string*>(&answer));
    EXPECT_EQ(exchange("GET /alarm HTTP/1.1\r\n\r\n", "127.0.0.1"), okWith(answer));
    EXPECT_EQ(exchange("GET /alarm HTTP/1.1\r\n\r\n", "127.0.0.2"), okWith(answer));
}

TEST(CHttpServer, AnswersACameraAtOnceWhilePeersTrickleOrHoldConnections) {
    XL_REQUIRE_OWN_NETWORK();
    static const std::string answer = "ok";
    CHttpServer::instance(nullptr)->attachHandlerThunk("/cgi-bin/alarm*", onAlarm, const_cast<std::string*>(&answer));
    xltest::TricklingPeers peers(kPort, 5);
    xltest::expectConnectionLimitsHold(kPort, Quelto::IPCWebSvr::CIPCWebSvr::kLimits, [] {
        EXPECT_EQ(exchange("GET /cgi-bin/alarm HTTP/1.1\r\n\r\n"), okWith(answer));
    });
    EXPECT_EQ(calls().size(), 1u);
}

TEST(CHttpServer, GivesAWholeRequestThirtySecondsThoughThePeerNeverFallsSilent) {
    XL_REQUIRE_OWN_NETWORK();
    CHttpServer::instance(nullptr);
    PushClient peer(kPort);
    ASSERT_TRUE(peer.connected());
    peer.send("GET /cgi-bin/x HTTP/1.1\r\n");
    // A byte every simulated second used to restart the peer's thirty seconds each time.
    int seconds = 0;
    while (!peer.closedNow() && seconds < 60) {
        peer.send("X");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        advanceClock(1000);
        ++seconds;
    }
    EXPECT_TRUE(xltest::waitFor([&] { return peer.closedNow(); }, std::chrono::milliseconds(500)));
    EXPECT_GE(seconds, 29);
    EXPECT_LE(seconds, 32);
}

TEST(CHttpServer, RefusesARequestOfMoreThan64KiBAndHoldsNoMore) {
    XL_REQUIRE_OWN_NETWORK();
    static const std::string answer = "ok";
    CHttpServer::instance(nullptr)->attachHandlerThunk("/cgi-bin/alarm*", onAlarm, const_cast<std::string*>(&answer));
    // Most of a large request, made once before the count starts: the test's own copies would count as the
    // server's, the more so under a sanitizer, whose allocator does not soon reuse what was freed.
    const std::string large =
        "POST /cgi-bin/alarm HTTP/1.1\r\nContent-Length: 900000\r\n\r\n" + std::string(900000 - 10, 'b');

    // Peers from addresses of their own each send most of a large request and wait; what the server holds
    // for them all stays within the bound of one request each.
    std::vector<std::unique_ptr<PushClient>> peers;
    peers.reserve(24);
    const size_t before = xltest::residentBytes();
    for (int i = 0; i < 24; ++i) {
        const std::string from = "127.0.4." + std::to_string(i + 1);
        peers.push_back(std::make_unique<PushClient>(kPort, "127.0.0.1", from.c_str()));
        peers.back()->send(large);
    }
    EXPECT_TRUE(xltest::waitFor(
        [&] { return std::all_of(peers.begin(), peers.end(), [](auto& peer) { return peer->closedNow(); }); }));
    const size_t grown = xltest::residentBytes() - std::min(before, xltest::residentBytes());
    // Holding what they sent would take 21 MB; under a sanitizer what was freed stays resident a while longer.
    EXPECT_LT(grown, size_t{12} << 20) << "held for 24 peers: " << grown;
    EXPECT_TRUE(calls().empty());

    // A request of 64 KiB in all still passes.
    const auto headOf = [](size_t length) {
        return "POST /cgi-bin/alarm HTTP/1.1\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    };
    const size_t fits = 65536 - headOf(10000).size();
    EXPECT_EQ(exchange(headOf(fits) + std::string(fits, 'b')), okWith(answer));
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].body.size(), fits);
}
