#include "base/EventServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "PushTestClient.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

using namespace std::string_literals;
using Quelto::Bascor::Testing::advanceClock;
using RPC::CEventDispatcher;
using RPC::CEventServer;
using RPC::EventServerRoute;
using xltest::PushClient;

namespace {

constexpr uint16_t kPort = 8686;
const std::string kEmpty200 =
    "HTTP/1.1 200 OK\r\nServer: Quelto-EventServer\r\nCONTENT-LENGTH: 0\r\nConnection: close\r\n\r\n";

struct Push {
    std::string listener;
    std::string uri;
    std::string body;
    std::string peer;
    bool madeUp = false;
};

// What the listeners were handed, in order.
struct Pushes {
    std::mutex mutex;
    std::vector<Push> seen;

    void add(const char* listener, RPC::CHttpParser* request, Quelto::Tramnet::CSockAddrIPv4* peer) {
        std::lock_guard lock(mutex);
        const char* uri = request->getURI();
        const char* body = request->getContent();
        seen.push_back(Push{listener, uri != nullptr ? uri : "", body != nullptr ? body : "", peer->GetIpStr(),
                            request->headMadeUp()});
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return seen.size();
    }
    Push at(size_t i) {
        std::lock_guard lock(mutex);
        return seen.at(i);
    }
};

Pushes g_pushes;

void answering(RPC::CHttpParser* request, std::string& reply, unsigned int, Quelto::Tramnet::CSockAddrIPv4* peer) {
    g_pushes.add("answering", request, peer);
    reply = kEmpty200;
}

void second(RPC::CHttpParser* request, std::string& reply, unsigned int, Quelto::Tramnet::CSockAddrIPv4* peer) {
    g_pushes.add("second", request, peer);
    reply = "HTTP/1.1 204 No Content\r\n\r\n";
}

void silent(RPC::CHttpParser* request, std::string&, unsigned int, Quelto::Tramnet::CSockAddrIPv4* peer) {
    g_pushes.add("silent", request, peer);
}

// The server of this process (each test runs in one of its own), serving the usual routes.
CEventServer& startServer() {
    CEventServer* server = CEventServer::instance();
    CEventDispatcher* routes = server->getDispatcher();
    routes->addListener(EventServerRoute("/cgi-bin", answering, "Panasonic"));
    routes->addListener(EventServerRoute("/onvif_notify_server", answering, "Onvif"));
    routes->addListener(EventServerRoute("/jvc-cgi-bin", answering, "JVC"));
    routes->addListener(EventServerRoute("/?DYNA_MT_SIG_", silent));
    EXPECT_EQ(server->serve(kPort, 1), 0);
    return *server;
}

// One push on a connection of its own; what came back, once the server has closed.
std::string push(std::string_view bytes, size_t piece = 0) {
    PushClient camera(kPort);
    EXPECT_TRUE(camera.connected());
    if (piece == 0)
        camera.send(bytes);
    else
        camera.sendInPieces(bytes, piece);
    std::string reply = camera.readUntilClose();
    EXPECT_TRUE(camera.closed());
    return reply;
}

std::string soapNotify(size_t padding = 0) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/"
           "soap-envelope\"><env:Body><wsnt:Notify a=\"x>y\"><!-- <b> HTTP/1.1 -->" +
           std::string(padding, ' ') + "<Message/></wsnt:Notify></env:Body></env:Envelope>";
}

}  // namespace

// A bare document is whole once its root element has closed, whatever looks like markup inside it, and it is
// found so at that byte whether it comes at once or a byte at a time.
TEST(CHttpParser, FindsTheEndOfABareDocumentAtItsLastByte) {
    const std::string cases[] = {
        "<?xml version=\"1.0\"?><a>x</a>",
        "<?xml version=\"1.0\"?>\r\n<!DOCTYPE a><a/>",
        "<?xml version=\"1.0\"?><a><!-- </a> --></a>",
        "<?xml version=\"1.0\"?><a><!----></a>",
        "<?xml version=\"1.0\"?><a><!-- x ---></a>",
        "<?xml version=\"1.0\"?><a><![CDATA[</a>]]]></a>",
        "<?xml version=\"1.0\"?><a><?pi </a> ?></a>",
        "<?xml version=\"1.0\"?><a x=\"1>2\" y='/'><b/></a>",
        "<?xml version=\"1.0\"?><!-x><a><b></b></a>",
        "<?xml version=\"1.0\"?><env:Envelope><env:Body><wsnt:Notify/></env:Body></env:Envelope>",
    };
    for (const std::string& document : cases) {
        SCOPED_TRACE(document);
        EXPECT_TRUE(RPC::xmlDocumentComplete(document));
        EXPECT_FALSE(RPC::xmlDocumentComplete(document.substr(0, document.size() - 1)));
        RPC::XmlCompletion trickled;
        for (size_t i = 0; i + 1 < document.size(); ++i)
            ASSERT_FALSE(trickled.feed(document.substr(i, 1))) << "at byte " << i;
        EXPECT_TRUE(trickled.feed(document.substr(document.size() - 1)));
    }
}

