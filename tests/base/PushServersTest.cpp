// The two push servers (the event server on 8686, the web server on 8181) beside a busy network: many pushes at
// once from one address, a camera's pushes beside a flood from strangers, and a host whose alarm callback is slow
// while streams play on the reactor.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "PushTestClient.h"
#include "RtspCamera.h"
#include "RtspHost.h"
#include "TestContent.h"
#include "base/EventServer.h"
#include "base/HttpServer.h"
#include "base/IPCWebSvr.h"
#include "base/Log.h"
#include "platform/net/Reactor.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using xltest::PushClient;
using xltest::waitFor;

namespace {

[[maybe_unused]] const bool kLogAside = (RPC::Testing::setLogBaseFolder(::testing::TempDir()), true);

const std::string kReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

// How long a flood may take to get going before a test begins beside it. Its threads open connections as fast
// as they can, and a sanitized build on a busy machine was seen to open only some 1,400 in 10 s. The wait ends
// once the flood is on, so the bound costs a fast machine nothing.
constexpr auto kFloodStart = 60s;

// What the listeners of both servers were handed, and a hold that keeps them inside their call until the test
// lets them go.
struct Listeners {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> pushes;  // by sender
    int inside = 0;
    bool holding = false;

    void heard(Quelto::Tramnet::CSockAddrIPv4* peer) {
        std::unique_lock lock(mutex);
        ++pushes[peer->GetIpStr()];
        ++inside;
        changed.notify_all();
        changed.wait_for(lock, 10s, [&] { return !holding; });
        --inside;
    }
    int count(const std::string& from) {
        std::lock_guard lock(mutex);
        return pushes[from];
    }
    int within() {
        std::lock_guard lock(mutex);
        return inside;
    }
    void hold(bool on) {
        std::lock_guard lock(mutex);
        holding = on;
        changed.notify_all();
    }
};

Listeners g_listeners;

void onEventServer(RPC::CHttpParser*, std::string& reply, unsigned int, Quelto::Tramnet::CSockAddrIPv4* peer) {
    g_listeners.heard(peer);
    reply = kReply;
}

void onWebServer(Quelto::Webtrel::CHttpParser*, std::string& response, void*, Quelto::Tramnet::CSockAddrIPv4* peer) {
    g_listeners.heard(peer);
    response = kReply;
}

struct Server {
    const char* name;
    uint16_t port;
};
const Server kServers[] = {{"event server", 8686}, {"web server", 8181}};

void startServers() {
    RPC::CEventServer* events = RPC::CEventServer::instance();
    events->getDispatcher()->addListener(RPC::EventServerRoute("/cgi-bin", onEventServer));
    ASSERT_EQ(events->serve(8686, 1), 0);
    CHttpServer* web = CHttpServer::instance(nullptr);
    ASSERT_TRUE(web->isListening());
    web->attachHandlerThunk("/cgi-bin/*", onWebServer, nullptr);
}

std::string alarmPush(int number, size_t padding = 0) {
    const std::string body =
        "<Alarm><Code>" + std::to_string(number) + "</Code>" + std::string(padding, ' ') + "</Alarm>";
    return "POST /cgi-bin/alarm.cgi HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Strangers on addresses of their own that each open some 200 connections a second, each with the start of a
// request that they never finish (`padding` bytes of its body more), and drop each one again after `hold` (at
// most `perAddress` open at once), until they are told to stop.
class PartialRequestFlood {
public:
    PartialRequestFlood(uint16_t port, int addresses, std::chrono::milliseconds hold = 100ms, size_t perAddress = 40,
                        size_t padding = 0)
        : m_hold(hold),
          m_perAddress(perAddress),
          m_partial("POST /cgi-bin/alarm.cgi HTTP/1.1\r\nContent-Length: " +
                    std::string(padding > 0 ? "100000" : "100") + "\r\n\r\n<Ala" + std::string(padding, 'a')) {
        for (int i = 0; i < addresses; ++i)
            m_threads.emplace_back([this, port, i] { run(port, "127.0.6." + std::to_string(i + 1)); });
    }
    ~PartialRequestFlood() {
        m_stop = true;
        for (auto& thread : m_threads)
            thread.join();
    }
    long opened() const { return m_opened.load(); }

private:
    void run(uint16_t port, const std::string& from) {
        struct Open {
            int fd;
            std::chrono::steady_clock::time_point since;
        };
        std::deque<Open> open;
        sockaddr_in local{}, server{};
        local.sin_family = server.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        server.sin_port = htons(port);
        while (!m_stop) {
            const auto now = std::chrono::steady_clock::now();
            while (!open.empty() && (open.size() >= m_perAddress || now - open.front().since > m_hold)) {
                ::close(open.front().fd);
                open.pop_front();
            }
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
            ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
            ::send(fd, m_partial.data(), m_partial.size(), MSG_NOSIGNAL);
            open.push_back({fd, now});
            ++m_opened;
            std::this_thread::sleep_for(5ms);
        }
        for (const Open& o : open)
            ::close(o.fd);
    }

    const std::chrono::milliseconds m_hold;
    const size_t m_perAddress;
    const std::string m_partial;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_opened{0};
    std::vector<std::thread> m_threads;
};

// Strangers that each hold `perAddress` connections from `addresses` addresses of their own (127.<octet>.x.y)
// and trickle a byte of an endless request into each every 300 ms, so that none falls silent; a connection that
// the server closes is opened again `reopenAfter` after its close, or without one at its next byte's turn, until
// they are told to stop.
class TricklingStrangers {
public:
    TricklingStrangers(uint16_t port, int octet, int addresses, int perAddress,
                       std::optional<std::chrono::milliseconds> reopenAfter = std::nullopt) {
        constexpr int kAddressesPerThread = 50;
        for (int first = 0; first < addresses; first += kAddressesPerThread) {
            m_threads.emplace_back([=, this] {
                std::vector<std::string> from;
                for (int a = first; a < std::min(addresses, first + kAddressesPerThread); ++a)
                    from.push_back("127." + std::to_string(octet) + "." + std::to_string(a / 250) + "." +
                                   std::to_string(a % 250 + 1));
                run(port, from, perAddress, reopenAfter);
            });
        }
    }
    ~TricklingStrangers() {
        m_stop = true;
        for (auto& thread : m_threads)
            thread.join();
    }
    int opened() const { return m_opened.load(); }
    int closed() const { return m_closed.load(); }  // by the server

private:
    void run(uint16_t port, const std::vector<std::string>& from, int perAddress,
             std::optional<std::chrono::milliseconds> reopenAfter) {
        using Clock = std::chrono::steady_clock;
        struct Stranger {
            std::unique_ptr<PushClient> client;
            Clock::time_point reopenAt;
        };
        const std::string head = "POST /cgi-bin/alarm.cgi HTTP/1.1\r\nContent-Length: 100000\r\n\r\n";
        std::vector<Stranger> strangers(from.size() * static_cast<size_t>(perAddress));
        // With a time to reopen after, closes are looked for every few milliseconds, so that each stranger comes
        // back when it says and not with the others at the next byte.
        const auto tick = reopenAfter ? std::chrono::milliseconds(10) : std::chrono::milliseconds(300);
        auto nextByte = Clock::now();
        while (!m_stop) {
            const auto now = Clock::now();
            const bool byteDue = now >= nextByte;
            for (size_t i = 0; i < strangers.size(); ++i) {
                Stranger& stranger = strangers[i];
                if (!byteDue && !reopenAfter)
                    break;
                if (stranger.client != nullptr && stranger.client->closedNow()) {
                    stranger.client.reset();
                    stranger.reopenAt = now + reopenAfter.value_or(std::chrono::milliseconds(0));
                    ++m_closed;
                }
                if (stranger.client == nullptr) {
                    if (now < stranger.reopenAt)
                        continue;
                    stranger.client = std::make_unique<PushClient>(port, "127.0.0.1", from[i / perAddress].c_str());
                    stranger.client->send(head);
                    ++m_opened;
                } else if (byteDue) {
                    stranger.client->send("x");
                }
            }
            if (byteDue)
                nextByte = Clock::now() + std::chrono::milliseconds(300);
            std::this_thread::sleep_for(
                std::min<Clock::duration>(tick, std::max<Clock::duration>(nextByte - Clock::now(), Clock::duration{})));
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_opened{0}, m_closed{0};
    std::vector<std::thread> m_threads;
};

}  // namespace

// An NVR, or cameras behind one NAT address, push together: each push in progress used to count as waiting,
// and every connection beyond the sixteenth of the address closed one of them.
TEST(PushServers, AnswerEveryOneOfManyPushesSentAtOnceFromOneAddress) {
    XL_REQUIRE_OWN_NETWORK();
    startServers();
    constexpr int kPushes = 32;
    for (const Server& server : kServers) {
        SCOPED_TRACE(server.name);
        const int before = g_listeners.count("127.0.0.9");
        const size_t descriptors = xltest::openDescriptors();
        std::vector<std::unique_ptr<PushClient>> cameras;
        for (int i = 0; i < kPushes; ++i) {
            cameras.push_back(std::make_unique<PushClient>(server.port, "127.0.0.1", "127.0.0.9"));
            ASSERT_TRUE(cameras.back()->connected());
        }
        // The server has taken every connection before the first push is written.
        EXPECT_TRUE(waitFor([&] { return xltest::openDescriptors() >= descriptors + 2 * kPushes; }));
        for (int i = 0; i < kPushes; ++i)
            cameras[i]->send(alarmPush(i));
        int answered = 0;
        for (auto& camera : cameras)
            answered += camera->readUntilClose(10s) == kReply ? 1 : 0;
        EXPECT_EQ(answered, kPushes);
        EXPECT_EQ(g_listeners.count("127.0.0.9") - before, kPushes);
    }
}

// What waits for room is bounded too: a peer that opens 400 connections from one address and never finishes a
// request gets 128 read and 256 kept waiting, and the rest closed, while a camera elsewhere is heard at once.
TEST(PushServers, KeepNoMoreWaitingThanTheirBoundAndStillHearACamera) {
    XL_REQUIRE_OWN_NETWORK();
    startServers();
    constexpr size_t kPeers = 400;
    constexpr size_t kKept = RPC::CEventServer::kLimits.connections + RPC::CEventServer::kLimits.waiting;
    static_assert(kKept ==
                  Quelto::IPCWebSvr::CIPCWebSvr::kLimits.connections + Quelto::IPCWebSvr::CIPCWebSvr::kLimits.waiting);
    for (const Server& server : kServers) {
        SCOPED_TRACE(server.name);
        const size_t before = xltest::openDescriptors();
        std::vector<std::unique_ptr<PushClient>> peers;
        for (size_t i = 0; i < kPeers; ++i) {
            peers.push_back(std::make_unique<PushClient>(server.port, "127.0.0.1", "127.0.7.1"));
            peers.back()->send("POST /cgi-bin/alarm.cgi HTTP/1.1\r\nContent-Length: 100\r\n\r\n");
        }
        const auto closed = [&] {
            return static_cast<size_t>(
                std::count_if(peers.begin(), peers.end(), [](auto& peer) { return peer->closedNow(); }));
        };
        EXPECT_TRUE(waitFor([&] { return closed() >= kPeers - kKept; })) << closed();
        EXPECT_LE(xltest::openDescriptors(), before + kPeers + kKept + 8);

        const int heard = g_listeners.count("127.0.0.40");
        PushClient camera(server.port, "127.0.0.1", "127.0.0.40");
        camera.send(alarmPush(1));
        EXPECT_EQ(camera.readUntilClose(2s), kReply);
        EXPECT_EQ(g_listeners.count("127.0.0.40"), heard + 1);
    }
}

// Strangers on ten addresses open some 2,000 connections a second, each with a request they never finish; a
// camera whose push takes a tenth of a second to arrive must still be heard every time.
TEST(PushServers, HearACamerasPushesBesideAFloodOfPartialRequests) {
    XL_REQUIRE_OWN_NETWORK();
    startServers();
    constexpr int kPushes = 20;
    for (const Server& server : kServers) {
        SCOPED_TRACE(server.name);
        const int before = g_listeners.count("127.0.0.20");
        PartialRequestFlood flood(server.port, 10);
        ASSERT_TRUE(waitFor([&] { return flood.opened() > 1000; }, kFloodStart));
        int answered = 0;
        for (int i = 0; i < kPushes; ++i) {
            PushClient camera(server.port, "127.0.0.1", "127.0.0.20");
            ASSERT_TRUE(camera.connected());
            camera.sendInPieces(alarmPush(i, 2000), 64);
            answered += camera.readUntilClose(10s) == kReply ? 1 : 0;
        }
        EXPECT_EQ(answered, kPushes);
        EXPECT_EQ(g_listeners.count("127.0.0.20") - before, kPushes);
    }
}

// A camera that sends each push in 10 pieces over 100 ms, beside strangers on 8 other addresses who open 2,000
// connections a second, each with half a long request that they hold for a second: the queue used to rank the
// camera, still arriving, behind strangers who had sent more at once, and closed it: 0 of 10 answered.
TEST(PushServers, HearAPushInTenPiecesBesideTwoThousandHalfRequestsASecond) {
    XL_REQUIRE_OWN_NETWORK();
    startServers();
    constexpr int kPushes = 10;
    for (const Server& server : kServers) {
        SCOPED_TRACE(server.name);
        const int before = g_listeners.count("127.0.0.21");
        PartialRequestFlood flood(server.port, 8, 1s, 300, 700);
        ASSERT_TRUE(waitFor([&] { return flood.opened() > 2000; }, kFloodStart));
        int answered = 0;
        for (int i = 0; i < kPushes; ++i) {
            PushClient camera(server.port, "127.0.0.1", "127.0.0.21");
            ASSERT_TRUE(camera.connected());
            const std::string push = alarmPush(i);
            const size_t piece = (push.size() + 9) / 10;
            for (size_t at = 0; at < push.size(); at += piece) {
                if (at > 0)
                    std::this_thread::sleep_for(11ms);
                camera.send(std::string_view(push).substr(at, piece));
            }
            answered += camera.readUntilClose(5s) == kReply ? 1 : 0;
        }
        EXPECT_EQ(answered, kPushes);
        EXPECT_EQ(g_listeners.count("127.0.0.21") - before, kPushes);
    }
}

// Twenty cameras behind one address, each push arriving in 3 pieces over 0.9 s, whole within its grace, beside
// 400 slow strangers who come back 200 ms after each close: bursts used to be answered 0, 11 and 6 of 20, and
// single pushes 3 of 4, each closed unanswered while its push was still arriving.
TEST(PushServers, HearPushesArrivingWithinTheirGraceBesideSlowStrangers) {
    XL_REQUIRE_OWN_NETWORK();
    startServers();
    for (const Server& server : kServers) {
        SCOPED_TRACE(server.name);
        // At its height: more have been closed than there are, those that came at once and found no room among
        // them, so that the strangers are as they go on to be.
        TricklingStrangers strangers(server.port, 14, 400, 1, 200ms);
        ASSERT_TRUE(waitFor([&] { return strangers.closed() > 400; }, 30s));
        const auto push = [&](int cameras) {
            std::vector<std::unique_ptr<PushClient>> burst;
            for (int c = 0; c < cameras; ++c)
                burst.push_back(std::make_unique<PushClient>(server.port, "127.0.0.1", "127.0.0.22"));
            // The pieces of every camera go out together, as from cameras that alarm at once.
            const std::string request = alarmPush(cameras);
            const size_t piece = (request.size() + 2) / 3;
            for (int i = 0; i < 3; ++i) {
                if (i > 0)
                    std::this_thread::sleep_for(450ms);
                for (auto& camera : burst)
                    camera->send(std::string_view(request).substr(static_cast<size_t>(i) * piece, piece));
            }
            int answered = 0;
            for (auto& camera : burst)
                answered += camera->readUntilClose(5s) == kReply ? 1 : 0;
            return answered;
        };
        for (int round = 0; round < 3; ++round)
            EXPECT_GE(push(20), 19) << "round " << round;
        int single = 0;
        for (int i = 0; i < 4; ++i)
            single += push(1);
        EXPECT_EQ(single, 4);
    }
}

// Strangers on nine addresses hold more connections than there are places and trickle a byte of their endless
// requests into each every few tenths of a second, so that none falls silent: a camera's push used to wait
// behind them until their requests' deadline, 12 s on one server and 30 s on the other.
TEST(PushServers, HearACamerasPushesBesideStrangersWhoTrickleFromManyAddresses) {
    XL_REQUIRE_OWN_NETWORK();
    startServers();
    for (const Server& server : kServers) {
        SCOPED_TRACE(server.name);
        TricklingStrangers strangers(server.port, 7, 9, 20);
        // Every place is taken, and the first have been arriving for longer than a push takes.
        ASSERT_TRUE(waitFor([&] { return strangers.opened() >= 180; }, kFloodStart));
        std::this_thread::sleep_for(3s);
        for (int i = 0; i < 5; ++i) {
            const auto start = std::chrono::steady_clock::now();
            PushClient camera(server.port, "127.0.0.1", "127.0.0.20");
            ASSERT_TRUE(camera.connected());
            camera.send(alarmPush(i));
            EXPECT_EQ(camera.readUntilClose(40s), kReply) << i;
            EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << "push " << i;
        }
    }
}

// Each server beside strangers who hold it busy, and the peers it serves at once, in one table: those whose
// requests arrive at a rate a camera sends at are answered within the time the rule gives them, whatever else
// is connected or waiting, and those that trickle, hold or flood give their places up in turn. Waiting
// connections used to be read fewest-address first, and room made by closing a connection of the address with
// the most: twenty cameras behind one address got one answer in twenty, and a camera alone waited 4 s. Beside a
// flood of R connections a second that never finish, a push is promised its answer only when it arrives within
// Q / R of its connect (Q the queue: some 0.13 s at 2,000 a second), so the slow links, whose pushes take
// longer, are tried beside the strangers who trickle and hold once the flood has stopped.
TEST(PushServers, JudgeEachConnectionByHowItsRequestArrives) {
    XL_REQUIRE_OWN_NETWORK();
    startServers();
    // How a legitimate peer sends its pushes: `cameras` at once, from one address or from one each, each padded
    // by `padding` bytes and sent in pieces of `piece` bytes `gap` apart (whole when `piece` is 0), `rounds`
    // times over, beside the flood or after it. `answered` of its pushes must get their reply within kWithin of
    // their last byte. The rows beside the flood come first.
    struct Legitimate {
        const char* who;
        int cameras;
        bool oneAddress;
        size_t padding;
        size_t piece;
        std::chrono::milliseconds gap;
        int rounds;
        bool besideFlood;
        int answered;
    };
    const Legitimate kLegitimate[] = {
        {"a camera alone", 1, true, 0, 0, 0ms, 5, true, 5},
        {"twenty cameras behind one NAT address", 20, true, 0, 0, 0ms, 1, true, 19},
        {"a busy camera, ten alarms back to back", 1, true, 0, 0, 0ms, 10, true, 10},
        {"twenty cameras on addresses of their own", 20, false, 0, 0, 0ms, 1, true, 20},
        {"a camera whose push arrives in four pieces over 30 ms, within Q / R", 1, true, 0, 40, 10ms, 5, true, 5},
        {"a camera on a slow link, half a second a push", 1, true, 1500, 100, 30ms, 2, false, 2},
        {"a camera on a slower link, past its grace at 1 KB/s", 1, true, 2500, 100, 100ms, 1, false, 1},
    };
    constexpr auto kWithin = 2s;

    int address = 0;
    for (const Server& server : kServers) {
        SCOPED_TRACE(server.name);
        // The hostile: 400 strangers who trickle a byte every 300 ms, each from an address of its own and back
        // 200 ms after it is closed; 32 connections from one address that never send; ten addresses that open
        // 2,000 connections a second with a request they never finish. Strangers who all came back together at
        // their next byte would bring more connections within a few milliseconds than there are places and
        // queue, each time the flood had closed them all: a rush that no rule can answer a push beside, and
        // not a flood of R connections a second.
        TricklingStrangers trickling(server.port, 8, 400, 1, 200ms);
        std::vector<std::unique_ptr<PushClient>> holding;
        for (int i = 0; i < 32; ++i)
            holding.push_back(std::make_unique<PushClient>(server.port, "127.0.0.1", "127.9.0.1"));
        std::optional<PartialRequestFlood> flooding(std::in_place, server.port, 10);
        ASSERT_TRUE(waitFor([&] { return trickling.opened() >= 400 && flooding->opened() > 1000; }, kFloodStart));

        for (const Legitimate& peer : kLegitimate) {
            SCOPED_TRACE(peer.who);
            if (!peer.besideFlood)
                flooding.reset();
            const int first = address;
            address += peer.oneAddress ? 1 : peer.cameras;
            int answered = 0;
            for (int round = 0; round < peer.rounds; ++round) {
                // Each camera writes its push as soon as it is connected, as cameras do: one that connects and
                // says nothing for its grace is behind the rate.
                std::vector<std::unique_ptr<PushClient>> cameras;
                for (int c = 0; c < peer.cameras; ++c) {
                    const int own = first + (peer.oneAddress ? 0 : c);
                    const std::string from =
                        "127.10." + std::to_string(own / 250) + "." + std::to_string(own % 250 + 1);
                    cameras.push_back(std::make_unique<PushClient>(server.port, "127.0.0.1", from.c_str()));
                    ASSERT_TRUE(cameras.back()->connected());
                    const std::string push = alarmPush(round, peer.padding);
                    const size_t piece = peer.piece == 0 ? push.size() : peer.piece;
                    for (size_t at = 0; at < push.size(); at += piece) {
                        if (at > 0)
                            std::this_thread::sleep_for(peer.gap);
                        cameras.back()->send(std::string_view(push).substr(at, piece));
                    }
                }
                // Read one after another: each is seen no earlier than it was answered.
                const auto sent = std::chrono::steady_clock::now();
                for (auto& camera : cameras) {
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        kWithin - (std::chrono::steady_clock::now() - sent));
                    answered += left.count() > 0 && camera->readUntilClose(left) == kReply ? 1 : 0;
                }
            }
            EXPECT_GE(answered, peer.answered) << "of " << peer.cameras * peer.rounds;
        }

        // The hostile give their places up in turn: more strangers who trickle are closed than there are, and
        // every connection that held without a word.
        EXPECT_TRUE(waitFor([&] { return trickling.closed() > 400; }, 20s)) << trickling.closed();
        EXPECT_TRUE(waitFor(
            [&] { return std::all_of(holding.begin(), holding.end(), [](auto& peer) { return peer->closedNow(); }); }));
    }
}

// When room is needed the slowest give way, never a request that arrives at a camera's rate, however many
// share its address: 64 connections from one address that have sent 3,000 bytes of a long push keep their
// places, while the 64 from addresses of their own that sent a head alone are closed for the 64 newcomers. Both
// kinds, and the newcomers, go on with a byte every tenth of a second, so that none falls silent.
TEST(PushServers, CloseTheSlowestForRoomAndNeverARequestArrivingAtACamerasRate) {
    XL_REQUIRE_OWN_NETWORK();
    startServers();
    constexpr size_t kEach = RPC::CEventServer::kLimits.connections / 2;
    static_assert(RPC::CEventServer::kLimits.connections == Quelto::IPCWebSvr::CIPCWebSvr::kLimits.connections);
    const std::string head = "POST /cgi-bin/alarm.cgi HTTP/1.1\r\nContent-Length: 60000\r\n\r\n";
    const size_t descriptors = xltest::openDescriptors();
    for (const Server& server : kServers) {
        SCOPED_TRACE(server.name);
        // The other server has let go of the connections of its round.
        ASSERT_TRUE(waitFor([&] { return xltest::openDescriptors() <= descriptors; }));
        std::vector<std::unique_ptr<PushClient>> arriving, slow, newcomers;
        for (size_t i = 0; i < kEach; ++i) {
            arriving.push_back(std::make_unique<PushClient>(server.port, "127.0.0.1", "127.11.0.1"));
            arriving.back()->send(head + std::string(3000, 'a'));
            const std::string own = "127.11.1." + std::to_string(i + 1);
            slow.push_back(std::make_unique<PushClient>(server.port, "127.0.0.1", own.c_str()));
            slow.back()->send(head);
        }
        ASSERT_TRUE(waitFor([&] { return xltest::openDescriptors() >= descriptors + 4 * kEach; }))
            << xltest::openDescriptors() - descriptors;
        std::mutex mutex;  // the peers' sockets, between the trickle and the checks
        const auto closedOf = [&](std::vector<std::unique_ptr<PushClient>>& group) {
            std::lock_guard lock(mutex);
            return static_cast<size_t>(
                std::count_if(group.begin(), group.end(), [](auto& peer) { return peer->closedNow(); }));
        };
        std::atomic<bool> stop{false};
        std::thread trickle([&] {
            while (!stop) {
                {
                    std::lock_guard lock(mutex);
                    for (auto* group : {&arriving, &slow, &newcomers})
                        for (auto& peer : *group)
                            if (!peer->closedNow())
                                peer->send("x");
                }
                std::this_thread::sleep_for(100ms);
            }
        });
        // The newcomers wait, with as much of their pushes as the arriving sent: those that sent a head alone
        // fall behind a little after their grace, and the rest have seconds to go, so that the camera below finds
        // nobody behind. The clock is not moved on, since the trickle keeps everyone from falling silent only as
        // the clock goes.
        {
            std::lock_guard lock(mutex);
            for (size_t i = 0; i < kEach; ++i) {
                const std::string own = "127.11.2." + std::to_string(i + 1);
                newcomers.push_back(std::make_unique<PushClient>(server.port, "127.0.0.1", own.c_str()));
                newcomers.back()->send(head + std::string(3000, 'a'));
            }
        }
        EXPECT_TRUE(waitFor([&] { return closedOf(slow) == kEach; }, 10s)) << closedOf(slow);
        PushClient camera(server.port, "127.0.0.1", "127.11.3.1");
        camera.send(alarmPush(1));
        EXPECT_EQ(camera.readUntilClose(2s), kReply);
        EXPECT_EQ(closedOf(arriving), 0u);
        EXPECT_EQ(closedOf(newcomers), 0u);
        stop = true;
        trickle.join();
    }
}

// A host that holds its alarm callback while strangers flood whole requests, each closed once it is out: those
// being answered count with the places and the queue, so that the server holds no more connections than both,
// and answers a camera once the host lets go. Requests whole within their grace used to be answered beside the
// places without a bound, each holding its connection and its request until its turn.
TEST(PushServers, HoldNoMoreThanThePlacesAndTheQueueWhileTheHostHoldsItsCallback) {
    XL_REQUIRE_OWN_NETWORK();
    startServers();
    constexpr size_t kFlood = 600;
    constexpr size_t kKept = RPC::CEventServer::kLimits.connections + RPC::CEventServer::kLimits.waiting;
    const size_t descriptors = xltest::openDescriptors();
    for (const Server& server : kServers) {
        SCOPED_TRACE(server.name);
        ASSERT_TRUE(waitFor([&] { return xltest::openDescriptors() <= descriptors; }, 10s));
        g_listeners.hold(true);
        const int before = g_listeners.count("127.13.0.1");
        for (size_t i = 0; i < kFlood; ++i) {
            PushClient stranger(server.port, "127.0.0.1", "127.13.0.1");
            stranger.send(alarmPush(static_cast<int>(i)));
        }
        EXPECT_TRUE(waitFor([] { return g_listeners.within() == 1; }));
        // Every connection has been taken, and those beyond the bound closed.
        EXPECT_TRUE(waitFor([&] {
            return xltest::notAccepted(server.port) == 0 && xltest::openDescriptors() <= descriptors + kKept;
        })) << xltest::openDescriptors() - descriptors;
        g_listeners.hold(false);
        EXPECT_TRUE(waitFor([&] { return xltest::openDescriptors() <= descriptors; }));
        PushClient camera(server.port, "127.0.0.1", "127.13.1.1");
        camera.send(alarmPush(1));
        EXPECT_EQ(camera.readUntilClose(10s), kReply);
        // Requests are answered in the order they came whole, so every one kept has been handed on by now.
        EXPECT_LE(static_cast<size_t>(g_listeners.count("127.13.0.1") - before), kKept);
    }
}

// A full queue gives way from its slowest, each judged on what it had sent when it was read: strangers who
// connect and say nothing, or who send a head alone, go before a camera whose push arrives over a slow link,
// even once that camera has waited unread past its grace. The queue used to judge only the connections it had
// read, so that the one camera that had sent part of its push was the first closed, and to hold against a
// waiting camera the time it was left unread. Every place is held by a push whose answer the host holds.
TEST(PushServers, CloseStrangersWhoSendLessBeforeAWaitingCameraOnASlowLink) {
    XL_REQUIRE_OWN_NETWORK();
    startServers();
    constexpr size_t kPlaces = RPC::CEventServer::kLimits.connections;
    constexpr int kQueue = static_cast<int>(RPC::CEventServer::kLimits.waiting);
    static_assert(kQueue == static_cast<int>(Quelto::IPCWebSvr::CIPCWebSvr::kLimits.waiting));
    struct Strangers {
        const char* who;
        int before;         // queued ahead of the camera
        const char* says;   // what each stranger sends
        uint64_t waitedMs;  // how long the camera has waited, by the clock, when the rest come
        int after;          // queued after it, enough to overflow the queue
        std::chrono::milliseconds apart;
    };
    const Strangers kStrangers[] = {
        {"strangers who connect and say nothing", kQueue - 1, "", 0, 8, 20ms},
        {"strangers who send a head, the camera having waited past its grace", 0,
         "POST /cgi-bin/alarm.cgi HTTP/1.1\r\nContent-Length: 100\r\n\r\n", 3500, kQueue + 8, 0ms},
    };
    // A kilobyte of the push within its grace, at 1 KB/s: two seconds ahead of the minimum rate.
    const std::string push = alarmPush(1, 3000);
    constexpr size_t kFirst = 1000;

    const size_t descriptors = xltest::openDescriptors();
    for (const Server& server : kServers) {
        SCOPED_TRACE(server.name);
        for (const Strangers& row : kStrangers) {
            SCOPED_TRACE(row.who);
            ASSERT_TRUE(waitFor([&] { return xltest::openDescriptors() <= descriptors; }, 10s));
            g_listeners.hold(true);
            std::vector<std::unique_ptr<PushClient>> held, strangers;
            for (size_t i = 0; i < kPlaces; ++i) {
                held.push_back(std::make_unique<PushClient>(server.port, "127.0.0.1", "127.12.0.1"));
                held.back()->send(alarmPush(static_cast<int>(i)));
            }
            ASSERT_TRUE(waitFor([] { return g_listeners.within() == 1; }));
            const auto stranger = [&] {
                const int n = static_cast<int>(strangers.size());
                const std::string from = "127.12." + std::to_string(n / 250 + 1) + "." + std::to_string(n % 250 + 1);
                strangers.push_back(std::make_unique<PushClient>(server.port, "127.0.0.1", from.c_str()));
                strangers.back()->send(row.says);
            };
            for (int i = 0; i < row.before; ++i)
                stranger();
            PushClient camera(server.port, "127.0.0.1", "127.12.9.1");
            camera.send(std::string_view(push).substr(0, kFirst));
            // The server has read it, within the camera's grace.
            EXPECT_TRUE(waitFor([&] { return xltest::unreadFrom("127.12.9.1", server.port) == 0; }));
            if (row.waitedMs > 0)
                Quelto::Bascor::Testing::advanceClock(row.waitedMs);
            for (int i = 0; i < row.after; ++i) {
                stranger();
                std::this_thread::sleep_for(row.apart);
            }
            // Everyone the queue had no room for has been closed, and the camera is not among them.
            const auto closed = [&] {
                return std::count_if(strangers.begin(), strangers.end(), [](auto& peer) { return peer->closedNow(); });
            };
            EXPECT_TRUE(waitFor([&] { return closed() >= row.before + row.after + 1 - kQueue || camera.closedNow(); }));
            EXPECT_FALSE(camera.closedNow());
            // The rest of the push, which the server reads once the camera has a place: at the rate it has kept,
            // the camera is ahead of the minimum whenever that is.
            camera.send(std::string_view(push).substr(kFirst));
            g_listeners.hold(false);
            EXPECT_EQ(camera.readUntilClose(10s), kReply);
        }
    }
}

// A host's alarm callback that takes its time holds up the pushes that follow, as it always has, but no stream:
// the loops that carry the media only read and answer the pushes. One loop carries everything here, so that a
// callback held on a loop would hold the stream with it.
TEST(PushServers, AHostsSlowAlarmCallbackDelaysNoStream) {
    XL_REQUIRE_OWN_NETWORK();
    ASSERT_TRUE(Quelto::Tramnet::Reactor::setLoopCount(1));
    startServers();

    xlsim::TemporaryFolder folder;
    xlsim::CameraOptions options;
    options.address = "127.0.0.2";
    options.port = 554;
    xlsim::RtspCamera camera(options);
    xlsim::Stream live{.path = "/live"};
    live.tracks.push_back(xlsim::h264Track(xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 1}))));
    camera.addStream(live);
    camera.start();
    Quelto::Component::ServerInfo device;
    device.address = "127.0.0.2";
    device.port = 554;
    rtsptest::Host host;
    auto* client = new RPC::CExpRtspClient(device, "");
    ASSERT_EQ(client->attach(host.proc()), 1);
    ASSERT_TRUE(client->startRtspClient(camera.url("/live").c_str(), 1));
    ASSERT_TRUE(waitFor([&] { return host.videoCount() >= 5; }, 10s));

    for (const Server& server : kServers) {
        SCOPED_TRACE(server.name);
        g_listeners.hold(true);
        std::string reply;
        std::thread push([&] {
            PushClient alarm(server.port, "127.0.0.1", "127.0.0.30");
            alarm.send(alarmPush(1));
            reply = alarm.readUntilClose(15s);
        });
        EXPECT_TRUE(waitFor([] { return g_listeners.within() == 1; }));
        // A second's worth of pictures while the callback is held.
        const size_t frames = host.videoCount();
        EXPECT_TRUE(waitFor([&] { return host.videoCount() >= frames + 25; }, 4s))
            << host.videoCount() - frames << " pictures while the callback was held";
        g_listeners.hold(false);
        push.join();
        EXPECT_EQ(reply, kReply);
    }
    client->Close();
}
