// The PTZ base of cameras whose missing operations answer a plain false, with no log line and the last error
// left alone: every move, preset, tour, pattern, focus and iris operation of the interface that the brand does
// not override.
#pragma once

#include "adapters/kit/PtzControl.h"

namespace RPC::HttpRtsp::Kit {

// The overrides answer false at once and touch neither the camera, the running movement nor their
// arguments. Continuous moves, stopMove, setting, calling and removing presets, focus and iris
// changes, start and stop are not overridden, so they still run CPtzControl's code and reach the
// brand's send and sendStop. The using declarations at the end bring back the base overloads that
// overrides of the same name would hide.
class CQuietPtzControl : public CPtzControl {
public:
    using CPtzControl::CPtzControl;

    bool getProtocolList(Json::Value&) override { return false; }
    bool getCurrentProtocolCaps(Json::Value&) override { return false; }
    bool reset() override { return false; }
    bool moveAbsolutely(const Space&) override { return false; }
    bool moveRelatively(const Space&) override { return false; }
    bool moveDirectly(const Space&) override { return false; }
    // False means that there is no answer, not that the camera stands still; the caller's bool
    // keeps its old value.
    bool isMoving(bool&) override { return false; }
    bool getStatus(Json::Value&) override { return false; }
    // The callback is not kept, so it is never called from here.
    bool attachStatusProc(const StatusProc&) override { return false; }
    bool detachStatusProc(const StatusProc&) override { return false; }
    // Only the mode is refused: focusManually still sends its command.
    bool setFocusMode(bool) override { return false; }
    bool setFocusPoint(float, float) override { return false; }
    bool setIrisMode(bool) override { return false; }
    bool setIrisValue(float) override { return false; }
    // The caller's value is left as it was, not emptied.
    bool getPresets(Json::Value&) override { return false; }
    bool setHomePosition() override { return false; }
    bool gotoHomePosition() override { return false; }
    bool removeTour(int) override { return false; }
    bool addTourPoint(int, int, int, int, float) override { return false; }
    bool removeTourPoint(int, int, int) override { return false; }
    bool startTour(int) override { return false; }
    bool autoTour() override { return false; }
    bool stopTour(int) override { return false; }
    bool startPatternRecord(int, const char*) override { return false; }
    bool stopPatternRecord(int) override { return false; }
    bool removePattern(int) override { return false; }
    bool startPatternReplay(int) override { return false; }
    bool stopPatternReplay(int) override { return false; }
    bool menuControl(const char*) override { return false; }
    bool auxControl(const char*, bool) override { return false; }
    using CPtzControl::addTourPoint;
    using CPtzControl::getPresets;
    using CPtzControl::menuControl;
    using CPtzControl::moveAbsolutely;
    using CPtzControl::moveDirectly;
    using CPtzControl::moveRelatively;
    using CPtzControl::removeTourPoint;
    using CPtzControl::startPatternRecord;
};

}  // namespace RPC::HttpRtsp::Kit