// Each byte of a trickled document used to look at the whole document again: 32 KiB a byte at a time took the
// reactor thread half a second. Eight times the length must cost about eight times the processor time, not
// sixty-four; the two are compared with each other, in this thread's own time, not with a bound that a loaded
// machine or a sanitizer would miss.
TEST(CHttpParser, ReadsATrickledDocumentInTimeThatGrowsWithItsLength) {
    const auto threadSeconds = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    };
    const auto trickle = [&](size_t length) {
        std::string document = "<?xml version=\"1.0\"?>";
        while (document.size() < length)
            document += "<a x=\"1\">";
        double fastest = 1e9;
        for (int round = 0; round < 3; ++round) {  // the fastest round is the one the caches disturbed least
            RPC::CHttpParser request(RPC::CHttpParser::kEventServer);
            const double start = threadSeconds();
            for (const char c : document)
                EXPECT_EQ(request.take(std::string_view(&c, 1)), Quelto::Webtrel::HttpParseStatus::needMore);
            fastest = std::min(fastest, threadSeconds() - start);
        }
        return fastest;
    };
    const double shorter = trickle(4000);
    const double longer = trickle(32000);
    EXPECT_LT(longer, 24 * shorter) << "4000 bytes took " << shorter << " s, 32000 took " << longer << " s";
}

TEST(CEventDispatcher, RoutesByThePathWithoutItsLastStep) {
    const struct {
        const char* uri;
        const char* key;
    } cases[] = {
        {"/onvif_notify_server", "/onvif_notify_server"},
        {"/cgi-bin/alarm.cgi?code=1", "/cgi-bin"},
        {"/cgi-bin/a/b.cgi", "/cgi-bin/a"},
        {"/?DYNA_MT_SIG_192.0.2.64", "/?DYNA_MT_SIG_"},
        {"/x/?DYNA_MT_SIG_192.0.2.64/y", "/?DYNA_MT_SIG_"},
        {"/jvc-cgi-bin-io-make1/Alarm", "/jvc-cgi-bin"},
        {"/jvc-cgi-bin/Alarm", "/jvc-cgi-bin"},
        {"*", "*"},
        {"/", "/"},
        {nullptr, "*"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CEventDispatcher::pathKey(c.uri), c.key) << (c.uri != nullptr ? c.uri : "(null)");

    const std::string longest = "/cgi-bin/" + std::string(127 - 9, 'a');
    EXPECT_EQ(CEventDispatcher::pathKey(longest.c_str()), "/cgi-bin");
    EXPECT_EQ(CEventDispatcher::pathKey((longest + "a").c_str()), "*");
}

TEST(CEventServer, HandsAPushToTheRoutesOfItsPathKeyAndSendsTheirReplies) {
    XL_REQUIRE_OWN_NETWORK();
    CEventServer& server = startServer();
    EXPECT_EQ(server.serve(kPort, 1), -1) << "the second serve finds it running";

    // The same route twice is kept once; another handler for the same path is called after it, and both
    // replies go out.
    server.getDispatcher()->addListener(EventServerRoute("/cgi-bin", answering, "again"));
    server.getDispatcher()->addListener(EventServerRoute("/cgi-bin", second));

    const std::string reply = push("GET /cgi-bin/alarm.cgi?code=7 HTTP/1.1\r\nHost: 127.0.0.1:8686\r\n\r\n");
    ASSERT_EQ(g_pushes.count(), 2u);
    const std::string replyOf[] = {kEmpty200, "HTTP/1.1 204 No Content\r\n\r\n"};
    const bool answeringFirst = g_pushes.at(0).listener == "answering";
    EXPECT_EQ(g_pushes.at(answeringFirst ? 1 : 0).listener, "second");
    EXPECT_EQ(reply, replyOf[answeringFirst ? 0 : 1] + replyOf[answeringFirst ? 1 : 0]);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(g_pushes.at(i).uri, "/cgi-bin/alarm.cgi?code=7");
        EXPECT_EQ(g_pushes.at(i).peer, "127.0.0.1");
        EXPECT_FALSE(g_pushes.at(i).madeUp);
    }

    // A push that no route takes is closed without a reply; one whose listener answers nothing as well.
    EXPECT_EQ(push("GET /other/x HTTP/1.1\r\n\r\n"), "");
    EXPECT_EQ(push("GET /?DYNA_MT_SIG_192.0.2.64 HTTP/1.1\r\n\r\n"), "");
    ASSERT_EQ(g_pushes.count(), 3u);
    EXPECT_EQ(g_pushes.at(2).listener, "silent");
}

