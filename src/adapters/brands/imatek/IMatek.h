// IMatek cameras: three model families, told apart by which CGI answers, each with its own RTSP paths; motion
// pushed to the web server on port 8181. No factory offers the alarms or the configuration to a host: the
// configuration manager exists for the family that it stores, which the stream needs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// The stream of the family that the configuration manager stored as the camera's "ModelName".
class CIMatekMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CIMatekMediaSession) = default;
};

// The camera is told to push its motion notifications to "/cgi-bin/test.cgi?action=query..." on port 8181;
// each push with a zone bit set is a "MoveDetection" pulse of one second on its channel.
class CIMatekEventHandle final : public Kit::CEventHandle {
public:
    explicit CIMatekEventHandle(CHttpClient& http);

    // The host's own events are not passed on: the procedures hear only the camera. True.
    bool notify(const std::string&, int, Action, const Json::Value*, const Json::Value*) override { return true; }

    static constexpr const char* kPushPrefix = "/cgi-bin/test.cgi?action=query";

    struct Push {
        std::string code;  // "MoveDetection", or empty when no zone is set
        int channel = 0;
    };
    // What a pushed path reports; nothing for a path that is not a push or carries no zone bits.
    static std::optional<Push> parsePush(std::string_view path);

private:
    bool setUp(const std::string& localAddress);

    Kit::PulseReporter m_pulses;

    XL_CLOSED_BY_DELETE(CIMatekEventHandle) = default;
};

// Serves "Base" only, from the model-family probe, which the constructor runs once.
class CIMatekConfigOprManager final : public Kit::CConfigManager {
public:
    explicit CIMatekConfigOprManager(CHttpClient& http);

private:
    bool readBase(Json::Value& table);
};

}  // namespace RPC::HttpRtsp
