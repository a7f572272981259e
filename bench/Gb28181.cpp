// xenolink-bench gb28181: N live GB/T 28181 streams of 4 Mbit/s through the library's live receiver, as a
// recorder takes them, against a bare loop that only reads the same datagrams. A device simulator in a
// process of its own sends each stream as cameras do: every picture an MPEG program stream unit (pack
// header, the stream map before a key frame, the PES packets) in RTP packets of one time stamp.
#include "Gb28181.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"
#include "TestContent.h"
#include "gb28181/media/GB28181PortPool.h"
#include "gb28181/media/GB28181StreamReceiver.h"
#include "platform/net/Reactor.h"

namespace bench {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: xenolink-bench gb28181 [--streams N] [--seconds S] [--baseline | --floor] [--device-threads N]\n"
    "  A simulated device in another process sends N streams of 4 Mbit/s H.264 in a program stream over RTP.\n"
    "  --baseline reads the datagrams in recvmmsg batches on as many bare loops as the reactor runs, --floor on\n"
    "  one: the least any receiver can spend.\n";

// With 12 bytes of RTP header and 28 of UDP and IPv4 headers a full datagram is 1440 bytes, which
// fits an Ethernet frame of 1500.
constexpr size_t kRtpPayload = 1400;
// 1000 ms / 25 pictures. The device paces its sending by it and LibraryStream::onFrame counts
// missing pictures with it, so it must agree with the frame rate of the content.
constexpr int kFrameMs = 40;

struct Options {
    int streams = 16;
    int seconds = 10;
    Reader reader = Reader::library;
    int deviceThreads = 4;
};

// ---- the simulated device

// The pictures of an Annex B stream: a picture opens with a parameter set, or with a slice after a slice.
std::vector<Bytes> pictures(const Bytes& h264) {
    std::vector<size_t> starts;
    // Finds the start codes. They are three or four bytes long; where a zero stands before 00 00
    // 01, the offset moves back onto it, so that the zero goes with the unit it opens and not with
    // the end of the unit before.
    for (size_t i = 0; i + 3 < h264.size(); ++i)
        if (h264[i] == 0 && h264[i + 1] == 0 && h264[i + 2] == 1)
            starts.push_back(i > 0 && h264[i - 1] == 0 ? i - 1 : i);
    std::vector<Bytes> out;
    bool lastWasSlice = false;
    for (size_t n = 0; n < starts.size(); ++n) {
        // The header byte follows the start code, so its place depends on which of the two lengths
        // this one has.
        const size_t header = h264[starts[n]] == 0 && h264[starts[n] + 1] == 0 && h264[starts[n] + 2] == 0
                                  ? starts[n] + 4
                                  : starts[n] + 3;
        const uint8_t type = h264[header] & 0x1F;
        const bool slice = type == 1 || type == 5;
        // Type 7 is a sequence parameter set, 1 and 5 are slices. Units 7 8 5 1 1 give three
        // pictures: 7 8 5, then 1, then 1. The rule counts on content with one slice a picture,
        // because a slice right after a slice opens a new one. The test for empty gives a stream
        // that begins with some other unit a picture to go into.
        if (out.empty() || type == 7 || (slice && lastWasSlice))
            out.emplace_back();
        const size_t end = n + 1 < starts.size() ? starts[n + 1] : h264.size();
        out.back().insert(out.back().end(), h264.begin() + static_cast<ptrdiff_t>(starts[n]),
                          h264.begin() + static_cast<ptrdiff_t>(end));
        lastWasSlice = slice;
    }
    return out;
}

// One picture as a program stream unit (ISO/IEC 13818-1 2.5.3): pack header, the stream map before a key
// frame, then PES packets of at most 64 KiB, the first with the PTS.
Bytes programStreamUnit(const Bytes& picture, uint64_t pts) {
    // These bytes are the same for each unit; the time of the picture is carried by the PES header
    // below.
    Bytes unit = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    // Byte 4 is the unit header after a four-byte start code. A picture that opens with a sequence
    // parameter set is taken for a key picture.
    const bool key = picture.size() > 4 && (picture[4] & 0x1F) == 7;
    if (key) {
        const uint8_t map[] = {0x00, 0x00, 0x01, 0xBC, 0x00, 0x12, 0xE0, 0xFF, 0x00, 0x00, 0x00, 0x08,
                               0x1B, 0xE0, 0x00, 0x00, 0x90, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
        unit.insert(unit.end(), std::begin(map), std::end(map));
    }
    for (size_t at = 0; at < picture.size();) {
        const bool first = at == 0;
        // The PES length field has 16 bits and counts what follows it: three header bytes, five of
        // time stamp in the first packet, then the data. The first packet so takes up to 65527
        // bytes and a later one 65532; a picture of 70000 bytes becomes 65527 and 4473.
        const size_t room = 65535 - 3 - (first ? 5 : 0);
        const size_t take = std::min(room, picture.size() - at);
        const size_t length = 3 + (first ? 5 : 0) + take;
        const uint8_t head[] = {0x00,
                                0x00,
                                0x01,
                                0xE0,
                                static_cast<uint8_t>(length >> 8),
                                static_cast<uint8_t>(length),
                                0x80,
                                static_cast<uint8_t>(first ? 0x80 : 0x00),
                                static_cast<uint8_t>(first ? 5 : 0)};
        unit.insert(unit.end(), std::begin(head), std::end(head));
        if (first) {
            // The 33 bits of the PTS are spread over five bytes, with a marker bit set at the end
            // of the first, third and fifth. A pts of 9000 gives 21 00 01 46 51: 9000 >> 7 is
            // 0x46, and the low seven bits, 40, become 40 * 2 + 1 = 0x51.
            const uint8_t stamp[] = {static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
                                     static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
                                     static_cast<uint8_t>((pts << 1) | 1)};
            unit.insert(unit.end(), std::begin(stamp), std::end(stamp));
        }
        unit.insert(unit.end(), picture.begin() + static_cast<ptrdiff_t>(at),
                    picture.begin() + static_cast<ptrdiff_t>(at + take));
        at += take;
    }
    return unit;
}

// Set by the SIGTERM handler of the device process and polled by its sender threads. The handler
// does nothing but this store, since little else is allowed inside a signal handler.
std::atomic<bool> g_stopDevice{false};

// Sends every stream its pictures at 25 a second, the streams of a thread spread over the frame time.
// Answers the units sent.
uint64_t runDevice(const std::vector<Bytes>& frames, const std::vector<uint16_t>& ports, int threadCount) {
    std::atomic<uint64_t> units{0};
    std::vector<std::thread> threads;
    // All threads reckon their due times from this one instant, so they do not drift apart.
    const auto start = Clock::now();
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            int size = 8 << 20;
            ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
            std::vector<size_t> mine;
            // Deals the streams out in turn: with 4 threads and 10 streams, thread 1 sends streams
            // 1, 5 and 9.
            for (size_t i = static_cast<size_t>(t); i < ports.size(); i += static_cast<size_t>(threadCount))
                mine.push_back(i);
            // Each stream counts its own packets; the 16-bit number wraps from 65535 to 0, as RTP
            // expects.
            std::vector<uint16_t> sequence(mine.size(), 0);
            std::vector<mmsghdr> messages;
            std::vector<iovec> vectors;
            std::vector<std::array<uint8_t, 12>> headers;
            for (uint64_t tick = 0; !g_stopDevice.load(); ++tick) {
                // The unit is built once a tick and goes to all streams of the thread. The
                // pictures start over at the end of the content while the tick runs on, so the
                // time stamps keep rising across the join. A tick is 3600 units of the 90 kHz
                // clock, which is 40 ms.
                const Bytes unit = programStreamUnit(frames[tick % frames.size()], 9000 + tick * 3600);
                const uint32_t timestamp = static_cast<uint32_t>(tick * 3600);
                const auto due = start + std::chrono::milliseconds(tick * kFrameMs);
                for (size_t k = 0; k < mine.size() && !g_stopDevice.load(); ++k) {
                    // With four streams in a thread they go out 0, 10, 20 and 30 ms into the frame
                    // time. Due times are absolute: a thread that is late does not sleep and so
                    // catches up, where sleeping for a fixed time would slow the rate.
                    std::this_thread::sleep_until(due + std::chrono::microseconds(kFrameMs * 1000 * k / mine.size()));
                    sockaddr_in to{};
                    to.sin_family = AF_INET;
                    to.sin_port = htons(ports[mine[k]]);
                    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                    // Rounds up: a unit of 3000 bytes goes out as 1400, 1400 and 200.
                    const size_t count = (unit.size() + kRtpPayload - 1) / kRtpPayload;
                    messages.assign(count, mmsghdr{});
                    vectors.assign(count * 2, iovec{});
                    // All three vectors get their final size before the loop takes addresses into
                    // them. Growing one inside the loop could move it and leave the messages
                    // pointing at freed memory.
                    headers.resize(count);
                    for (size_t p = 0; p < count; ++p) {
                        const size_t at = p * kRtpPayload;
                        const uint16_t seq = sequence[k]++;
                        auto& h = headers[p];
                        // The marker bit is set in the last packet of the unit, which tells the
                        // receiver that the picture is complete. All packets of the unit have the
                        // same time stamp. The final byte keeps the low eight bits of the stream's
                        // index.
                        h = {0x80,
                             static_cast<uint8_t>((p + 1 == count ? 0x80 : 0) | 96),
                             static_cast<uint8_t>(seq >> 8),
                             static_cast<uint8_t>(seq),
                             static_cast<uint8_t>(timestamp >> 24),
                             static_cast<uint8_t>(timestamp >> 16),
                             static_cast<uint8_t>(timestamp >> 8),
                             static_cast<uint8_t>(timestamp),
                             0,
                             0,
                             0,
                             static_cast<uint8_t>(mine[k])};
                        // A datagram is gathered from two pieces, its own header and a slice of
                        // the shared unit, so the payload is not copied for each stream. The cast
                        // is needed because iovec has no const pointer; sending only reads from
                        // it.
                        vectors[2 * p] = {h.data(), h.size()};
                        vectors[2 * p + 1] = {const_cast<uint8_t*>(unit.data() + at),
                                              std::min(kRtpPayload, unit.size() - at)};
                        messages[p].msg_hdr.msg_name = &to;
                        messages[p].msg_hdr.msg_namelen = sizeof to;
                        messages[p].msg_hdr.msg_iov = &vectors[2 * p];
                        messages[p].msg_hdr.msg_iovlen = 2;
                    }
                    for (size_t sent = 0; sent < count;) {
                        // sendmmsg may take fewer messages than offered, so the loop goes on from
                        // the first one not taken. An error gives up the rest of the unit; its
                        // sequence numbers are used up already, and the receiver sees a gap.
                        const int n = ::sendmmsg(fd, messages.data() + sent, static_cast<unsigned>(count - sent), 0);
                        if (n <= 0)
                            break;
                        sent += static_cast<size_t>(n);
                    }
                    units.fetch_add(1);
                }
            }
            ::close(fd);
        });
    }
    for (auto& thread : threads)
        thread.join();
    return units.load();
}