TEST(CEventServer, ReadsARequestWrittenInManySmallPieces) {
    XL_REQUIRE_OWN_NETWORK();
    startServer();
    const std::string body = "<Alarm>" + std::string(60, 'x') + "</Alarm>";
    const std::string request =
        "POST /cgi-bin/event.cgi HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    EXPECT_EQ(push(request, 5), kEmpty200);
    ASSERT_EQ(g_pushes.count(), 1u);
    EXPECT_EQ(g_pushes.at(0).uri, "/cgi-bin/event.cgi");
    EXPECT_EQ(g_pushes.at(0).body, body);
}

TEST(CEventServer, GivesPushesWithoutAnHttpHeadAMadeUpOne) {
    XL_REQUIRE_OWN_NETWORK();
    startServer();

    // A bare notification is a POST to the ONVIF listener, read until its document has closed, though the
    // camera writes it in pieces and mentions a version of HTTP inside.
    EXPECT_EQ(push(soapNotify(), 17), kEmpty200);
    ASSERT_EQ(g_pushes.count(), 1u);
    EXPECT_EQ(g_pushes.at(0).uri, "/onvif_notify_server");
    EXPECT_EQ(g_pushes.at(0).body, soapNotify());
    EXPECT_TRUE(g_pushes.at(0).madeUp);

    // Bare text is the URI of a GET up to its first line end.
    EXPECT_EQ(push("jvc-cgi-bin-io-make1/Alarm\r\ntrailing words"), kEmpty200);
    ASSERT_EQ(g_pushes.count(), 2u);
    EXPECT_EQ(g_pushes.at(1).uri, "/jvc-cgi-bin-io-make1/Alarm");
    EXPECT_TRUE(g_pushes.at(1).madeUp);

    // So is text that the camera ends by closing, without a line end.
    {
        PushClient camera(kPort);
        camera.send("jvc-cgi-bin/Alarm");
        camera.shutdownWrite();
        EXPECT_EQ(camera.readUntilClose(), kEmpty200);
    }
    ASSERT_EQ(g_pushes.count(), 3u);
    EXPECT_EQ(g_pushes.at(2).uri, "/jvc-cgi-bin/Alarm");
}

TEST(CEventServer, RefusesAPushOfMoreThan32768BytesAndServesTheNext) {
    XL_REQUIRE_OWN_NETWORK();
    startServer();
    const std::string head = "POST /cgi-bin/event.cgi HTTP/1.1\r\nContent-Length: 32768\r\n\r\n";
    {
        PushClient camera(kPort);
        camera.send(head + std::string(32768, 'x'));  // the server may close before it has taken all
        EXPECT_EQ(camera.readUntilClose(), "");
        EXPECT_TRUE(camera.closed());
    }
    EXPECT_EQ(g_pushes.count(), 0u);

    // 32768 bytes in all still pass, here as a bare document.
    const std::string document = soapNotify(32768 - soapNotify().size());
    ASSERT_EQ(document.size(), 32768u);
    EXPECT_EQ(push(document), kEmpty200);
    ASSERT_EQ(g_pushes.count(), 1u);
    EXPECT_EQ(g_pushes.at(0).body.size(), 32768u);
}

TEST(CEventServer, ClosesAConnectionThatFallsSilentForTwoSeconds) {
    XL_REQUIRE_OWN_NETWORK();
    startServer();
    PushClient camera(kPort);
    camera.send("GET /cgi-bin/event.cgi HTTP/1.1\r\n");  // a head that never ends
    // The clock is moved until the server, which may not have taken the connection yet, gives up.
    EXPECT_TRUE(xltest::waitFor([&] {
        advanceClock(2000);
        return camera.closedNow();
    }));
    EXPECT_EQ(g_pushes.count(), 0u);
    EXPECT_EQ(push("GET /cgi-bin/event.cgi HTTP/1.1\r\n\r\n"), kEmpty200);
}

