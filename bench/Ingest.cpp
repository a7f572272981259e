// xenolink-bench ingest: plays N copies of one RTSP URL through the library's RTSP wrapper, as a recorder
// would, and reports what it cost: frames, frames lost, CPU, memory above the idle process and threads. With
// --baseline the same streams are read by bare loops, as many as the reactor runs, that set each stream up and
// then only drain the sockets 256 KiB at a time. --floor does the same on one thread: the least any client can
// spend, and what the library's cost is measured against.
#include "Ingest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bench.h"
#include "TestContent.h"
#include "base/ExpRtspClient.h"
#include "base/Url.h"
#include "platform/net/Reactor.h"
#include "platform/rtsp/RtspUrl.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: xenolink-bench ingest [--url URL] [--streams N] [--seconds S] [--baseline | --floor | --udp]\n"
    "                             [--camera-threads N]\n"
    "  Without --url the simulated camera (xenolink-sim-rtsp) serves 4 Mbit/s H.264 from another process.\n"
    "  --baseline drains the streams on as many bare loops as the reactor runs, --floor on one.\n"
    "  --udp plays the streams through the library over RTP/UDP instead of interleaved in the RTSP connection.\n";

struct Options {
    std::string url;
    int streams = 16;
    int seconds = 10;
    Reader reader = Reader::library;
    bool udp = false;
    int cameraThreads = 4;
};

// ---- the simulated camera in a process of its own

class CameraProcess {
public:
    CameraProcess(const std::filesystem::path& program, const std::filesystem::path& h264, int threads) {
        int out[2];
        if (::pipe(out) != 0)
            throw std::runtime_error("no pipe");
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            ::close(out[1]);
            const std::string threadText = std::to_string(threads);
            ::execl(program.c_str(), program.c_str(), "--stream", "/live", "--h264", h264.c_str(), "--address",
                    "127.0.0.1", "--port", "0", "--threads", threadText.c_str(), static_cast<char*>(nullptr));
            std::perror("xenolink-sim-rtsp");
            ::_exit(127);
        }
        ::close(out[1]);
        m_out = ::fdopen(out[0], "r");
        char line[512];
        if (m_pid < 0 || m_out == nullptr || std::fgets(line, sizeof line, m_out) == nullptr)
            throw std::runtime_error("the simulated camera did not start");
        m_url = line;
        while (!m_url.empty() && (m_url.back() == '\n' || m_url.back() == '\r'))
            m_url.pop_back();
    }
    ~CameraProcess() { stop(); }

    const std::string& url() const { return m_url; }

    // Stops the camera and answers its closing line of statistics.
    std::string stop() {
        if (m_pid <= 0)
            return m_summary;
        ::kill(m_pid, SIGTERM);
        char line[512];
        while (std::fgets(line, sizeof line, m_out) != nullptr)
            m_summary = line;
        ::waitpid(m_pid, nullptr, 0);
        std::fclose(m_out);
        m_pid = -1;
        while (!m_summary.empty() && m_summary.back() == '\n')
            m_summary.pop_back();
        return m_summary;
    }

private:
    pid_t m_pid = -1;
    FILE* m_out = nullptr;
    std::string m_url;
    std::string m_summary;
};

// ---- the library's streams

// One stream as a recorder holds it. Frames that never came show as gaps in the presentation times.
class LibraryStream {
public:
    LibraryStream(const std::string& url, bool udp) {
        Quelto::Component::ServerInfo info;
        if (const auto parts = Quelto::Rivosvr::splitRtspUrl(url)) {
            info.address = parts->host;
            info.userName = parts->user;
            info.password = parts->password;
        }
        m_client = new RPC::CExpRtspClient(info, "");
        m_client->attach(RPC::CExpRtspClient::FrameProc(&LibraryStream::onFrame, this));
        m_started = m_client->startRtspClient(url.c_str(), udp ? 1 : 0);  // 0: interleaved, 1: RTP over UDP
    }
    ~LibraryStream() { m_client->Close(); }
    LibraryStream(const LibraryStream&) = delete;
    LibraryStream& operator=(const LibraryStream&) = delete;