// Runs the device in a forked child, so that its CPU time, memory and threads stay out of what the
// benchmark measures of itself. One pipe carries the byte that starts the sending, the other
// brings the summary line back. The calls go in the order constructor, start(), stop().
class DeviceProcess {
public:
    DeviceProcess(const std::vector<Bytes>& frames, const std::vector<uint16_t>& ports, int threads) {
        int go[2], out[2];
        if (::pipe(go) != 0 || ::pipe(out) != 0)
            throw std::runtime_error("no pipe");
        // Only the calling thread lives on in the child. A lock held by another thread at this
        // moment would stay locked there for good, hence the rule to build this object before the
        // library has threads. The child gets the pictures and ports through its copy of the
        // memory.
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(go[1]);
            ::close(out[0]);
            ::signal(SIGTERM, [](int) { g_stopDevice.store(true); });
            char byte = 0;
            // Waits for start(). If the parent ends without writing, the read answers 0, since the
            // child has closed its own copy of the writing end, and the child exits without
            // sending.
            if (::read(go[0], &byte, 1) == 1) {
                const uint64_t units = runDevice(frames, ports, threads);
                const std::string line = "sent " + std::to_string(units) + " units\n";
                if (::write(out[1], line.data(), line.size()) < 0) {
                }
            }
            ::_exit(0);
        }
        ::close(go[0]);
        ::close(out[1]);
        // The parent has closed its copy of the child's writing end, so the read in stop() also
        // comes back when the child dies without a summary.
        m_go = go[1];
        m_out = out[0];
        if (m_pid < 0)
            throw std::runtime_error("the simulated device did not start");
    }
    ~DeviceProcess() { stop(); }

    void start() {
        if (::write(m_go, "g", 1) != 1)
            throw std::runtime_error("the simulated device is gone");
    }
    // The signal ends the sender loops, the child writes its summary, and the read waits for that
    // before the child is reaped. A later call, such as the destructor's, finds m_pid at -1 and
    // answers the stored line.
    std::string stop() {
        if (m_pid <= 0)
            return m_summary;
        ::kill(m_pid, SIGTERM);
        char buffer[256] = {};
        const ssize_t n = ::read(m_out, buffer, sizeof buffer - 1);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_go);
        ::close(m_out);
        m_pid = -1;
        // Leaves out the newline at the end of the line; a child that wrote nothing gives an empty
        // summary.
        m_summary = n > 0 ? std::string(buffer, static_cast<size_t>(n) - 1) : "";
        return m_summary;
    }

