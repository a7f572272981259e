// ACTi cameras: one RTSP stream at the bare "rtsp://address:port", over UDP; PTZ through "/cgi-bin/encoder"
// with the credentials in the query; and a configuration that sets the camera up for streaming and publishes
// its RTSP port.
#pragma once

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/PtzControl.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CACTiMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
};

// Eight pan directions, zoom, stop, and presets 0 to 32; everything else is not supported.
class CACTiPtzCtrl final : public Kit::CPtzControl {
public:
    explicit CACTiPtzCtrl(CHttpClient& http);

    bool setPreset(int preset, const char* name) override;
    bool gotoPreset(int preset) override;
    bool removePreset(int preset) override;

    bool getProtocolList(Json::Value&) override { return notSupportedHere("getProtocolList"); }
    bool getCurrentProtocolCaps(Json::Value&) override { return notSupportedHere("getCurrentProtocolCaps"); }
    bool reset() override { return notSupportedHere("reset"); }
    bool moveAbsolutely(const Space&) override { return notSupportedHere("moveAbsolutely"); }
    bool moveRelatively(const Space&) override { return notSupportedHere("moveRelatively"); }
    bool moveDirectly(const Space&) override { return notSupportedHere("moveDirectly"); }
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
    bool removePattern(int) override { return notSupportedHere("removePattern"); }
    bool startPatternReplay(int) override { return notSupportedHere("startPatternReplay"); }
    bool stopPatternReplay(int) override { return notSupportedHere("stopPatternReplay"); }
    bool menuControl(const char*) override { return notSupportedHere("menuControl"); }
    bool auxControl(const char*, bool) override { return notSupportedHere("auxControl"); }
    bool getPatterns(const Json::Value&) override { return notSupportedHere("getPatterns"); }
    using CPtzControl::addTourPoint;
    using CPtzControl::getPresets;
    using CPtzControl::getTours;
    using CPtzControl::menuControl;
    using CPtzControl::moveAbsolutely;
    using CPtzControl::moveDirectly;
    using CPtzControl::moveRelatively;
    using CPtzControl::removeTourPoint;
    using CPtzControl::setPreset;
    using CPtzControl::setTour;
    using CPtzControl::startPatternRecord;

    // The highest preset number the camera stores.
    static constexpr int kMaxPreset = 32;

protected:
    bool send(const Kit::PtzCommand& command) override;
    bool sendStop(const Kit::PtzCommand& running) override;

private:
    bool sendQuery(Kit::PtzCommand const& command, bool starting);
};

// Sets the camera to one H.264 stream and reads its RTSP port into the device cache, at creation and at each
// "Base" read. No other table is served.
class CACTiConfigOprManager final : public Kit::CConfigManager {
public:
    explicit CACTiConfigOprManager(CHttpClient& http);

    // The RTSP port that a port reply names between single quotes; 554 for none, 0 or one out of range.
    static unsigned portOf(const std::string& body);

private:
    bool readBase(Json::Value& table);
};

}  // namespace RPC::HttpRtsp
