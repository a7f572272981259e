// The Watchnet classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// Asks the camera for its stream paths ("/GetNetwork.cgi", "Path_Live1=" and "Path_Live2=") at every start,
// and plays that path on port 554 through the wrapper's repairs for these cameras.
class CWatchnetMediaSession final : public Kit::CRtspMediaSession {
public:
    CWatchnetMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                          Quelto::Media::StreamType type);
    // The port given is not used: the camera serves its streams on 554.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The path of a stream in the camera's "/GetNetwork.cgi" reply; nothing when it lacks the key, or the path
    // holds blanks or control characters.
    static std::optional<std::string> streamPath(const std::string& reply, Quelto::Media::StreamType type);
    // The URL is not handed out.
    bool GetStreamUrl(Json::Value&) override { return false; }
};

class CWatchnetEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

class CWatchnetConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

}  // namespace RPC::HttpRtsp
