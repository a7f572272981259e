// AXIS cameras: streams on "/axis-media/media.amp", PTZ steps through "/axis-cgi/com/ptz.cgi", motion from the
// held "/axis-cgi/motion/motiondata.cgi" stream, and settings through "/axis-cgi/param.cgi" and
// "/axis-cgi/date.cgi".
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/BasicPtzControl.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"
#include "adapters/kit/SideObjects.h"

namespace RPC::HttpRtsp {

class CAXISMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    // Profile "Quality" for the main stream, "Balanced" for the extra one.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.

    XL_CLOSED_BY_DELETE(CAXISMediaSession) = default;
};

// Moves are steps (the camera's continuous mode is never chosen); stop and stopMove send the bare CGI path.
class CAXISPtzCtrl final : public Kit::CPositionlessPtzControl {
public:
    explicit CAXISPtzCtrl(CHttpClient& http);

    bool moveContinuously(const Space& speed, int) override;
    bool start(int channel, Json::Value& command) override;
    bool stop(int channel, Json::Value& command) override;
    // The camera has no query for it.
    bool isMoving(bool&) override { return false; }

    using CPositionlessPtzControl::moveContinuously;

protected:
    bool send(const Kit::PtzCommand& command) override;
    bool sendStop(const Kit::PtzCommand&) override { return sendBare(); }
    bool noRunningStop() override { return sendBare(); }

private:
    bool sendBare();
};

// "VideoMotion" from the camera's motion-level stream: three levels at or above their thresholds within one
// tick's read report a start, on every such tick; the first tick without them after that reports the stop.
class CAXISEventHandle final : public Kit::CEventHandle {
public:
    explicit CAXISEventHandle(CHttpClient& http);

    static constexpr const char* kMotionUri =
        "/axis-cgi/motion/motiondata.cgi?Name=Temp&ImageSource=0&WindowType=include&Left=0&Right=9999&Top=0"
        "&Bottom=9999&Sensitivity=90&History=90&ObjectSize=20";
    // Whether one read of the stream reports motion.
    static bool reportsMotion(std::string_view text);
    // The request, with the Digest answer to `challenge` when there is one.
    std::string request(const std::optional<Kit::Challenge>& challenge) const;

private:
    void onData(std::string& buffer);

    Kit::RepeatReporter m_reporter;

    XL_CLOSED_BY_DELETE(CAXISEventHandle);
};

class CAXISDeviceCtrlManager final : public Kit::CInertDeviceControl {
public:
    using CInertDeviceControl::CInertDeviceControl;
};

struct WH {
    int width = 0;
    int height = 0;
};

class CAXISConfigOprManager final : public Kit::CConfigManager {
public:
    // Reads "Base", "Capability", "Encode" and "ChannelTitle" once, so that the device cache holds them.
    explicit CAXISConfigOprManager(CHttpClient& http);

    // A camera's resolution text or a host name to the host's name, recording the camera's text; "unsupported"
    // for a size the camera knows and the host does not, empty for an unknown one. With `reverse`, a canonical
    // "WxH" back to the camera's text: the camera's own text of that size first.
    std::string ResolveResolution(const std::string& resolution, bool reverse);
    // The size of a camera's text, measured by the canonical size of its row.
    WH ConvertRes2WH(const std::string& resolution);

private:
    bool readBase(Json::Value& table);
    bool readCapability(Json::Value& table);
    bool readEncode(Json::Value& table);
    bool writeEncode(const Json::Value& table);
    bool readChannelTitle(Json::Value& table);
    bool writeChannelTitle(const Json::Value& table);
    bool readMotion(Json::Value& table);
    bool writeMotion(const Json::Value& table);
    bool writeTime(const Json::Value& table);
    std::optional<std::string> list(const std::string& group);

    std::mutex m_mutex;                                     // the resolution map
    std::map<std::string, std::string> m_mapAXISRes2QLRes;  // the camera's text to the canonical "WxH"
    bool m_capabilityRead = false;                          // the map holds the camera's sizes

    // Reads the capability table once, for the names of the camera's sizes that the encode table uses.
    void learnSizes();
};

}  // namespace RPC::HttpRtsp