    bool started() const { return m_started; }
    uint64_t frames() const { return m_frames.load(std::memory_order_relaxed); }
    uint64_t lost() const { return m_lost.load(std::memory_order_relaxed); }
    uint64_t bytes() const { return m_bytes.load(std::memory_order_relaxed); }
    bool ended() const { return m_ended.load(std::memory_order_relaxed); }

private:
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        if (!frame.valid()) {
            m_ended.store(true, std::memory_order_relaxed);
            return;
        }
        m_bytes.fetch_add(frame.size(), std::memory_order_relaxed);
        if (frame.getType() == 'A')
            return;
        const uint64_t time = frame.getTimeStamp();
        if (m_frames.load(std::memory_order_relaxed) > 0 && m_step > 0 && time > m_lastTime + m_step + m_step / 2)
            m_lost.fetch_add((time - m_lastTime) / m_step - 1, std::memory_order_relaxed);
        if (m_frames.load(std::memory_order_relaxed) == 1 && time > m_lastTime)
            m_step = time - m_lastTime;  // the stream's own frame time
        m_lastTime = time;
        m_frames.fetch_add(1, std::memory_order_relaxed);
    }

    RPC::CExpRtspClient* m_client = nullptr;
    bool m_started = false;
    std::atomic<uint64_t> m_frames{0};
    std::atomic<uint64_t> m_lost{0};
    std::atomic<uint64_t> m_bytes{0};
    std::atomic<bool> m_ended{false};
    uint64_t m_lastTime = 0;
    uint64_t m_step = 0;
};

// ---- the bare loop

// A blocking RTSP exchange of one request, enough to set a stream up; nothing is parsed but what PLAY needs.
class BareSession {
public:
    explicit BareSession(const std::string& url) : m_url(url) {
        const auto parts = Quelto::Rivosvr::splitRtspUrl(url);
        if (!parts)
            return;
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in peer{};
        peer.sin_family = AF_INET;
        peer.sin_port = htons(parts->port);
        ::inet_pton(AF_INET, parts->host.c_str(), &peer.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) != 0)
            return;
        const std::string described = request("DESCRIBE", url, "Accept: application/sdp\r\n");
        const size_t control = described.find("a=control:", described.find("m=video"));
        if (control == std::string::npos)
            return;
        std::string track = described.substr(control + 10, described.find_first_of("\r\n", control) - control - 10);
        if (track.rfind("rtsp://", 0) != 0)
            track = url + "/" + track;
        const std::string set = request("SETUP", track, "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n");
        const size_t at = set.find("Session:");
        if (at == std::string::npos)
            return;
        std::string session = set.substr(at + 8, set.find_first_of(";\r\n", at) - at - 8);
        session.erase(0, session.find_first_not_of(' '));
        m_ready =
            request("PLAY", url, "Session: " + session + "\r\nRange: npt=0.000-\r\n").rfind("RTSP/1.0 200", 0) == 0;
    }
    ~BareSession() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    BareSession(const BareSession&) = delete;
    BareSession& operator=(const BareSession&) = delete;

    int fd() const { return m_fd; }
    bool ready() const { return m_ready; }

private:
    // The reply head and body; interleaved media that follows PLAY's reply stays in the socket but for what the
    // last read took, which the bare loop does not need.
    std::string request(const char* method, const std::string& target, const std::string& headers) {
        const std::string text = std::string(method) + " " + target + " RTSP/1.0\r\nCSeq: " + std::to_string(++m_cseq) +
                                 "\r\n" + headers + "\r\n";
        ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
        std::string reply;
        char buffer[4096];
        while (true) {
            const size_t end = reply.find("\r\n\r\n");
            if (end != std::string::npos) {
                const size_t length = reply.find("Content-Length:");
                const size_t body = length == std::string::npos || length > end
                                        ? 0
                                        : std::stoul(reply.substr(length + 15, reply.find("\r\n", length) - length));
                if (reply.size() >= end + 4 + body)
                    return reply.substr(0, end + 4 + body);
            }
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return reply;
            reply.append(buffer, static_cast<size_t>(n));
        }
    }

    std::string m_url;
    int m_fd = -1;
    int m_cseq = 0;
    bool m_ready = false;
};

