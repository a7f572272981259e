// Airpop cameras: one stream, "/480i" over UDP, whose frames the RTSP wrapper repairs (the parameter sets that
// key frames lack). The configuration holds nothing: every table it knows fails, so a login fails too, and the
// streams work without one.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CAirpopMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CAirpopMediaSession) = default;
};

// Sends nothing. A table it knows is refused (the table gets a null member of its name); any other name
// answers true with the table as it was. Every write is false.
class CAirpopConfigOprManager final : public Kit::CConfigManager {
public:
    explicit CAirpopConfigOprManager(CHttpClient& http);
    bool getConfig(const char* name, Json::Value& table) override;
    bool setConfig(const char*, const Json::Value&, int&, int) override { return false; }
};

}  // namespace RPC::HttpRtsp
