// Serves what a simulated ONVIF camera's stream and replay addresses name: an RTSP camera on the device's own
// address, whose port the device then writes into those addresses, with one stream for each profile (and its
// RTSP multicast variant) and for each recording, and the multicast group of a profile whose multicast
// streaming the device was told to start.
//
//     xlsim::SimOnvifDevice device({.address = "127.0.0.21", ...});
//     device.start();
//     xlsim::OnvifMediaServer media(device);   // GetStreamUri now names streams that play
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xlsim {

class SimOnvifDevice;

// One RTSP request as the camera read it, and the status it answered.
struct MediaRequest {
    std::string method;
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;
    int status = 0;

    // The first header of that name in any letter case; empty when there is none.
    std::string header(std::string_view name) const;
};

class OnvifMediaServer {
public:
    // `h264` is the Annex B video of every stream; empty, a few seconds are made with FFmpeg. `port` 0 takes a
    // free one. Throws std::runtime_error when the camera cannot listen or the content cannot be made.
    explicit OnvifMediaServer(SimOnvifDevice& device, std::vector<std::uint8_t> h264 = {}, std::uint16_t port = 0);
    // Stops the camera and takes the device's multicast hook back.
    ~OnvifMediaServer();
    OnvifMediaServer(const OnvifMediaServer&) = delete;
    OnvifMediaServer& operator=(const OnvifMediaServer&) = delete;

    std::uint16_t port() const;
    // Closes every RTSP connection at once, as a camera that loses power would.
    void hangUp();
    std::vector<MediaRequest> requests() const;
    // Forgets what was recorded so far.
    void clearRequests();
    // Sessions playing now.
    std::uint64_t playing() const;
    // The groups that are being sent to, as "address:port".
    std::vector<std::string> multicastGroups() const;

    struct Impl;

private:
    SimOnvifDevice& m_device;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace xlsim
