// The push servers' admission as a table: how a camera's request arrives, against what floods beside it, and
// what is answered. The admission is driven over simulated time by sessions that behave as CPushSession does
// (read in their grace, wait unread for a place past it, read with a place within the request's deadline and
// silence), and by peers that send as cameras and strangers do, so that every case runs in a moment and the
// same way every time. The socket tests in PushServersTest.cpp go on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <queue>
#include <string>
#include <tuple>
#include <vector>

#include "base/EventServer.h"
#include "base/IPCWebSvr.h"
#include "base/PushSession.h"

using RPC::CPushAdmission;
using RPC::PushLimits;

namespace {

constexpr uint64_t kMs = 1000;
constexpr uint64_t kSecond = 1000 * kMs;
constexpr uint64_t kEndless = std::numeric_limits<uint64_t>::max();
// From a post or a readable socket to the loop's handling of it: a loaded loop.
constexpr uint64_t kLoopUs = 300;
// From a request made whole to its reply written and the connection closed: the dispatch thread and the send.
constexpr uint64_t kAnswerUs = 2 * kMs;

// How a peer's bytes go out on one connection: `pieces` equal pieces spread over `overUs`, the first at once,
// then, for a stranger who trickles, a byte every `trickleUs` without end.
struct Sending {
    uint64_t bytes;
    int pieces = 1;
    uint64_t overUs = 0;
    uint64_t trickleUs = 0;
};

// A camera's push of 300 bytes, a typical alarm request.
constexpr uint64_t kPush = 300;

// What floods beside the camera, from the start of the run.
struct Flood {
    const char* what;
    uint64_t perSecond = 0;  // connections opened a second, each held until the server closes it
    int population = 0;      // or this many that each open again `reconnectUs` after the server closed them
    uint64_t reconnectUs = 0;
    Sending sending{0};
    // The population's peers sweep their connections every `trickleUs`, 50 to a sweep: a close is seen, and the
    // connection opened again, on its next sweep, so that those closed together come back together.
    bool sweeps = false;
    int holding = 0;  // connections more that never send, opened once at the start
    // Whole pushes more, sent at the start, whose answers the host holds in its callback until `holdUs`: every
    // answer waits as long, since the one dispatch thread answers them in turn.
    int heldPushes = 0;
    uint64_t holdUs = 0;
    // The server's loops do not turn until then: a loaded machine, whose sessions are read only after the grace
    // of those that came before.
    uint64_t stalledUntilUs = 0;
    // Never more than the places and the queue hold, so that nobody is closed to make room.
    bool roomy = false;
};

// A head that never ends (Content-Length 100000), as the trickling strangers send before their bytes.
constexpr uint64_t kHead = 60;
const Flood kNoFlood{"nothing"};
// Half of a push with a long body, which a stranger stops sending once it is out.
constexpr uint64_t kHalfRequest = 700;
const Flood kHalfRequests{"2,000 half requests a second", 2000, 0, 0, {kHalfRequest}};
const Flood kSlowStrangers{"400 slow strangers", 0, 400, 200 * kMs, {kHead, 1, 0, 300 * kMs}};
const Flood kSweptStrangers{
    "400 strangers who trickle and sweep, and 32 that hold", 0, 400, 0, {kHead, 1, 0, 300 * kMs}, true, 32};
const Flood kHeldAnswers{"128 pushes whose answers the host holds for 7 s, and 200 heads a second",
                         200,
                         0,
                         0,
                         {kHead},
                         false,
                         0,
                         128,
                         7 * kSecond};
const Flood kSweptAlone{"400 strangers who trickle and sweep", 0, 400, 0, {kHead, 1, 0, 300 * kMs}, true};
const Flood kUnfinished{"18,400 unfinished requests a second", 18400, 0, 0, {kHalfRequest}};
const Flood kHeldAWhile{"128 pushes whose answers the host holds for 4.5 s, and 200 heads a second",
                        200,
                        0,
                        0,
                        {kHead},
                        false,
                        0,
                        128,
                        4500 * kMs};
const Flood kStorm{"25,000 silent connections a second", 25000, 0, 0, {0}};
const Flood kStalledHeads{.what = "144 heads that never end, read once the loops turn again past their grace",
                          .holding = 144,
                          .stalledUntilUs = 1200 * kMs,
                          .roomy = true};

// How the legitimate peer pushes: `together` connections at once (cameras behind one address, or each on its own:
// the admission is never told an address), `rounds` times `apartUs` apart, each sent as `sending` says.
struct Legitimate {
    const char* who;
    int together;
    int rounds;
    uint64_t apartUs;
    Sending sending;
};

struct Case {
    Legitimate peer;
    const Flood& flood;
    int answeredPerRound;   // at least, in every round
    uint64_t waitedUs = 0;  // at least, from its accept to its place, for one of the legitimate peer's pushes
};

const Case kCases[] = {
    {{"a push in 10 pieces over 100 ms, every 2 s", 1, 4, 2 * kSecond, {kPush, 10, 100 * kMs}}, kHalfRequests, 1},
    {{"20 behind one NAT, each in 3 pieces over 0.9 s", 20, 3, 3 * kSecond, {kPush, 3, 900 * kMs}}, kSlowStrangers, 20},
    {{"single pushes in 3 pieces over 0.9 s", 1, 4, 2 * kSecond, {kPush, 3, 900 * kMs}}, kSlowStrangers, 1},
    {{"20 each with a head, its body 0.8 s later", 20, 1, 0, {kPush, 2, 800 * kMs}}, kSlowStrangers, 20},
    {{"20 behind one NAT", 20, 2, 3 * kSecond, {kPush}}, kSlowStrangers, 20},
    {{"100 behind one NAT", 100, 2, 3 * kSecond, {kPush}}, kSlowStrangers, 100},
    {{"200 behind one NAT", 200, 2, 3 * kSecond, {kPush}}, kSlowStrangers, 200},
    {{"a busy camera, 10 alarms 50 ms apart", 1, 10, 50 * kMs, {kPush}}, kSlowStrangers, 1},
    {{"20 cameras on addresses of their own", 20, 1, 0, {kPush}}, kHalfRequests, 20},
    {{"a slow link, half a second a push", 1, 2, 2 * kSecond, {1800, 18, 500 * kMs}}, kSlowStrangers, 1},
    {{"a slower link, 2.6 s a push at 1 KB/s", 1, 2, 4 * kSecond, {2700, 27, 2600 * kMs}}, kSlowStrangers, 1},
    {{"a slow link, half a second a push", 1, 2, 2 * kSecond, {1800, 18, 500 * kMs}}, kSweptStrangers, 1},
    {{"a slower link, 2.6 s a push at 1 KB/s", 1, 2, 4 * kSecond, {2700, 27, 2600 * kMs}}, kSweptStrangers, 1},
    {{"20 behind one NAT, each in 3 pieces over 0.9 s", 20, 3, 3 * kSecond, {kPush, 3, 900 * kMs}},
     kSweptStrangers,
     20},
    // Places were freed for those waiting past their grace behind the rate as for any other, each close coming
    // back as a newcomer in its grace: the strangers turned over until none past its grace was left to give way
    // to the next round, and room was made from its pushes (14 of 20 in the third).
    {{"20 behind one NAT, each in 3 pieces over 0.9 s, a round every 2.1 s", 20, 3, 2100 * kMs, {kPush, 3, 900 * kMs}},
     kSweptAlone,
     20},
    {{"a slower link, 2.6 s a push at 1 KB/s", 1, 1, 0, {2700, 27, 2600 * kMs}}, kHeldAnswers, 1},
    {{"a camera", 1, 2, 200 * kMs, {kPush}}, kUnfinished, 1},
    // Beside R connections a second that never finish, the shorter of the grace and Q / R, the queue's
    // turn-over (Q = 256: 0.13 s at 2,000 a second, 14 ms at 18,400): the places keep those in their grace
    // until they are judged, and room is made from the queue.
    {{"a push in 4 pieces over 120 ms", 1, 4, 2 * kSecond, {kPush, 4, 120 * kMs}}, kHalfRequests, 1},
    {{"a push in 2 pieces over 12 ms", 1, 4, 200 * kMs, {kPush, 2, 12 * kMs}}, kUnfinished, 1},
    // Given its place after waiting unread for more than 2 s past its grace, a push still arriving at 1 KB/s
    // is judged on all that came while it waited, and keeps the rate.
    {{"a long push at 1 KB/s, 6 KB over 6 s", 1, 1, 0, {6000, 60, 6 * kSecond}}, kHeldAWhile, 1, 3 * kSecond},
    {{"a camera", 1, 2, 200 * kMs, {kPush}}, kStorm, 1},
    {{"a camera alone", 1, 3, 1 * kSecond, {kPush}}, kNoFlood, 1},
    // A connection waiting past its grace but not read yet counted as keeping the rate, and a place was freed
    // for it by closing one behind it, though no newcomer needed room.
    {{"a camera", 1, 1, 0, {kPush}}, kStalledHeads, 1},
};

// One server's admission, its sessions and their peers, over simulated time.
class Simulation {
public:
    explicit Simulation(const PushLimits& limits)
        : m_limits(limits), m_admission(limits, [this](long handler, long message, long argument) {
              atLoop(m_now + kLoopUs, [=, this] { told(handler, message, argument); });
          }) {}

