// xenolink-bench start: the start of a recorder. N simulated ONVIF cameras, each on an address of its own with
// its streams served over RTSP, are brought from nothing (the library loaded, no client made) to the first
// frame of every camera, each camera on a host thread of its own, as a recorder starts its channels. Then the
// same again with dead cameras beside them: addresses whose port takes no connection at all (its backlog is
// full) or takes it and never answers. The cameras run in a process of their own, and each run's recorder in a
// fresh process, so that no run starts with what another one left behind.
#include "RecorderStart.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OnvifMediaServer.h"
#include "SimOnvifDevice.h"
#include "TestContent.h"
#include "onvif/components/OnvifComponentLibrary.h"
#include "xenolink/Component.h"
#include "xenolink/IClient.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/ServerInfo.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;
using Quelto::Component::ClassID;
using Quelto::Component::IClient;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Stream::CMediaFrame;
using Quelto::Stream::IStreamSource;

constexpr const char* kUsage =
    "usage: xenolink-bench start [--cameras N] [--dead N] [--repeat R] [--timeout S]\n"
    "  Times N simulated ONVIF cameras from nothing to the first frame of each, alone and beside N dead ones\n"
    "  (half take no connection, half take it and never answer), R times each, alternating.\n";

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "bench-secret";

struct Options {
    int cameras = 200;
    int dead = 20;
    int repeat = 1;
    int timeoutSeconds = 120;
};

struct Camera {
    std::string address;
    std::uint16_t port = 0;
    bool healthy = true;
};

// 127.77.0.1, 127.77.0.2, ...: a loopback address per camera, away from the addresses that tests use.
std::string addressOf(int index) {
    return "127.77." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
}

// ---- the cameras' process

int listenOn(const std::string& address, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, backlog) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t portOf(int fd) {
    sockaddr_in at{};
    socklen_t length = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
    return ntohs(at.sin_port);
}

// A port that takes no connection: its queue of one is filled by connections of our own that nobody accepts,
// so the kernel drops every further SYN and a client's connect runs into its own time-out.
int silentListener(const std::string& address, std::vector<int>& keep) {
    const int fd = listenOn(address, 0);
    if (fd < 0)
        return -1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(portOf(fd));
    ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
    for (int i = 0; i < 4; ++i) {
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        (void)::connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at);
        keep.push_back(filler);
    }
    return fd;
}

// Runs the cameras, writes "address port healthy" for each to `out`, then serves until `in` closes.
[[noreturn]] void runCameras(const Options& options, int in, int out) {
    std::vector<std::uint8_t> h264;
    try {
        xlsim::TemporaryFolder folder;
        const auto path = xlsim::makeH264(folder.path(), {.width = 640, .height = 360, .seconds = 4});
        std::ifstream file(path, std::ios::binary);
        h264.assign(std::istreambuf_iterator<char>(file), {});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cameras: %s\n", e.what());
        std::_Exit(1);
    }

    std::vector<std::unique_ptr<xlsim::SimOnvifDevice>> devices;
    std::vector<std::unique_ptr<xlsim::OnvifMediaServer>> media;
    std::vector<int> keep;
    std::vector<std::thread> holders;
    std::string list;
    for (int i = 0; i < options.cameras; ++i) {
        auto device = std::make_unique<xlsim::SimOnvifDevice>(
            xlsim::SimOnvifConfig{.address = addressOf(i), .port = 0, .user = kUser, .password = kPassword});
        if (!device->start()) {
            std::fprintf(stderr, "cameras: %s cannot listen\n", addressOf(i).c_str());
            std::_Exit(1);
        }
        try {
            media.push_back(std::make_unique<xlsim::OnvifMediaServer>(*device, h264));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "cameras: %s\n", e.what());
            std::_Exit(1);
        }
        list += device->config().address + " " + std::to_string(device->port()) + " 1\n";
        devices.push_back(std::move(device));
    }
    for (int i = 0; i < options.dead; ++i) {
        const std::string address = addressOf(options.cameras + i);
        const bool silent = i % 2 == 0;
        const int fd = silent ? silentListener(address, keep) : listenOn(address, 64);
        if (fd < 0) {
            std::fprintf(stderr, "cameras: %s cannot listen\n", address.c_str());
            std::_Exit(1);
        }
        keep.push_back(fd);
        list += address + " " + std::to_string(portOf(fd)) + " 0\n";
        if (!silent)  // takes every connection and never says a word
            holders.emplace_back([fd] {
                std::vector<int> held;
                for (;;) {
                    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
                    if (client < 0)
                        break;
                    held.push_back(client);
                }
                for (int c : held)
                    ::close(c);
            });
    }
    list += "ready\n";
    if (::write(out, list.data(), list.size()) != static_cast<ssize_t>(list.size()))
        std::_Exit(1);
    char byte;
    while (::read(in, &byte, 1) > 0) {
    }
    // The process ends here; the kernel closes what is still open.
    std::_Exit(0);
}

// ---- the recorder's process

