// GStreamer's RTSP server in a process of its own (xenolink-gst-rtsp), for tests against a peer we did not write.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "MediaContent.h"

namespace xlsim {

struct GstServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0 takes a free one
    std::string path = "/live";
    std::string launch;  // a gst-launch line in brackets whose payloader is named pay0
    std::string user;    // with a user, Digest is required
    std::string password;
    std::string protocols = "tcp,udp";
};

class GstRtspServer {
public:
    // Starts the server and waits until it listens; throws std::runtime_error with the reason when it cannot.
    explicit GstRtspServer(GstServerOptions options);
    // Stops the server as an operator would, with SIGTERM.
    ~GstRtspServer();
    GstRtspServer(const GstRtspServer&) = delete;
    GstRtspServer& operator=(const GstRtspServer&) = delete;

    // The stream's URL, without credentials.
    const std::string& url() const { return url_; }
    // Ends the server at once with SIGKILL, as a crash would, and waits for it.
    void kill();

private:
    pid_t pid_ = -1;
    std::string url_;
};

// The launch line that serves `file`, as makeContainer wrote it, with GStreamer's own payloader for the codec.
std::string gstLaunchLine(Codec codec, const std::filesystem::path& file);

}  // namespace xlsim
