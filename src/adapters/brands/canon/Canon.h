// Canon cameras: the stream "/profile1=u" on port 554, and PTZ as absolute positions sent to
// "/-wvhttp-01-/control?", one step for each continuous move.
#pragma once

#include <mutex>

#include "adapters/kit/RefusingPtzControl.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CCanonMediaSession final : public Kit::CRtspMediaSession {
public:
    CCanonMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                       Quelto::Media::StreamType type);
    // Every stream type plays the one profile on 554, whatever port the device cache holds.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CCanonMediaSession) = default;
};

// The controller keeps its own pan (-17000 to 17000) and tilt (-9000 to 1000) and never reads the camera's.
// A continuous move is one finished step of 100 per speed unit, so stopping sends nothing. Everything else the
// camera's control CGI could do is not offered.
class CCanonPtzCtrl final : public Kit::CRefusingPtzControl {
public:
    explicit CCanonPtzCtrl(CHttpClient& http);

    // One step in the direction of the signs of pan and tilt; the zero vector sends nothing and is false.
    bool moveContinuously(const Space& speed, int) override;
    // True; the camera has nothing to stop.
    bool stopMove() override;
    // Sends the step of a pan command ({"Pan": {"cmd": "LeftUp"}, "Speed": 3}); other commands are not sent.
    bool start(int channel, Json::Value& command) override;
    bool stop(int, Json::Value&) override { return true; }

    // The position last sent.
    int pan() const;
    int tilt() const;
    // The command of the last continuous move; null before the first.
    Json::Value lastCommand() const;

    static constexpr int kPanMin = -17000;
    static constexpr int kPanMax = 17000;
    static constexpr int kTiltMin = -9000;
    static constexpr int kTiltMax = 1000;

private:
    mutable std::mutex m_mutex;  // the position and the last command
    int m_pan = 0;
    int m_tilt = 0;
    Json::Value m_lastCommand;
};

}  // namespace RPC::HttpRtsp