struct RunResult {
    bool complete = false;
    double lastFirstFrame = 0;  // seconds from the start to the last healthy camera's first frame
    double median = 0, p90 = 0;
    int framed = 0;  // healthy cameras that gave a frame
    int deadFailed = 0, deadPending = 0;
    double deadLastFailure = 0;
};

class FirstFrame {
public:
    IStreamSource::FrameProc proc() { return IStreamSource::FrameProc(&FirstFrame::onFrame, this); }
    void setStart(Clock::time_point start) { m_start = start; }
    // Seconds from the start to the first frame, or nothing yet.
    std::optional<double> seconds() const {
        const long long us = m_us.load();
        return us < 0 ? std::nullopt : std::optional<double>(us / 1e6);
    }

private:
    void onFrame(const CMediaFrame& frame) {
        if (!frame.valid() || m_us.load() >= 0)
            return;
        long long expected = -1;
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_start).count();
        m_us.compare_exchange_strong(expected, us);
    }

    Clock::time_point m_start;
    std::atomic<long long> m_us{-1};
};

// One camera as a recorder's channel starts it: make the client, log in, open the main stream of its first channel.
struct Channel {
    Camera camera;
    FirstFrame first;
    TComPtr<IClient> client;
    TComPtr<IStreamSource> source;
    std::atomic<bool> failed{false};
    std::atomic<long long> failedUs{-1};
};

void startChannel(Channel& channel, Clock::time_point start) {
    channel.first.setStart(start);
    ServerInfo info;
    info.address = channel.camera.address;
    info.port = channel.camera.port;
    info.userName = kUser;
    info.password = kPassword;
    channel.client = Quelto::Component::createClient(ClassID("Onvif"), info);
    bool ok = !channel.client.empty() && channel.client->login();
    if (ok) {
        channel.source = Quelto::Component::getComponentInstance<IStreamSource>(
            ClassID("Onvif.MediaRealStream"), ServerInfo::none, 0, Quelto::Media::kStreamMain, std::string());
        ok = !channel.source.empty() && channel.source->start(channel.first.proc());
    }
    if (!ok) {
        channel.failedUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        channel.failed = true;
    }
}

// Starts every camera at once and waits for the first frame of each healthy one; the result goes to `out`.
[[noreturn]] void runRecorder(const std::vector<Camera>& cameras, const Options& options, int out) {
    RPC::Onvif::initComponentLibrary();
    std::vector<std::unique_ptr<Channel>> channels;
    for (const Camera& camera : cameras) {
        channels.push_back(std::make_unique<Channel>());
        channels.back()->camera = camera;
    }
    std::vector<std::thread> threads;
    const Clock::time_point start = Clock::now();
    for (auto& channel : channels)
        threads.emplace_back([&channel, start] { startChannel(*channel, start); });

    RunResult result;
    const auto deadline = start + std::chrono::seconds(options.timeoutSeconds);
    std::vector<double> firsts;
    for (;;) {
        firsts.clear();
        bool waiting = false;
        for (const auto& channel : channels) {
            if (!channel->camera.healthy)
                continue;
            if (auto s = channel->first.seconds())
                firsts.push_back(*s);
            else if (!channel->failed)
                waiting = true;
        }
        if (!waiting || Clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::sort(firsts.begin(), firsts.end());
    result.framed = static_cast<int>(firsts.size());
    int healthy = 0;
    for (const auto& channel : channels)
        healthy += channel->camera.healthy ? 1 : 0;
    result.complete = result.framed == healthy;
    if (!firsts.empty()) {
        result.lastFirstFrame = firsts.back();
        result.median = firsts[firsts.size() / 2];
        result.p90 = firsts[std::min(firsts.size() - 1, firsts.size() * 9 / 10)];
    }
    for (const auto& channel : channels)
        if (!channel->camera.healthy) {
            if (channel->failed) {
                ++result.deadFailed;
                result.deadLastFailure = std::max(result.deadLastFailure, channel->failedUs.load() / 1e6);
            } else {
                ++result.deadPending;
            }
        }

    char line[256];
    const int n = std::snprintf(line, sizeof line, "%d %.3f %.3f %.3f %d %d %d %.3f\n", result.complete ? 1 : 0,
                                result.lastFirstFrame, result.median, result.p90, result.framed, result.deadFailed,
                                result.deadPending, result.deadLastFailure);
    if (::write(out, line, static_cast<size_t>(n)) != n)
        std::_Exit(1);
    // A dead camera's login may still be waiting for its time-out; the figures are out, so leave now.
    std::_Exit(0);
}

// ---- the driver, which starts no thread, so that it may fork

// The library logs to standard output, the simulated cameras print there too: keep the figures apart.
void quietStandardOutput() {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
}

std::string readAll(int fd, const char* until) {
    std::string text;
    char buffer[4096];
    while (text.find(until) == std::string::npos) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<size_t>(got));
    }
    return text;
}