// Drains its share of the sockets and counts the bytes, nothing more.
class BareLoop {
public:
    BareLoop() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {}
    ~BareLoop() {
        stop();
        ::close(m_epoll);
    }

    void add(int fd) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
    }
    void start() {
        m_thread = std::thread([this] { run(); });
    }
    void stop() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    uint64_t bytes() const { return m_bytes.load(std::memory_order_relaxed); }

private:
    void run() {
        std::vector<char> buffer(256 * 1024);
        epoll_event events[64];
        while (!m_stop) {
            const int ready = ::epoll_wait(m_epoll, events, 64, 100);
            for (int i = 0; i < ready; ++i) {
                const ssize_t n = ::recv(events[i].data.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
                if (n > 0)
                    m_bytes.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
                else if (n == 0)
                    ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, events[i].data.fd, nullptr);
            }
        }
    }

    int m_epoll;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_bytes{0};
};

// ---- the run

struct Sample {
    double cpu = 0;
    double user = 0;
    long faults = 0;
    Clock::time_point when;
    uint64_t frames = 0;
    uint64_t bytes = 0;
};

template <class Condition>
bool waitUntil(Condition condition, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::optional<Options> parse(int argc, char** argv) {
    Options options;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&] { return optionValue(argc, argv, i); };
        if (a == "--url")
            options.url = value();
        else if (a == "--streams")
            options.streams = std::stoi(value());
        else if (a == "--seconds")
            options.seconds = std::stoi(value());
        else if (a == "--baseline")
            options.reader = Reader::baseline;
        else if (a == "--floor")
            options.reader = Reader::floor;
        else if (a == "--udp")
            options.udp = true;
        else if (a == "--camera-threads")
            options.cameraThreads = std::stoi(value());
        else
            return std::nullopt;
    }
    // The bare readers speak interleaved RTSP alone.
    if (options.streams < 1 || options.seconds < 1 || (options.udp && options.reader != Reader::library))
        return std::nullopt;
    return options;
}

}  // namespace