private:
    pid_t m_pid = -1;
    int m_go = -1;
    int m_out = -1;
    std::string m_summary;
};

// ---- the library's streams

class LibraryStream {
public:
    LibraryStream(uint16_t rtpPort, uint16_t rtcpPort, int channel) {
        // A receiver that could not be made leaves the pointer null. The object still exists then,
        // with its counters at zero, and started() tells the caller.
        m_receiver = RPC::GB28181::CGB28181StreamReceiver::create(
            {.rtpPort = rtpPort, .rtcpPort = rtcpPort, .deviceIp = "127.0.0.1", .channel = channel});
        if (m_receiver != nullptr)
            m_receiver->attach(Proc(&LibraryStream::onFrame, this));
    }
    ~LibraryStream() {
        if (m_receiver != nullptr)
            m_receiver->detach(Proc(&LibraryStream::onFrame, this), true);
    }
    // The attached procedure holds the address of this object, so it must not be copied; the
    // benchmark keeps each one behind a unique_ptr for the same reason.
    LibraryStream(const LibraryStream&) = delete;
    LibraryStream& operator=(const LibraryStream&) = delete;

    bool started() const { return m_receiver != nullptr; }
    // The counters are read while frames still arrive. Relaxed order is enough, as no other data
    // is published through them.
    uint64_t frames() const { return m_frames.load(std::memory_order_relaxed); }
    uint64_t lost() const { return m_lost.load(std::memory_order_relaxed); }
    uint64_t bytes() const { return m_bytes.load(std::memory_order_relaxed); }

private:
    using Proc = RPC::GB28181::CGB28181StreamReceiver::FrameProc;