TEST(CEventServer, GivesAWholeRequestTwelveSecondsThoughTheCameraNeverFallsSilent) {
    XL_REQUIRE_OWN_NETWORK();
    startServer();
    PushClient camera(kPort);
    camera.send("POST /cgi-bin/event.cgi HTTP/1.1\r\nContent-Length: 1000\r\n\r\n");
    // A byte every tenth of a second keeps the connection from falling silent. The clock moves in small steps,
    // so that a server thread slowed by a loaded machine still sees a byte well within every silent spell.
    // Real time passes too, so the runtime's clock measures the spell.
    const uint64_t start = Quelto::Bascor::CTime::getCurrentMilliSecond();
    uint64_t elapsed = 0;
    while (!camera.closedNow() && elapsed < 20000) {
        camera.send("x");
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        advanceClock(100);
        elapsed = Quelto::Bascor::CTime::getCurrentMilliSecond() - start;
    }
    EXPECT_GE(elapsed, 12000u);
    EXPECT_LT(elapsed, 20000u);
    EXPECT_TRUE(camera.closedNow());
    EXPECT_EQ(g_pushes.count(), 0u);
}

TEST(CEventServer, StillHearsARequestThatTheCameraEndsByClosing) {
    XL_REQUIRE_OWN_NETWORK();
    startServer();
    PushClient camera(kPort);
    camera.send("POST /cgi-bin/event.cgi HTTP/1.1\r\nContent-Length: 100\r\n\r\nshort");
    camera.shutdownWrite();
    EXPECT_EQ(camera.readUntilClose(), kEmpty200);
    ASSERT_EQ(g_pushes.count(), 1u);
    EXPECT_EQ(g_pushes.at(0).uri, "/cgi-bin/event.cgi");
}

TEST(CEventServer, ListensAgainWhileAnEarlierListenersConnectionsLinger) {
    XL_REQUIRE_OWN_NETWORK();
    // An earlier run of the host accepted a push on the port and closed it first, which leaves the
    // connection in TIME_WAIT on the server's side. That run had asked for address reuse too (the system
    // lets a port be bound over a lingering connection only when both sockets did).
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(kPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 1), 0);
        PushClient camera(kPort);
        const int accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        ::close(accepted);
        camera.readUntilClose();
        ::close(listener);
    }
    {
        // The fixture shows the fault: without address reuse the port cannot be bound now.
        const int plain = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(kPort);
        EXPECT_NE(::bind(plain, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
        ::close(plain);
    }
    startServer();
    EXPECT_EQ(push("GET /cgi-bin/event.cgi HTTP/1.1\r\n\r\n"), kEmpty200);
}

TEST(CEventServer, StopsItsListeningAndItsListenersForGood) {
    XL_REQUIRE_OWN_NETWORK();
    CEventServer& server = startServer();
    EXPECT_EQ(push("GET /cgi-bin/a HTTP/1.1\r\n\r\n"), kEmpty200);
    // A push that is still coming in when the server stops, as at unload, whose listeners' owners go next.
    const size_t descriptors = xltest::openDescriptors();
    PushClient late(kPort);
    late.send("GET /cgi-bin/late HTTP/1.1\r\n");
    ASSERT_TRUE(xltest::waitFor([&] { return xltest::openDescriptors() >= descriptors + 2; }));
    server.shutdown();
    late.shutdownWrite();
    EXPECT_EQ(late.readUntilClose(), "");
    EXPECT_TRUE(late.closed());
    EXPECT_EQ(g_pushes.count(), 1u);
    EXPECT_TRUE(xltest::waitFor([] { return !PushClient(kPort).connected(); }));
    EXPECT_EQ(server.serve(kPort, 1), -1);
}

TEST(CEventServer, AnswersACameraAtOnceWhilePeersTrickleTheirRequests) {
    XL_REQUIRE_OWN_NETWORK();
    startServer();
    // Peers that each send a byte a tenth of a second held the one connection the server read at a time, and
    // every camera's push waited behind them.
    xltest::TricklingPeers peers(kPort, 5);
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(push("GET /cgi-bin/alarm.cgi?code=" + std::to_string(i) + " HTTP/1.1\r\n\r\n"), kEmpty200);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << i;  // not behind a peer's 100 s
    }
    EXPECT_EQ(g_pushes.count(), 3u);
}

TEST(CEventServer, KeepsConnectionsBeyondItsLimitsWaitingUntilOthersFallBehind) {
    XL_REQUIRE_OWN_NETWORK();
    startServer();
    xltest::expectConnectionLimitsHold(kPort, CEventServer::kLimits,
                                       [] { EXPECT_EQ(push("GET /cgi-bin/alarm.cgi HTTP/1.1\r\n\r\n"), kEmpty200); });
}