    struct Outcome {
        std::vector<int> answered;  // of the legitimate peer, by round
        size_t mostOpen = 0;        // connections the server held at once
        uint64_t strangersClosed = 0;
        uint64_t closedForRoom = 0;
        uint64_t longestWaitUs = 0;  // of the legitimate peer's pushes, from accept to a place
    };

    Outcome run(const Legitimate& peer, const Flood& flood) {
        // The flood at its height before the first push: strangers who reconnect have been closed and come back,
        // and those of a steady flood have been past their grace. It goes on until the last push is through.
        const uint64_t settle = flood.population > 0 ? 3 * kSecond : 1100 * kMs;
        startFlood(flood, std::max(settle + static_cast<uint64_t>(peer.rounds - 1) * peer.apartUs +
                                       peer.sending.overUs + 300 * kMs,
                                   flood.holdUs + 500 * kMs));
        m_outcome.answered.assign(static_cast<size_t>(peer.rounds), 0);
        for (int round = 0; round < peer.rounds; ++round)
            at(settle + static_cast<uint64_t>(round) * peer.apartUs, [=, this] {
                for (int c = 0; c < peer.together; ++c)
                    connect(peer.sending, round, false, 0);
            });
        while (!m_events.empty()) {
            Event event = m_events.top();
            m_events.pop();
            m_now = event.at;
            event.run();
        }
        return m_outcome;
    }

private:
    enum class Stage { entering, waiting, reading, answering, closed };
    static constexpr int kStranger = -1;
    static constexpr int kHeld = -2;  // a stranger's whole push, held by the host

