/*
 * Reduces the simulated device to plain strings for the media server, and installs or clears the
 * hook through which the device reports multicast streaming. Both attach and detach change the
 * device through its configure call.
 */
#include "OnvifMediaDevice.h"

#include "SimOnvifDevice.h"

namespace xlsim::media {

DeviceStreams streamsOf(const SimOnvifDevice& device) {
    DeviceStreams streams;
    streams.address = device.config().address;
    streams.user = device.config().user;
    streams.password = device.config().password;
    const DeviceState state = device.state();
    for (const Profile& p : state.media.profiles)
        streams.profiles.push_back(p.token);
    for (const Recording& r : state.recordings.recordings)
        streams.recordings.push_back(r.token);
    return streams;
}

void attach(SimOnvifDevice& device, std::uint16_t rtspPort, MulticastHook hook) {
    device.configure([&](SimOnvifConfig& config) {
        config.rtspPort = rtspPort;
        config.onMulticastStreaming = [hook](const std::string& profile, const MulticastSettings& video,
                                             bool streaming) {
            // The range check comes before the narrowing cast, where 65536 would become 0. A port
            // outside 1 to 65535 drops the report.
            if (video.port > 0 && video.port <= 65535)
                hook(profile, video.ipv4, static_cast<std::uint16_t>(video.port), streaming);
        };
    });
}

void detach(SimOnvifDevice& device) {
    // Clears only the hook; the rtspPort that attach wrote stays in the configuration.
    device.configure([](SimOnvifConfig& config) { config.onMulticastStreaming = nullptr; });
}

}  // namespace xlsim::media
