// Canon cameras: the stream "/profile1=u" on port 554, and PTZ as absolute positions sent to
// "/-wvhttp-01-/control?", one step for each continuous move.
#pragma once

#include <mutex>

#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CCanonMediaSession final : public Kit::CRtspMediaSession {
public:
    CCanonMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                       Quelto::Media::StreamType type);
    // Every stream type plays the one profile on 554, whatever port the device cache holds.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
};

// The controller keeps its own pan (-17000 to 17000) and tilt (-9000 to 1000) and never reads the camera's.
// A continuous move is one finished step of 100 per speed unit, so stopping sends nothing. Everything else the
// camera's control CGI could do is not offered.
class CCanonPtzCtrl final : public Kit::CPtzControl {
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

    bool getProtocolList(Json::Value&) override { return notSupportedHere("getProtocolList"); }
    bool getCurrentProtocolCaps(Json::Value&) override { return notSupportedHere("getCurrentProtocolCaps"); }
    bool reset() override { return notSupportedHere("reset"); }
    bool moveAbsolutely(const Space&) override { return notSupportedHere("moveAbsolutely"); }
    bool moveRelatively(const Space&) override { return notSupportedHere("moveRelatively"); }
    bool moveDirectly(const Space&) override { return notSupportedHere("moveDirectly"); }
    bool moveAbsolutely(float, float, float, float) override { return notSupportedHere("moveAbsolutely"); }
    bool moveRelatively(float, float, float, float) override { return notSupportedHere("moveRelatively"); }
    bool moveDirectly(float, float, float, float) override { return notSupportedHere("moveDirectly"); }
    bool isMoving(bool&) override { return notSupportedHere("isMoving"); }
    bool getStatus(Json::Value&) override { return notSupportedHere("getStatus"); }
    bool attachStatusProc(const StatusProc&) override { return notSupportedHere("attachStatusProc"); }
    bool detachStatusProc(const StatusProc&) override { return notSupportedHere("detachStatusProc"); }
    bool setFocusMode(bool) override { return notSupportedHere("setFocusMode"); }
    bool setFocusPoint(float, float) override { return notSupportedHere("setFocusPoint"); }
    bool focusManually(float) override { return notSupportedHere("focusManually"); }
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
    using CPtzControl::removeTourPoint;
    using CPtzControl::setPreset;
    using CPtzControl::setTour;
    using CPtzControl::startPatternRecord;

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