    struct Connection {
        long handler;
        Sending sending;
        int round;  // of the legitimate peer, or kStranger, or kHeld
        bool reconnects;
        uint64_t phaseUs;  // of its peer's sweeps
        uint64_t acceptedUs;
        uint64_t sent = 0;
        uint64_t received = 0;
        Stage stage = Stage::entering;
        bool watched = false;  // read as its bytes come
        uint64_t deadlineUs = 0, lastInputUs = 0;
        bool dueTold = false;
        int timer = 0;  // the time-out watched, by generation
    };

    struct Event {
        uint64_t at;
        uint64_t order;
        std::function<void()> run;
        bool operator<(const Event& other) const { return at != other.at ? at > other.at : order > other.order; }
    };

    void at(uint64_t when, std::function<void()> run) { m_events.push({when, m_order++, std::move(run)}); }
    // What the server's loops do, once they turn.
    void atLoop(uint64_t when, std::function<void()> run) {
        at(std::max(when, m_flood != nullptr ? m_flood->stalledUntilUs : 0), std::move(run));
    }

    void startFlood(const Flood& flood, uint64_t untilUs) {
        m_flood = &flood;
        if (flood.perSecond > 0) {
            const uint64_t apart = std::max<uint64_t>(kSecond / flood.perSecond, 1);
            // In batches a millisecond apart, as an accept loop takes them.
            const uint64_t batch = std::max<uint64_t>(kMs / apart, 1);
            for (uint64_t t = 0; t < untilUs; t += apart * batch)
                at(t, [=, this] {
                    for (uint64_t i = 0; i < batch; ++i)
                        connect(flood.sending, kStranger, false, 0);
                });
        }
        for (int i = 0; i < flood.population; ++i) {
            // A sweep takes its peer some 20 us a connection.
            const uint64_t start = flood.sweeps ? static_cast<uint64_t>(i / 50) * flood.sending.trickleUs / 8 +
                                                      static_cast<uint64_t>(i % 50) * 20
                                                : static_cast<uint64_t>(i) * 2 * kMs;
            at(start, [=, this] { connect(flood.sending, kStranger, true, start); });
        }
        for (int i = 0; i < flood.holding; ++i)
            connect({0}, kStranger, false, 0);
        for (int i = 0; i < flood.heldPushes; ++i)
            connect({kPush}, kHeld, false, 0);
        m_holdUs = flood.holdUs;
        m_untilUs = untilUs;
    }

