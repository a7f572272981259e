// The base of every brand PTZ class: one answer for every operation a brand does not offer, and the brands'
// own command entry (start and stop with a command value such as {"Pan": {"cmd": "Left"}, "Speed": 4}).
// Operations that brands commonly lack log "Warning : can 't support %s function" and answer false; the rest
// keep the interface's "not supported" answer. Kit::CPtzControl builds the common moves on top of it.
#pragma once

#include <string>

#include <json/json.h>

#include "xenolink/IPtz.h"

namespace RPC::HttpRtsp {

class CHttpRtspPtzCtrlBase : public Quelto::Comm::IPtz {
public:
    CHttpRtspPtzCtrlBase();
    ~CHttpRtspPtzCtrlBase() override;
    CHttpRtspPtzCtrlBase(const CHttpRtspPtzCtrlBase&) = delete;
    CHttpRtspPtzCtrlBase& operator=(const CHttpRtspPtzCtrlBase&) = delete;

    // The PTZ manager owns the object.
    void destroy() override {}
    // "HttpRtsp::CHttpRtspPtzCtrlBase" for every brand PTZ class.
    Quelto::Bascor::CVersion getVersion() override;

    bool getProtocolList(Json::Value& list) override;
    bool getCurrentProtocolCaps(Json::Value& caps) override;
    bool reset() override;
    bool stopMove() override;
    bool isMoving(bool& moving) override;
    bool getStatus(Json::Value& status) override;
    bool attachStatusProc(const StatusProc& proc) override;
    bool detachStatusProc(const StatusProc& proc) override;
    bool setFocusMode(bool automatic) override;
    bool setFocusPoint(float x, float y) override;
    bool focusManually(float speed) override;
    bool setIrisMode(bool automatic) override;
    bool setIrisValue(float value) override;
    bool adjustIris(float change) override;
    bool gotoPreset(int preset) override;
    bool removePreset(int preset) override;
    bool setHomePosition() override;
    bool gotoHomePosition() override;
    bool removeTour(int tour) override;
    bool startTour(int tour) override;
    bool autoTour() override;
    bool stopTour(int tour) override;
    bool stopPatternRecord(int pattern) override;
    bool removePattern(int pattern) override;
    bool startPatternReplay(int pattern) override;
    bool stopPatternReplay(int pattern) override;
    bool auxControl(const char* name, bool on) override;

    // The brand's command entry: sends `command` to the camera. The base answers false, silently.
    virtual bool start(int channel, Json::Value& command);
    // Stops what `command` started. The base answers false, silently.
    virtual bool stop(int channel, Json::Value& command);

    using IPtz::addTourPoint;
    using IPtz::getPresets;
    using IPtz::getTours;
    using IPtz::menuControl;
    using IPtz::moveAbsolutely;
    using IPtz::moveContinuously;
    using IPtz::moveDirectly;
    using IPtz::moveRelatively;
    using IPtz::removeTourPoint;
    using IPtz::setPreset;
    using IPtz::setTour;
    using IPtz::startPatternRecord;
    // The second set of operations, each answering false with the warning line.
    virtual bool moveAbsolutely(float pan, float tilt, float zoom, float speed);
    virtual bool moveRelatively(float pan, float tilt, float zoom, float speed);
    virtual bool moveDirectly(float pan, float tilt, float zoom, float speed);
    virtual bool moveContinuously(float pan, float tilt, float zoom, int timeout);
    virtual bool setPreset(int preset, const std::string& name);
    virtual bool getPresets(const Json::Value& presets);
    virtual bool setTour(int tour, const std::string& name);
    virtual bool getTours(const Json::Value& tours);
    virtual bool addTourPoint(int tour, int preset, int dwell);
    virtual bool removeTourPoint(int tour, int point);
    virtual bool startPatternRecord(int pattern, const std::string& name);
    virtual bool getPatterns(const Json::Value& patterns);
    virtual bool menuControl(const std::string& command);

protected:
    // The warning default: logs the base's operation name and answers false.
    static bool warnUnsupported(const char* operation);
};

}  // namespace RPC::HttpRtsp