    // Pictures that never came show as gaps in the presentation times, 40 ms apart.
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        if (!frame.valid())
            return;
        m_bytes.fetch_add(frame.size(), std::memory_order_relaxed);
        const uint64_t time = frame.getTimeStamp();
        // Half a frame time of jitter is allowed. A step of 80 ms counts one lost picture and a
        // step of 120 ms two (120 / 40 - 1); a step of 50 ms counts none. The first frame has
        // nothing to be compared with.
        if (m_frames.load(std::memory_order_relaxed) > 0 && time > m_lastTime + kFrameMs + kFrameMs / 2)
            m_lost.fetch_add((time - m_lastTime) / kFrameMs - 1, std::memory_order_relaxed);
        m_lastTime = time;
        m_frames.fetch_add(1, std::memory_order_relaxed);
    }

    RPC::THandlerPtr<RPC::GB28181::CGB28181StreamReceiver> m_receiver;
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_lost{0};
    std::atomic<uint64_t> m_bytes{0};
    // Not atomic, because onFrame alone uses it; this needs calls of onFrame that do not overlap.
    uint64_t m_lastTime = 0;
};

// ---- the bare loop: the same ports, drained in batches and thrown away

class BareLoop {
public:
    BareLoop() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~BareLoop() {
        // The thread is joined before its sockets and the epoll descriptor are closed. The other
        // way round it could wait on a number that the system has given to something else.
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        for (int fd : m_fds)
            ::close(fd);
        ::close(m_epoll);
    }
    bool add(uint16_t port) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        int size = 2 << 20;
        // The forced form may go past the system's limit but needs a privilege; without it the
        // plain form asks for the same 2 MiB and the kernel cuts that to its limit.
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        // The address stays zero, which binds the port on all interfaces, loopback included.
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd);
            return false;
        }
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
        m_fds.push_back(fd);
        return true;
    }
    void start() {
        m_thread = std::thread([this] { run(); });
    }
    uint64_t bytes() const { return m_bytes.load(std::memory_order_relaxed); }