    // The peer connects and starts sending; the session enters the admission.
    void connect(const Sending& sending, int round, bool reconnects, uint64_t phaseUs) {
        const long handler = static_cast<long>(m_connections.size()) + 1;
        m_connections.push_back(
            std::make_unique<Connection>(Connection{handler, sending, round, reconnects, phaseUs, m_now}));
        ++m_open;
        m_outcome.mostOpen = std::max(m_outcome.mostOpen, m_open);
        for (int piece = 0; piece < sending.pieces; ++piece) {
            const uint64_t bytes =
                sending.bytes / static_cast<uint64_t>(sending.pieces) +
                (piece == sending.pieces - 1 ? sending.bytes % static_cast<uint64_t>(sending.pieces) : 0);
            const uint64_t when = sending.pieces > 1
                                      ? m_now + sending.overUs * static_cast<uint64_t>(piece) / (sending.pieces - 1)
                                      : m_now;
            at(when, [=, this] { send(handler, bytes); });
        }
        if (sending.trickleUs > 0)
            at(m_now + sending.trickleUs, [=, this] { trickle(handler); });
        m_admission.enter(handler, m_now);
    }

    Connection& of(long handler) { return *m_connections[static_cast<size_t>(handler) - 1]; }
    uint64_t requestBytes(const Connection& c) const { return c.round == kStranger ? kEndless : c.sending.bytes; }

    void send(long handler, uint64_t bytes) {
        Connection& c = of(handler);
        if (c.stage == Stage::closed)
            return;
        c.sent += bytes;
        if (c.watched)
            atLoop(m_now + kLoopUs, [=, this] { read(handler); });
    }

    void trickle(long handler) {
        Connection& c = of(handler);
        if (c.stage == Stage::closed || m_now >= m_untilUs)
            return;
        send(handler, 1);
        at(m_now + c.sending.trickleUs, [=, this] { trickle(handler); });
    }