std::optional<RunResult> run(const Options& options, bool withDead) {
    Options cameraOptions = options;
    cameraOptions.dead = withDead ? options.dead : 0;
    int toCameras[2], fromCameras[2];
    if (::pipe2(toCameras, O_CLOEXEC) != 0 || ::pipe2(fromCameras, O_CLOEXEC) != 0)
        return std::nullopt;
    std::fflush(stdout);  // or each child would print what is still buffered again
    const pid_t cameraPid = ::fork();
    if (cameraPid == 0) {
        ::close(toCameras[1]);
        ::close(fromCameras[0]);
        quietStandardOutput();
        runCameras(cameraOptions, toCameras[0], fromCameras[1]);
    }
    ::close(toCameras[0]);
    ::close(fromCameras[1]);
    std::istringstream list(readAll(fromCameras[0], "ready\n"));
    ::close(fromCameras[0]);
    std::vector<Camera> cameras;
    for (std::string line; std::getline(list, line) && line != "ready";) {
        std::istringstream fields(line);
        Camera camera;
        int healthy = 0;
        fields >> camera.address >> camera.port >> healthy;
        camera.healthy = healthy != 0;
        cameras.push_back(camera);
    }
    std::optional<RunResult> result;
    if (static_cast<int>(cameras.size()) == options.cameras + cameraOptions.dead) {
        int fromRecorder[2];
        if (::pipe2(fromRecorder, O_CLOEXEC) == 0) {
            const pid_t recorderPid = ::fork();
            if (recorderPid == 0) {
                ::close(fromRecorder[0]);
                quietStandardOutput();
                runRecorder(cameras, options, fromRecorder[1]);
            }
            ::close(fromRecorder[1]);
            std::istringstream line(readAll(fromRecorder[0], "\n"));
            ::close(fromRecorder[0]);
            int status = 0;
            ::waitpid(recorderPid, &status, 0);
            RunResult r;
            int complete = 0;
            if (line >> complete >> r.lastFirstFrame >> r.median >> r.p90 >> r.framed >> r.deadFailed >>
                r.deadPending >> r.deadLastFailure) {
                r.complete = complete != 0;
                result = r;
            }
        }
    } else {
        std::fprintf(stderr, "start: the cameras did not come up\n");
    }
    ::close(toCameras[1]);
    int status = 0;
    ::waitpid(cameraPid, &status, 0);
    return result;
}

double loadAverage() {
    std::ifstream file("/proc/loadavg");
    double load = 0;
    file >> load;
    return load;
}

}  // namespace

int recorderStart(int argc, char** argv) {
    Options options;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto number = [&](int min, int max, int& out) {
            if (i + 1 >= argc)
                return false;
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            out = static_cast<int>(value);
            return *end == '\0' && value >= min && value <= max;
        };
        bool ok = false;
        if (arg == "--cameras")
            ok = number(1, 60000, options.cameras);
        else if (arg == "--dead")
            ok = number(0, 1000, options.dead);
        else if (arg == "--repeat")
            ok = number(1, 100, options.repeat);
        else if (arg == "--timeout")
            ok = number(1, 3600, options.timeoutSeconds);
        if (!ok) {
            std::fprintf(stderr, "%s", kUsage);
            return 2;
        }
    }
    ::signal(SIGPIPE, SIG_IGN);

    std::printf("%d cameras, then the same beside %d dead ones; load average %.1f\n", options.cameras, options.dead,
                loadAverage());
    double alone = 0, beside = 0;
    bool everyRunComplete = true;
    for (int round = 0; round < options.repeat; ++round)
        for (bool withDead : {false, true}) {
            if (withDead && options.dead == 0)
                continue;
            const auto r = run(options, withDead);
            if (!r) {
                std::printf("run failed\n");
                return 1;
            }
            everyRunComplete = everyRunComplete && r->complete;
            std::printf("%-12s first frames %d of %d: last %.3f s, median %.3f s, 90%% %.3f s",
                        withDead ? "beside dead" : "alone", r->framed, options.cameras, r->lastFirstFrame, r->median,
                        r->p90);
            if (withDead && r->deadFailed > 0)
                std::printf("; dead: %d given up (the last at %.3f s), %d still trying", r->deadFailed,
                            r->deadLastFailure, r->deadPending);
            else if (withDead)
                std::printf("; dead: %d still trying", r->deadPending);
            std::printf("; load %.1f\n", loadAverage());
            std::fflush(stdout);
            (withDead ? beside : alone) += r->lastFirstFrame / options.repeat;
        }
    if (!everyRunComplete) {
        std::printf("FAIL: a healthy camera gave no frame\n");
        return 1;
    }
    if (options.dead == 0) {
        std::printf("alone: %.3f s to the last first frame\n", alone);
        return 0;
    }
    const double ratio = alone > 0 ? beside / alone : 0;
    std::printf("mean to the last first frame: alone %.3f s, beside dead %.3f s, ratio %.2f (at most 1.10): %s\n",
                alone, beside, ratio, ratio <= 1.10 ? "pass" : "FAIL");
    return ratio <= 1.10 ? 0 : 1;
}

}  // namespace bench