private:
    void run() {
        constexpr size_t kBatch = 32, kSize = 8192;
        // One slot of 8 KiB for each datagram of a batch, 256 KiB in all. The next batch
        // overwrites them, as nobody looks at the contents.
        std::vector<uint8_t> room(kBatch * kSize);
        std::vector<iovec> vectors(kBatch);
        std::vector<mmsghdr> messages(kBatch);
        for (size_t i = 0; i < kBatch; ++i) {
            vectors[i] = {room.data() + i * kSize, kSize};
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        epoll_event events[64];
        while (!m_stop) {
            // The timeout of 100 ms bounds how long the destructor waits for an idle loop to see
            // m_stop.
            const int ready = ::epoll_wait(m_epoll, events, 64, 100);
            for (int i = 0; i < ready; ++i) {
                // One batch for each ready socket, then on to the next, so a busy stream does not
                // hold up the others. The epoll is level-triggered: a socket with datagrams left
                // is reported again by the next wait. An error gives -1 and adds nothing.
                const int n = ::recvmmsg(events[i].data.fd, messages.data(), kBatch, MSG_DONTWAIT, nullptr);
                for (int m = 0; m < n; ++m)
                    m_bytes.fetch_add(messages[static_cast<size_t>(m)].msg_len, std::memory_order_relaxed);
            }
        }
    }

    int m_epoll;
    std::vector<int> m_fds;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_bytes{0};
};

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves `i` on to the value, so the loop continues after it. A missing value or one that
        // is no number throws, which parseOptions turns into the usage text.
        const auto value = [&] { return optionValue(argc, argv, i); };
        if (a == "--streams")
            options.streams = std::stoi(value());
        else if (a == "--seconds")
            options.seconds = std::stoi(value());
        else if (a == "--baseline")
            options.reader = Reader::baseline;
        else if (a == "--floor")
            options.reader = Reader::floor;
        else if (a == "--device-threads")
            options.deviceThreads = std::stoi(value());
        else
            return std::nullopt;
    }
    if (options.streams < 1 || options.streams > 4096 || options.seconds < 1 || options.deviceThreads < 1)
        return std::nullopt;
    return options;
}

}  // namespace