    void told(long handler, long message, long argument) {
        Connection& c = of(handler);
        if (c.stage == Stage::closed)
            return;
        if (message == CPushAdmission::kEvictMessage) {
            if ((argument & CPushAdmission::kMetLimit) != 0)
                ++m_outcome.closedForRoom;
            close(c);
        } else if (message == CPushAdmission::kWaitMessage && c.stage == Stage::entering) {
            c.stage = Stage::waiting;
            c.watched = true;
            watch(c, c.acceptedUs + graceUs());
            if (c.sent > c.received)  // what came before it was watched is read at once
                read(handler);
        } else if (message == CPushAdmission::kAdmitMessage && c.stage != Stage::answering) {
            const uint64_t start = (argument & CPushAdmission::kWaited) != 0 ? m_now : c.acceptedUs;
            if (c.round >= 0)
                m_outcome.longestWaitUs = std::max(m_outcome.longestWaitUs, m_now - c.acceptedUs);
            c.stage = Stage::reading;
            c.watched = true;
            c.deadlineUs = start + us(m_limits.request);
            c.lastInputUs = start;
            rewatch(c);
            read(handler);
        }
    }

    // What has come is read: while waiting no more than its grace's bytes, and the admission told.
    void read(long handler) {
        Connection& c = of(handler);
        if (c.stage != Stage::waiting && c.stage != Stage::reading)
            return;
        uint64_t count = c.sent - c.received;
        if (c.stage == Stage::waiting)
            count = std::min<uint64_t>(count, CPushAdmission::kGraceBytes - c.received);
        if (count > 0 && c.stage == Stage::reading && m_now >= c.deadlineUs)
            return close(c);
        if (count > 0) {
            c.received += count;
            c.lastInputUs = m_now;
            c.dueTold = false;
        }
        m_admission.arrived(handler, count, m_now);
        if (c.stage == Stage::closed)
            return;
        if (c.received >= requestBytes(c)) {
            c.stage = Stage::answering;
            if (!m_admission.answering(handler, m_now))
                return close(c);
            if (c.round >= 0)
                ++m_outcome.answered[static_cast<size_t>(c.round)];
            at(std::max(m_now, m_holdUs) + kAnswerUs, [=, this] { close(of(handler)); });
            return;
        }
        if (c.stage == Stage::waiting &&
            (c.received >= CPushAdmission::kGraceBytes || m_now >= c.acceptedUs + graceUs())) {
            c.watched = false;  // waits unread for its place
            ++c.timer;
        } else if (c.stage == Stage::reading) {
            rewatch(c);
        }
    }

    void rewatch(Connection& c) {
        uint64_t next = std::min(c.deadlineUs, c.lastInputUs + us(m_limits.silence));
        if (!c.dueTold)
            next = std::min(next, m_admission.dueUs(c.acceptedUs, c.received));
        watch(c, next);
    }

    void watch(Connection& c, uint64_t when) {
        const int timer = ++c.timer;
        const long handler = c.handler;
        atLoop(std::max(when, m_now + 1), [=, this] {
            Connection& mine = of(handler);
            if (mine.timer == timer)
                timedOut(mine);
        });
    }

    void timedOut(Connection& c) {
        if (c.stage == Stage::waiting)  // its grace is over
            return read(c.handler);
        if (c.stage != Stage::reading)
            return;
        if (m_now >= c.deadlineUs || m_now - c.lastInputUs >= us(m_limits.silence))
            return close(c);
        if (!c.dueTold && m_now >= m_admission.dueUs(c.acceptedUs, c.received)) {
            c.dueTold = true;
            m_admission.due(c.handler, m_now);
            if (c.stage == Stage::closed)
                return;
        }
        rewatch(c);
    }

