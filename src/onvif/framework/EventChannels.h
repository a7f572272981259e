// Which of a camera's channels an event comes from: the video source that the event's Source names, by its own
// token or by that of a video source configuration, found in the profile table that the framework read. A
// camera with several video sources reports the same topic for each of them, told apart by these items alone.
#pragma once

#include <json/value.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

class VideoSourceChannels {
public:
    using Items = std::vector<std::pair<std::string, std::string>>;  // {Name, Value} of each SimpleItem

    VideoSourceChannels() = default;
    // From a profile table ({"Profiles": [channel][stream]}, as the information cache keeps it).
    explicit VideoSourceChannels(const Json::Value& table);
    // The camera's, from the information cache, which asks the camera when its profiles are stale; none when
    // they cannot be had.
    static VideoSourceChannels of(const Quelto::Component::ServerInfo& device);

    // The channel of the first Source item named for a video source (`Source`, `VideoSource`, `VideoSourceToken`,
    // `VideoSourceConfigurationToken`, or a name ending in one of these) whose value is a known video source or
    // configuration token; 0 when none is.
    int channelOf(const Items& sourceItems) const;

private:
    std::map<std::string, int, std::less<>> m_sources;         // VideoSourceToken
    std::map<std::string, int, std::less<>> m_configurations;  // VideoSourceConfigurationToken
};

}  // namespace RPC::Onvif
