// The Xunmei classes. Each is the kit's base until the brand's own behaviour is built on it.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// rtsp://user:password@address:port/ipcamera.live (the extra stream: /ipcamera.sub), the user information
// percent-encoded; GET_PARAMETER keeps the session alive.
class CXunMeiMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.
    bool GetStreamUrl(Json::Value&) override { return false; }
};

// The lens focus only, through "/cgi-bin/videoparam.cgi" (group "machAF"): setFocusMode(false) starts the
// automatic focus, after one login, and getStatus reads the focus state and the lens position. Moves, stops and
// manual focus do nothing and answer true; everything else is false.
class CXunMeiPtzCtrl final : public Kit::CPtzControl {
public:
    using CPtzControl::CPtzControl;

    bool getStatus(Json::Value& status) override;
    // False starts the camera's automatic focus, as hosts have always asked for it; true has no request of
    // the camera's and is false.
    bool setFocusMode(bool mode) override;
    bool moveContinuously(const Space&, int) override { return true; }
    bool stopMove() override { return true; }
    bool focusManually(float) override { return true; }
    bool start(int, Json::Value&) override { return true; }
    bool stop(int, Json::Value&) override { return true; }

    bool getProtocolList(Json::Value&) override { return notSupportedHere("getProtocolList"); }
    bool getCurrentProtocolCaps(Json::Value&) override { return notSupportedHere("getCurrentProtocolCaps"); }
    bool reset() override { return notSupportedHere("reset"); }
    bool moveAbsolutely(const Space&) override { return notSupportedHere("moveAbsolutely"); }
    bool moveRelatively(const Space&) override { return notSupportedHere("moveRelatively"); }
    bool moveDirectly(const Space&) override { return notSupportedHere("moveDirectly"); }
    bool isMoving(bool&) override { return notSupportedHere("isMoving"); }
    bool attachStatusProc(const StatusProc&) override { return notSupportedHere("attachStatusProc"); }
    bool detachStatusProc(const StatusProc&) override { return notSupportedHere("detachStatusProc"); }
    bool setFocusPoint(float, float) override { return notSupportedHere("setFocusPoint"); }
    bool setIrisMode(bool) override { return notSupportedHere("setIrisMode"); }
    bool setIrisValue(float) override { return notSupportedHere("setIrisValue"); }
    bool adjustIris(float) override { return notSupportedHere("adjustIris"); }
    bool setPreset(int, const char*) override { return notSupportedHere("setPreset"); }
    bool getPresets(Json::Value&) override { return notSupportedHere("getPresets"); }
    bool gotoPreset(int) override { return notSupportedHere("gotoPreset"); }
    bool removePreset(int) override { return notSupportedHere("removePreset"); }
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
    using CPtzControl::moveContinuously;
    using CPtzControl::removeTourPoint;
    using CPtzControl::setPreset;
    using CPtzControl::setTour;
    using CPtzControl::startPatternRecord;

private:
    bool logIn();

    std::mutex m_loginMutex;
    bool m_loggedIn = false;  // the first successful login holds for the control's life
};

class CXunMeiEventHandle : public Kit::CEventHandle {
public:
    using CEventHandle::CEventHandle;
};

class CXunMeiConfigOprManager : public Kit::CConfigManager {
public:
    using CConfigManager::CConfigManager;
};

}  // namespace RPC::HttpRtsp
