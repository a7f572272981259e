/*
 * Runs the RTSP server program as a child process for as long as the object lives. The constructor
 * builds the command line, spawns the child with its stdout on a pipe and waits for the one line
 * that names the URL, so a constructed object stands for a server that already listens. The
 * destructor ends the child politely and kill() does so by force; both reap it, and pid_ records
 * whether there is one left to end. gstLaunchLine makes the pipeline text for a media file, to be
 * passed in as the launch option.
 */
#include "GstRtspServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace xlsim {

namespace {

constexpr const char* kRunner = XL_GST_RUNNER;
constexpr auto kStartTime = std::chrono::seconds(10);

// Reads the first line the child prints, within the start time.
std::string firstLine(int fd) {
    std::string line;
    // The deadline is fixed once, so a child that prints in small pieces cannot stretch the wait
    // beyond ten seconds in total.
    const auto deadline = std::chrono::steady_clock::now() + kStartTime;
    while (line.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            return {};
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // End of file means the child closed its output or exited before a full line. As with a
        // timeout, the caller gets an empty string.
        if (got <= 0)
            return {};
        line.append(buffer, static_cast<std::size_t>(got));
    }
    return line.substr(0, line.find('\n'));
}

}  // namespace

GstRtspServer::GstRtspServer(GstServerOptions options) {
    if (std::string(kRunner).empty())
        throw std::runtime_error(
            "GStreamer's RTSP server was not built: it needs libgstrtspserver-1.0-dev and the GStreamer plug-ins, "
            "which scripts/deps.sh installs");
    std::vector<std::string> args = {
        kRunner,          "--address",  options.address, "--port",       std::to_string(options.port),
        "--path",         options.path, "--launch",      options.launch, "--protocols",
        options.protocols};
    if (!options.user.empty())
        args.insert(args.end(), {"--user", options.user, "--password", options.password});
    // These pointers reach into the strings of args, so args must not change from here until the
    // spawn.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 puts on its stdout
    // does not inherit the flag.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int spawned = ::posix_spawn(&pid_, kRunner, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    // posix_spawn returns its error number instead of setting errno, so that value goes to
    // strerror.
    if (spawned != 0) {
        ::close(out[0]);
        pid_ = -1;
        throw std::runtime_error(std::string("cannot run ") + kRunner + ": " + std::strerror(spawned));
    }
    // The parent's write end is closed by now, so a child that dies early gives end of file at
    // once instead of using up the whole wait.
    url_ = firstLine(out[0]);
    ::close(out[0]);
    if (url_.rfind("rtsp://", 0) != 0) {
        // A constructor that throws runs no destructor, so the child has to be ended and reaped
        // here.
        kill();
        throw std::runtime_error("GStreamer's RTSP server did not start (see its messages above); launch line: " +
                                 options.launch);
    }
}

GstRtspServer::~GstRtspServer() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // The wait has no time limit and is repeated when a signal interrupts it; it collects the
    // child so that no zombie remains.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
}

void GstRtspServer::kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Makes a further kill() and the destructor do nothing, so a process number that may be reused
    // is not signalled.
    pid_ = -1;
}

// The server finds the stream by the name pay0. Payload types 26, 8 and 0 are the static ones of
// JPEG, PCMA and PCMU, while 96 is dynamic. For H.264, config-interval=-1 repeats the parameter
// sets with every IDR frame, so a client that joins late can decode. A value outside the enum
// gives an empty line, which the runner refuses.
std::string gstLaunchLine(Codec codec, const std::filesystem::path& file) {
    const std::string source = "filesrc location=\"" + file.string() + "\" ! ";
    switch (codec) {
        case Codec::h264:
            return "( " + source + "matroskademux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )";
        case Codec::mpeg4:
            return "( " + source + "matroskademux ! mpeg4videoparse ! rtpmp4vpay name=pay0 pt=96 config-interval=-1 )";
        case Codec::jpeg:
            return "( " + source + "matroskademux ! jpegparse ! rtpjpegpay name=pay0 pt=26 )";
        case Codec::pcma:
            return "( " + source + "wavparse ! rtppcmapay name=pay0 pt=8 )";
        case Codec::pcmu:
            return "( " + source + "wavparse ! rtppcmupay name=pay0 pt=0 )";
    }
    return {};
}

}  // namespace xlsim
