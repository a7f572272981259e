// YOKO cameras: one H.264 stream on "/h264" for both stream types, and alarms polled from
// "/cgi-bin/EventInfo_tag.cgi". The event handle is complete, but no factory offers it.
#pragma once

#include <optional>
#include <string>

#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CYOKOMediaSession final : public Kit::CModelNamingSession {
public:
    using CModelNamingSession::CModelNamingSession;
    // rtsp://address:port/h264 for the main and the extra stream; other stream types are refused.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.

protected:
    const char* noModelLine() const override { return "CYOKOConfigOprManager::update baseinfo failed!\n"; }

    XL_CLOSED_BY_DELETE(CYOKOMediaSession) = default;
};

// Polls the camera's event page every 5 s. A reading of 1 for "Motion_Detection" or "Alarm_in" is reported as
// a pulse of one second ("MoveDetection", then "AlarmLocal"), at every poll that reads it.
class CYoKoEventHandle final : public Kit::CEventHandle {
public:
    explicit CYoKoEventHandle(CHttpClient& http);

    // The host's events come from the camera only.
    bool notify(const std::string&, int, Action, const Json::Value*, const Json::Value*) override { return true; }

    struct Reading {
        int motion = 0;
        int alarmIn = 0;
    };
    // The camera's page, which must name all five of its keys; nothing when one is missing.
    static std::optional<Reading> parse(const std::string& body);

    static constexpr const char* kEventUri = "/cgi-bin/EventInfo_tag.cgi?EventInfo_tag=get";

private:
    void poll();
    void pulse(const char* code);

    XL_CLOSED_BY_DELETE(CYoKoEventHandle) = default;
};

}  // namespace RPC::HttpRtsp
