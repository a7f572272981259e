#include "adapters/core/HttpRtspPtzCtrlBase.h"

#include "base/Log.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::HttpRtsp {

#define XL_PTZ_BASE_NAME "RPC::HttpRtsp::CHttpRtspPtzCtrlBase::"

CHttpRtspPtzCtrlBase::CHttpRtspPtzCtrlBase() {
    XL_LOG(kLogWarning, "%s called\n", XL_PTZ_BASE_NAME "CHttpRtspPtzCtrlBase");
}

CHttpRtspPtzCtrlBase::~CHttpRtspPtzCtrlBase() {
    XL_LOG(kLogWarning, "%s called\n", XL_PTZ_BASE_NAME "~CHttpRtspPtzCtrlBase");
}

Quelto::Bascor::CVersion CHttpRtspPtzCtrlBase::getVersion() {
    return Quelto::Component::makeVersion("HttpRtsp::CHttpRtspPtzCtrlBase", Quelto::Component::Versions::kAdapterMedia);
}

bool CHttpRtspPtzCtrlBase::warnUnsupported(const char* operation) {
    XL_LOG(kLogWarning, "Warning : can 't support %s function\n", operation);
    return false;
}

// The operations whose base answer is the warning line, named as the base names them.
#define XL_PTZ_WARN(signature, name) \
    bool CHttpRtspPtzCtrlBase::signature { return warnUnsupported(XL_PTZ_BASE_NAME name); }

XL_PTZ_WARN(getProtocolList(Json::Value&), "getProtocolList")
XL_PTZ_WARN(getCurrentProtocolCaps(Json::Value&), "getCurrentProtocolCaps")
XL_PTZ_WARN(reset(), "reset")
XL_PTZ_WARN(stopMove(), "stopMove")
XL_PTZ_WARN(isMoving(bool&), "isMoving")
XL_PTZ_WARN(getStatus(Json::Value&), "getStatus")
XL_PTZ_WARN(attachStatusProc(const StatusProc&), "attachStatusProc")
XL_PTZ_WARN(detachStatusProc(const StatusProc&), "detachStatusProc")
XL_PTZ_WARN(setFocusMode(bool), "setFocusMode")
XL_PTZ_WARN(setFocusPoint(float, float), "setFocusPoint")
XL_PTZ_WARN(focusManually(float), "focusManually")
XL_PTZ_WARN(setIrisMode(bool), "setIrisMode")
XL_PTZ_WARN(setIrisValue(float), "setIrisValue")
XL_PTZ_WARN(adjustIris(float), "adjustIris")
XL_PTZ_WARN(gotoPreset(int), "gotoPreset")
XL_PTZ_WARN(removePreset(int), "removePreset")
XL_PTZ_WARN(setHomePosition(), "setHomePosition")
XL_PTZ_WARN(gotoHomePosition(), "gotoHomePosition")
XL_PTZ_WARN(removeTour(int), "removeTour")
XL_PTZ_WARN(startTour(int), "startTour")
XL_PTZ_WARN(autoTour(), "autoTour")
XL_PTZ_WARN(stopTour(int), "stopTour")
XL_PTZ_WARN(stopPatternRecord(int), "stopPatternRecord")
XL_PTZ_WARN(removePattern(int), "removePattern")
XL_PTZ_WARN(startPatternReplay(int), "startPatternReplay")
XL_PTZ_WARN(stopPatternReplay(int), "stopPatternReplay")
XL_PTZ_WARN(auxControl(const char*, bool), "auxControl")
XL_PTZ_WARN(moveAbsolutely(float, float, float, float), "moveAbsolutely")
XL_PTZ_WARN(moveRelatively(float, float, float, float), "moveRelatively")
XL_PTZ_WARN(moveDirectly(float, float, float, float), "moveDirectly")
XL_PTZ_WARN(moveContinuously(float, float, float, int), "moveContinuously")
XL_PTZ_WARN(setPreset(int, const std::string&), "setPreset")
XL_PTZ_WARN(getPresets(const Json::Value&), "getPresets")
XL_PTZ_WARN(setTour(int, const std::string&), "setTour")
XL_PTZ_WARN(getTours(const Json::Value&), "getTours")
XL_PTZ_WARN(addTourPoint(int, int, int), "addTourPoint")
XL_PTZ_WARN(removeTourPoint(int, int), "removeTourPoint")
XL_PTZ_WARN(startPatternRecord(int, const std::string&), "startPatternRecord")
XL_PTZ_WARN(getPatterns(const Json::Value&), "getPatterns")
XL_PTZ_WARN(menuControl(const std::string&), "menuControl")
#undef XL_PTZ_WARN

bool CHttpRtspPtzCtrlBase::start(int, Json::Value&) { return false; }

bool CHttpRtspPtzCtrlBase::stop(int, Json::Value&) { return false; }

}  // namespace RPC::HttpRtsp
