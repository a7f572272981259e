// The PTZ base of cameras that offer little: every move, preset, tour, pattern, focus and iris operation of the
// interface answers the brand's "not supported" with nothing sent, and the brand overrides what its camera does
// offer. The second set's tours (setTour with a string, getTours of a const table) keep the core's warning.
#pragma once

#include "adapters/kit/PtzControl.h"

namespace RPC::HttpRtsp::Kit {

class CRefusingPtzControl : public CPtzControl {
public:
    using CPtzControl::CPtzControl;

    bool getProtocolList(Json::Value&) override { return notSupportedHere("getProtocolList"); }
    bool getCurrentProtocolCaps(Json::Value&) override { return notSupportedHere("getCurrentProtocolCaps"); }
    bool reset() override { return notSupportedHere("reset"); }
    bool moveAbsolutely(const Space&) override { return notSupportedHere("moveAbsolutely"); }
    bool moveRelatively(const Space&) override { return notSupportedHere("moveRelatively"); }
    bool moveDirectly(const Space&) override { return notSupportedHere("moveDirectly"); }
    bool moveContinuously(const Space&, int) override { return notSupportedHere("moveContinuously"); }
    bool stopMove() override { return notSupportedHere("stopMove"); }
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
    bool removePattern(int) override { return notSupportedHere("removePattern"); }
    bool startPatternReplay(int) override { return notSupportedHere("startPatternReplay"); }
    bool stopPatternReplay(int) override { return notSupportedHere("stopPatternReplay"); }
    bool menuControl(const char*) override { return notSupportedHere("menuControl"); }
    bool auxControl(const char*, bool) override { return notSupportedHere("auxControl"); }
    bool moveAbsolutely(float, float, float, float) override { return notSupportedHere("moveAbsolutely"); }
    bool moveRelatively(float, float, float, float) override { return notSupportedHere("moveRelatively"); }
    bool moveDirectly(float, float, float, float) override { return notSupportedHere("moveDirectly"); }
    bool getPatterns(const Json::Value&) override { return notSupportedHere("getPatterns"); }

    using CPtzControl::addTourPoint;
    using CPtzControl::getPresets;
    using CPtzControl::getTours;
    using CPtzControl::menuControl;
    using CPtzControl::moveContinuously;
    using CPtzControl::removeTourPoint;
    using CPtzControl::setPreset;
    using CPtzControl::setTour;
    using CPtzControl::startPatternRecord;
};

}  // namespace RPC::HttpRtsp::Kit
