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
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"
#include "adapters/kit/SideObjects.h"

namespace RPC::HttpRtsp {

class CAXISMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    // Profile "Quality" for the main stream, "Balanced" for the extra one.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.
};

// Moves are steps (the camera's continuous mode is never chosen); stop and stopMove send the bare CGI path.
class CAXISPtzCtrl final : public Kit::CPtzControl {
public:
    explicit CAXISPtzCtrl(CHttpClient& http);

    bool moveContinuously(const Space& speed, int) override;
    bool start(int channel, Json::Value& command) override;
    bool stop(int channel, Json::Value& command) override;
    // The camera has no query for it.
    bool isMoving(bool&) override { return false; }

    // What the camera's PTZ CGI does not offer.
    bool getProtocolList(Json::Value&) override { return notSupportedHere("getProtocolList"); }
    bool getCurrentProtocolCaps(Json::Value&) override { return notSupportedHere("getCurrentProtocolCaps"); }
    bool reset() override { return notSupportedHere("reset"); }
    bool moveAbsolutely(const Space&) override { return notSupportedHere("moveAbsolutely"); }
    bool moveAbsolutely(float, float, float, float) override { return notSupportedHere("moveAbsolutely"); }
    bool moveRelatively(const Space&) override { return notSupportedHere("moveRelatively"); }
    bool moveRelatively(float, float, float, float) override { return notSupportedHere("moveRelatively"); }
    bool moveDirectly(const Space&) override { return notSupportedHere("moveDirectly"); }
    bool moveDirectly(float, float, float, float) override { return notSupportedHere("moveDirectly"); }
    bool getStatus(Json::Value&) override { return notSupportedHere("getStatus"); }
    bool attachStatusProc(const StatusProc&) override { return notSupportedHere("attachStatusProc"); }
    bool detachStatusProc(const StatusProc&) override { return notSupportedHere("detachStatusProc"); }
    bool setFocusMode(bool) override { return notSupportedHere("setFocusMode"); }
    bool setFocusPoint(float, float) override { return notSupportedHere("setFocusPoint"); }
    bool setIrisMode(bool) override { return notSupportedHere("setIrisMode"); }
    bool setIrisValue(float) override { return notSupportedHere("setIrisValue"); }
    bool getPresets(Json::Value&) override { return notSupportedHere("getPresets"); }
    bool setHomePosition() override { return notSupportedHere("setHomePosition"); }
    bool gotoHomePosition() override { return notSupportedHere("gotoHomePosition"); }
    bool setTour(int, const char*) override { return notSupportedHere("setTour"); }
    bool getTours(Json::Value&) override { return notSupportedHere("getTours"); }
    bool removeTour(int) override { return notSupportedHere("removeTour"); }
    bool addTourPoint(int, int, int, int, float) override { return notSupportedHere("addTourPoint"); }
    bool removeTourPoint(int, int, int) override { return notSupportedHere("removeTourPoint"); }
    bool startTour(int) override { return notSupportedHere("startTour"); }
    bool autoTour() override { return notSupportedHere("autoTour"); }
    bool stopTour(int) override { return notSupportedHere("stopTour"); }
    bool startPatternRecord(int, const char*) override { return notSupportedHere("startPatternRecord"); }
    bool stopPatternRecord(int) override { return notSupportedHere("stopPatternRecord"); }
    bool getPatterns(const Json::Value&) override { return notSupportedHere("getPatterns"); }
    bool removePattern(int) override { return notSupportedHere("removePattern"); }
    bool startPatternReplay(int) override { return notSupportedHere("startPatternReplay"); }
    bool stopPatternReplay(int) override { return notSupportedHere("stopPatternReplay"); }
    bool menuControl(const char*) override { return notSupportedHere("menuControl"); }
    bool auxControl(const char*, bool) override { return notSupportedHere("auxControl"); }
    using CPtzControl::addTourPoint;
    using CPtzControl::getPresets;
    using CPtzControl::getTours;
    using CPtzControl::menuControl;
    using CPtzControl::removeTourPoint;
    using CPtzControl::setTour;
    using CPtzControl::startPatternRecord;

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
    ~CAXISEventHandle() override;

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
};

}  // namespace RPC::HttpRtsp