int ingest(int argc, char** argv, const std::filesystem::path& programFolder) {
    const std::optional<Options> parsed = parseOptions(parse, argc, argv, kUsage);
    if (!parsed)
        return 2;
    const Options& options = *parsed;
    raiseFileLimit();
    ::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<xlsim::TemporaryFolder> folder;
    std::unique_ptr<CameraProcess> camera;
    std::string url = options.url;
    if (url.empty()) {
        folder = std::make_unique<xlsim::TemporaryFolder>();
        const auto h264 = makeFourMegabitContent(folder->path());
        camera = std::make_unique<CameraProcess>(programFolder / "xenolink-sim-rtsp", h264, options.cameraThreads);
        url = camera->url();
    }

    const long idleKiB = statusKiB("VmRSS");
    const int idleThreads = threadCount();
    std::printf("ingest %s: %d streams of %s over %s for %d s\n", readerName(options.reader), options.streams,
                RPC::urlForLog(url).c_str(), options.udp ? "UDP" : "TCP", options.seconds);

    std::vector<std::unique_ptr<LibraryStream>> streams;
    std::vector<std::unique_ptr<BareSession>> sessions;
    std::vector<std::unique_ptr<BareLoop>> loops;
    const auto total = [&] {
        Sample s;
        s.cpu = cpuSeconds();
        s.user = userSeconds();
        s.faults = minorFaults();
        s.when = Clock::now();
        for (const auto& stream : streams) {
            s.frames += stream->frames();
            s.bytes += stream->bytes();
        }
        for (const auto& loop : loops)
            s.bytes += loop->bytes();
        return s;
    };

    bool allStarted = true;
    if (options.reader != Reader::library) {
        const unsigned count = bareLoopCount(options.reader);
        for (unsigned i = 0; i < count; ++i)
            loops.push_back(std::make_unique<BareLoop>());
        for (int i = 0; i < options.streams; ++i) {
            sessions.push_back(std::make_unique<BareSession>(url));
            allStarted = allStarted && sessions.back()->ready();
            loops[static_cast<size_t>(i) % loops.size()]->add(sessions.back()->fd());
        }
        for (auto& loop : loops)
            loop->start();
    } else {
        for (int i = 0; i < options.streams; ++i) {
            streams.push_back(std::make_unique<LibraryStream>(url, options.udp));
            allStarted = allStarted && streams.back()->started();
        }
        const bool flowing = waitUntil(
            [&] { return std::all_of(streams.begin(), streams.end(), [](const auto& s) { return s->frames() > 0; }); },
            std::chrono::seconds(30));
        if (!flowing) {
            std::fprintf(stderr, "not every stream played within 30 s\n");
            allStarted = false;
        }
    }
    if (!allStarted)
        std::fprintf(stderr, "not every stream could be started\n");

    // A second to settle, then the measured window.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<uint64_t> lostBefore;
    for (const auto& stream : streams)
        lostBefore.push_back(stream->lost());
    const Sample start = total();
    const std::map<std::string, double> loopsBefore = threadCpuSeconds("xl-net-");
    long peakKiB = 0;
    int threads = 0;
    std::string names;
    for (int second = 0; second < options.seconds; ++second) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        peakKiB = std::max(peakKiB, statusKiB("VmRSS"));
        if (const int now = threadCount(); now > threads) {
            threads = now;
            names = threadNames();
        }
    }
    const Sample end = total();
    const std::map<std::string, double> loopsAfter = threadCpuSeconds("xl-net-");
    uint64_t lost = 0;
    int ended = 0;
    for (size_t i = 0; i < streams.size(); ++i) {
        lost += streams[i]->lost() - lostBefore[i];
        ended += streams[i]->ended() ? 1 : 0;
    }

    streams.clear();
    loops.clear();
    sessions.clear();
    const std::string cameraSummary = camera ? camera->stop() : std::string();

    const double wall = std::chrono::duration<double>(end.when - start.when).count();
    const double cpu = end.cpu - start.cpu;
    std::printf("  frames      %llu (%.1f per stream per second)\n",
                static_cast<unsigned long long>(end.frames - start.frames),
                static_cast<double>(end.frames - start.frames) / wall / options.streams);
    std::printf("  received    %.1f Mbit/s\n", static_cast<double>(end.bytes - start.bytes) * 8 / wall / 1e6);
    if (options.reader == Reader::library)
        std::printf("  lost        %llu frames, %d streams ended\n", static_cast<unsigned long long>(lost), ended);
    const double user = end.user - start.user;
    std::printf("  cpu         %.2f s in %.2f s (%.1f%% of one core; user %.2f s, system %.2f s)\n", cpu, wall,
                100 * cpu / wall, user, cpu - user);
    std::printf("  faults      %.0f minor page faults a second\n",
                static_cast<double>(end.faults - start.faults) / wall);
    std::printf("  memory      %.1f MiB above idle (%.1f MiB idle)\n", static_cast<double>(peakKiB - idleKiB) / 1024,
                static_cast<double>(idleKiB) / 1024);
    std::printf("  threads     %d (%d idle): %s\n", threads, idleThreads, names.c_str());
    if (options.reader == Reader::library) {
        // How the streams spread over the reactor's loops.
        std::string shares;
        for (const auto& [name, seconds] : loopsAfter) {
            const auto before = loopsBefore.find(name);
            const double used = seconds - (before != loopsBefore.end() ? before->second : 0);
            char text[64];
            std::snprintf(text, sizeof text, "%s%s %.1f%%", shares.empty() ? "" : ", ", name.c_str(),
                          100 * used / wall);
            shares += text;
        }
        std::printf("  loops       %s\n", shares.c_str());
    }
    if (!cameraSummary.empty())
        std::printf("  camera      %s\n", cameraSummary.c_str());
    return allStarted ? 0 : 1;
}

}  // namespace bench
