// The stream and PTZ of the CPKNC camera family, which the CPKNC, GE, CPRNC and Dynacolor brands share: a stream
// URL chosen by the camera's model, and PTZ through "/cgi-bin/com/ptz.cgi".
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "adapters/kit/RefusingPtzControl.h"
#include "adapters/kit/RtspMediaSession.h"
#include "xenolink/Timer.h"

namespace RPC::HttpRtsp {

// The stream of a model: most play "/h264" and "/h264_2"; some are switched to H.264 first; the models that
// stream by resolution play the sizes the host last chose (the device cache's "MainResolution" and
// "ExtraResolution", filled from the channel's default when empty), and a timer opens the running stream again
// once a second after the host has chosen other sizes.
class CCPKNCMediaSession : public Kit::CRtspMediaSession {
public:
    CCPKNCMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                       Quelto::Media::StreamType type);

    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    // The default sizes of a channel: main and extra "WxH".
    static std::pair<std::string, std::string> defaultResolutions(int channel);

private:
    void onUrlTimer(unsigned long);

    std::mutex m_urlMutex;  // the two sizes the URL was built for
    std::string m_mainResolution = "1280x720";
    std::string m_extraResolution = "1280x720";
    // Last: stopped first, before the members it reads are gone.
    Quelto::Bascor::CTimer m_urlTimer{"CPKNC_IPCUrlTime"};

    XL_CLOSED_BY_DELETE(CCPKNCMediaSession);
};

// Continuous pan and tilt in eight directions at speeds "1" to "100", automatic pan, zoom, focus and presets,
// one GET each. The last continuous move is kept, also when its request failed, and stopMove stops it (again,
// when called again); with none, stopMove sends the bare path. Everything else is not offered.
class CCPKNCPtzCtrl : public Kit::CRefusingPtzControl {
public:
    explicit CCPKNCPtzCtrl(CHttpClient& http);

    // The zero vector (pan and tilt both 0) sends nothing and is false, keeping the last move.
    bool moveContinuously(const Space& speed, int) override;
    bool stopMove() override;

    // The speed text of a speed index 1 to 8; empty outside.
    static std::string_view speedText(unsigned index);

    using CRefusingPtzControl::moveContinuously;

protected:
    bool send(const Kit::PtzCommand& command) override;
    bool sendStop(const Kit::PtzCommand& running) override;

private:
    bool sendPath(const std::string& path, const char* operation);
};

}  // namespace RPC::HttpRtsp
