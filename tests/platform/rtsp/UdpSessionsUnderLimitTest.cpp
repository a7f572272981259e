// A recorder under an address-space limit plays a thousand RTSP streams over UDP from the simulated camera: each
// session's room for datagrams is what the usual ones need, the room for the longest belongs to the loop threads,
// and a stream that cannot get its memory is refused rather than ending the host.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "RtspCamera.h"
#include "TestContent.h"

extern char** environ;

namespace {

// `ulimit -v 1200000`, as a recorder run under a memory limit.
constexpr const char* kLimitKiB = "1200000";
constexpr int kStreams = 1000;

struct ChildRun {
    int status = 0;
    std::string output;
};

ChildRun runUnderLimit(const std::string& url) {
    int out[2];
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string count = std::to_string(kStreams);
    char* const argv[] = {const_cast<char*>(XL_UDP_SESSIONS_UNDER_LIMIT), const_cast<char*>(url.c_str()),
                          const_cast<char*>(count.c_str()), const_cast<char*>(kLimitKiB), nullptr};
    pid_t child = 0;
    EXPECT_EQ(::posix_spawn(&child, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ChildRun run;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        run.output.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    ::waitpid(child, &run.status, 0);
    return run;
}

TEST(UdpSessionsUnderLimit, AThousandStreamsPlayWithLongDatagramsWhole) {
    // Both ends of a thousand sessions: a TCP connection and two UDP sockets each.
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    files.rlim_cur = files.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_GE(files.rlim_cur, rlim_t{8 * kStreams});

    // One picture a stream, its key frame in one datagram of some tens of kilobytes.
    xlsim::TemporaryFolder folder;
    const auto h264 = xlsim::readFile(
        xlsim::makeH264(folder.path(), {.width = 640, .height = 480, .seconds = 0.04, .kilobitsPerSecond = 20000}));
    xlsim::CameraOptions options;
    options.maxPayload = 60000;
    options.loop = false;
    options.threads = 2;
    xlsim::RtspCamera camera(options);
    camera.addStream({.path = "/live", .tracks = {xlsim::h264Track(h264)}});
    camera.start();

    const ChildRun run = runUnderLimit(camera.url("/live"));
    ASSERT_TRUE(WIFEXITED(run.status)) << "signal " << (WIFSIGNALED(run.status) ? WTERMSIG(run.status) : 0) << ": "
                                       << run.output;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << run.output;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(run.output, found,
                                  std::regex("started (\\d+) of \\d+, playing (\\d+), whole (\\d+), longest datagram "
                                             "(\\d+)")))
        << run.output;
    EXPECT_EQ(std::stoi(found[1]), kStreams) << run.output;
    EXPECT_EQ(std::stoi(found[2]), kStreams) << run.output;
    EXPECT_EQ(std::stoi(found[3]), kStreams) << run.output;
    EXPECT_GT(std::stoi(found[4]), 4096) << run.output;
    std::printf("%s", run.output.c_str());
}

}  // namespace