int gb28181(int argc, char** argv) {
    const std::optional<Options> parsed = parseOptions(parse, argc, argv, kUsage);
    if (!parsed)
        return 2;
    const Options& options = *parsed;
    raiseFileLimit();

    xlsim::TemporaryFolder folder;
    const auto h264 = makeFourMegabitContent(folder.path());
    const std::vector<Bytes> frames = pictures(xlsim::readFile(h264));
    if (frames.empty()) {
        std::fprintf(stderr, "no pictures in the content\n");
        return 1;
    }

    // The ports first, then the device process, before any thread of the library exists.
    std::vector<std::pair<int, int>> pairs;
    std::vector<uint16_t> rtpPorts;
    for (int i = 0; i < options.streams; ++i) {
        int rtp = 0, rtcp = 0;
        if (!RPC::GB28181::getFreePortPair(RPC::GB28181::kMediaPortLow, RPC::GB28181::kMediaPortHigh, rtp, rtcp)) {
            std::fprintf(stderr, "no free port pair for stream %d\n", i);
            return 1;
        }
        pairs.emplace_back(rtp, rtcp);
        // The device sends to the RTP port alone; the RTCP port goes to the library's receiver.
        rtpPorts.push_back(static_cast<uint16_t>(rtp));
    }
    DeviceProcess device(frames, rtpPorts, options.deviceThreads);

    // Read with the pictures already loaded and no receiver open yet, so that the difference at
    // the end is what the receivers added.
    const long idleKiB = statusKiB("VmRSS");
    std::printf("gb28181 %s: %d live streams of 4 Mbit/s for %d s\n", readerName(options.reader), options.streams,
                options.seconds);

    std::vector<std::unique_ptr<LibraryStream>> streams;
    std::vector<std::unique_ptr<BareLoop>> loops;
    bool allStarted = true;
    if (options.reader != Reader::library) {
        const unsigned count = bareLoopCount(options.reader);
        for (unsigned i = 0; i < count; ++i)
            loops.push_back(std::make_unique<BareLoop>());
        // The ports are dealt out over the loops in turn. add() stands before && so that the
        // remaining ports are still tried after one has failed.
        for (size_t i = 0; i < rtpPorts.size(); ++i)
            allStarted = loops[i % loops.size()]->add(rtpPorts[i]) && allStarted;
        for (auto& loop : loops)
            loop->start();
    } else {
        for (size_t i = 0; i < pairs.size(); ++i) {
            streams.push_back(std::make_unique<LibraryStream>(
                static_cast<uint16_t>(pairs[i].first), static_cast<uint16_t>(pairs[i].second), static_cast<int>(i)));
            allStarted = streams.back()->started() && allStarted;
        }
    }
    if (!allStarted)
        std::fprintf(stderr, "not every stream could be opened\n");
    // The receivers are open by now; datagrams sent earlier would have gone to closed ports and
    // been lost.
    device.start();

    // One of the two vectors is empty in any run. The bare loops know bytes only, so their frames
    // and losses stay 0.
    const auto totals = [&] {
        uint64_t frameCount = 0, bytes = 0, lost = 0;
        for (const auto& s : streams) {
            frameCount += s->frames();
            bytes += s->bytes();
            lost += s->lost();
        }
        for (const auto& l : loops)
            bytes += l->bytes();
        return std::array<uint64_t, 3>{frameCount, bytes, lost};
    };
    std::this_thread::sleep_for(std::chrono::seconds(2));  // every stream past its first key frame
    // The results are differences from here on, which keeps the cost of starting up out of them.
    const auto before = totals();
    const double cpuBefore = cpuSeconds();
    const double userBefore = userSeconds();
    const auto startTime = Clock::now();
    long peakKiB = 0;
    int threads = 0;
    for (int second = 0; second < options.seconds; ++second) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Sampled once a second. The kernel's own peak figure would also cover the time before the
        // streams were opened.
        peakKiB = std::max(peakKiB, statusKiB("VmRSS"));
        threads = std::max(threads, threadCount());
    }
    // Read before the device is stopped, so that the end of the sending does not dilute the rates.
    const auto after = totals();
    const double cpu = cpuSeconds() - cpuBefore;
    const double user = userSeconds() - userBefore;
    // The sleeps overrun a little, so the rates are divided by the time that really passed and not
    // by the option.
    const double wall = std::chrono::duration<double>(Clock::now() - startTime).count();
    const std::string sent = device.stop();
    // True for an empty vector, so a run with bare loops passes this test.
    const bool everyStreamPlayed =
        std::all_of(streams.begin(), streams.end(), [](const auto& s) { return s->frames() > 0; });
    if (!everyStreamPlayed)
        std::fprintf(stderr, "not every stream delivered frames\n");
    streams.clear();
    loops.clear();

    // Near 25 for each stream when all goes well: 4000 frames from 16 streams in 10 s are 25.0.
    std::printf("  frames      %llu (%.1f per stream per second)\n",
                static_cast<unsigned long long>(after[0] - before[0]),
                static_cast<double>(after[0] - before[0]) / wall / options.streams);
    std::printf("  received    %.1f Mbit/s\n", static_cast<double>(after[1] - before[1]) * 8 / wall / 1e6);
    if (options.reader == Reader::library)
        std::printf("  lost        %llu frames\n", static_cast<unsigned long long>(after[2] - before[2]));
    // May pass 100% when several threads are at work. The system time is what remains of the total
    // after the user time.
    std::printf("  cpu         %.2f s in %.2f s (%.1f%% of one core; user %.2f s, system %.2f s)\n", cpu, wall,
                100 * cpu / wall, user, cpu - user);
    std::printf("  memory      %.1f MiB above idle\n", static_cast<double>(peakKiB - idleKiB) / 1024);
    std::printf("  threads     %d\n", threads);
    std::printf("  device      %s\n", sent.c_str());
    // Lost frames are printed but do not change the exit status; a stream that did not open or
    // delivered nothing does.
    return allStarted && everyStreamPlayed ? 0 : 1;
}

}  // namespace bench