    void close(Connection& c) {
        if (c.stage == Stage::closed)
            return;
        c.stage = Stage::closed;
        c.watched = false;
        --m_open;
        m_admission.release(c.handler, m_now);
        if (c.round < 0) {
            ++m_outcome.strangersClosed;
            if (c.reconnects) {
                const uint64_t sweep = c.sending.trickleUs;
                const uint64_t when = m_flood->sweeps ? c.phaseUs + ((m_now - c.phaseUs) / sweep + 1) * sweep
                                                      : m_now + m_flood->reconnectUs;
                if (when < m_untilUs) {
                    const Sending sending = c.sending;
                    const uint64_t phase = c.phaseUs;
                    at(when, [=, this] { connect(sending, kStranger, true, phase); });
                }
            }
        }
    }

    uint64_t graceUs() const { return us(m_limits.grace); }
    static uint64_t us(std::chrono::milliseconds duration) { return static_cast<uint64_t>(duration.count()) * kMs; }

    const PushLimits m_limits;
    CPushAdmission m_admission;
    std::priority_queue<Event> m_events;
    uint64_t m_order = 0;
    uint64_t m_now = 0;
    uint64_t m_untilUs = 0;
    uint64_t m_holdUs = 0;  // until when the host holds its callback
    const Flood* m_flood = nullptr;
    std::vector<std::unique_ptr<Connection>> m_connections;
    size_t m_open = 0;
    Outcome m_outcome;
};

struct Server {
    const char* name;
    const PushLimits& limits;
};
const Server kServers[] = {{"8686", RPC::CEventServer::kLimits}, {"8181", Quelto::IPCWebSvr::CIPCWebSvr::kLimits}};

// Every case, on both servers: a push that arrives whole within its grace, or within the time a flood of
// never-finished requests takes to fill the places and the queue, is answered; the server holds no more
// connections than both, with what is on its way to close; and the strangers give their places up in turn. The
// queue used to rank connections inside their grace by their bytes against their age, so that a push still
// arriving lost to strangers who had sent a head at once; and judged by the clock while it waited unread, a camera
// on a slow link fell behind while the host held the answers of every place, and was closed for strangers.
// Each row and server is a case of its own: the floods of thousands of connections a second take a while to
// simulate under the sanitizers, and the whole table in one case took longer than a case is given.
class PushAdmission : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(PushAdmission, AnswerEveryPushThatArrivesWithinItsGraceBesideEachFlood) {
    const Server& server = kServers[std::get<0>(GetParam())];
    const Case& row = kCases[std::get<1>(GetParam())];
    SCOPED_TRACE(std::string(server.name) + ": " + row.peer.who + " beside " + row.flood.what);
    const size_t bound = server.limits.connections + server.limits.waiting;
    const Simulation::Outcome outcome = Simulation(server.limits).run(row.peer, row.flood);
    for (size_t round = 0; round < outcome.answered.size(); ++round)
        EXPECT_GE(outcome.answered[round], row.answeredPerRound) << "round " << round;
    // Those the admission has let go of close within a turn of their loop.
    EXPECT_LE(outcome.mostOpen, bound + row.peer.together + 32);
    if (row.flood.population > 0) {
        EXPECT_GT(outcome.strangersClosed, static_cast<uint64_t>(row.flood.population));
    }
    EXPECT_GE(outcome.longestWaitUs, row.waitedUs);
    if (row.flood.roomy) {
        EXPECT_EQ(outcome.closedForRoom, 0u);
    }
}

// The server's port and the row, in words: "On8686_16_ACameraBeside18400UnfinishedRequestsASecond".
std::string rowName(const ::testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
    const auto [server, index] = info.param;
    const Case& row = kCases[index];
    std::string name =
        std::string("On") + kServers[server].name + "_" + (index < 10 ? "0" : "") + std::to_string(index) + "_";
    bool capital = true;
    for (const char c : std::string(row.peer.who) + " beside " + row.flood.what) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            capital = c != ',' && c != '.';  // 2,000 and 0.9 stay one word
            continue;
        }
        name += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        capital = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, PushAdmission,
                         ::testing::Combine(::testing::Range(size_t{0}, std::size(kServers)),
                                            ::testing::Range(size_t{0}, std::size(kCases))),
                         rowName);

}  // namespace
