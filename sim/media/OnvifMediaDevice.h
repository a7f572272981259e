// What the media server needs of the simulated ONVIF device, in plain types, so that each half of the server
// sees only its own simulator.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace xlsim {

class SimOnvifDevice;

namespace media {

struct DeviceStreams {
    std::string address;
    std::string user, password;  // the RTSP camera asks for the same login
    std::vector<std::string> profiles;
    std::vector<std::string> recordings;
};

DeviceStreams streamsOf(const SimOnvifDevice& device);

// Called when a profile's multicast streaming starts or stops, with its video encoder's group.
using MulticastHook =
    std::function<void(const std::string& profile, const std::string& group, std::uint16_t port, bool streaming)>;

// Makes the device name `rtspPort` in its stream and replay addresses, and tell `hook` of multicast streaming.
void attach(SimOnvifDevice& device, std::uint16_t rtspPort, MulticastHook hook);
void detach(SimOnvifDevice& device);

}  // namespace media
}  // namespace xlsim
