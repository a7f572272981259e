// The PTZ base of cameras that offer at most the kit's own moves, presets, focus and iris: those stay the
// kit's, and every other operation of the interface (protocols, absolute, relative and direct moves, status,
// focus and iris modes, home, tours, patterns, menu and aux) answers the brand's "not supported" with nothing
// sent. A brand overrides what its camera does otherwise. The base's second set keeps the core's warning, but
// for getPatterns.
#pragma once

#include "adapters/kit/PtzControl.h"

namespace RPC::HttpRtsp::Kit {

class CBasicPtzControl : public CPtzControl {
public:
    using CPtzControl::CPtzControl;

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
    using CPtzControl::moveAbsolutely;
    using CPtzControl::moveDirectly;
    using CPtzControl::moveRelatively;
    using CPtzControl::removeTourPoint;
    using CPtzControl::setTour;
    using CPtzControl::startPatternRecord;
};

// The same for cameras that have no positions to go to at all: the second set's absolute, relative and direct
// moves answer the brand's "not supported" too.
class CPositionlessPtzControl : public CBasicPtzControl {
public:
    using CBasicPtzControl::CBasicPtzControl;

    bool moveAbsolutely(float, float, float, float) override { return notSupportedHere("moveAbsolutely"); }
    bool moveRelatively(float, float, float, float) override { return notSupportedHere("moveRelatively"); }
    bool moveDirectly(float, float, float, float) override { return notSupportedHere("moveDirectly"); }
    using CBasicPtzControl::moveAbsolutely;
    using CBasicPtzControl::moveDirectly;
    using CBasicPtzControl::moveRelatively;
};

}  // namespace RPC::HttpRtsp::Kit
