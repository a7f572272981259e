#include "gb28181/components/GB28181Ptz.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Log.h"
#include "gb28181/components/GB28181DeviceLookup.h"
#include "gb28181/signalling/Records.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::GB28181 {

namespace {

// Command codes of the PTZ command's fourth byte.
constexpr uint8_t kPanRight = 0x01, kPanLeft = 0x02, kTiltDown = 0x04, kTiltUp = 0x08, kZoomIn = 0x10, kZoomOut = 0x20;
constexpr uint8_t kFocusStop = 0x40, kFocusFar = 0x41, kFocusNear = 0x42, kIrisOpen = 0x44, kIrisClose = 0x48;
constexpr uint8_t kSetPreset = 0x81, kGotoPreset = 0x82, kRemovePreset = 0x83, kAddTourPoint = 0x84,
                  kRemoveTourPoint = 0x85, kStartTour = 0x88;

float clampUnit(float value) { return std::clamp(value, -1.0f, 1.0f); }

}  // namespace

std::string ptzCommandText(PtzCommand command) {
    unsigned sum = 0;
    for (size_t i = 0; i < 7; ++i)
        sum += command[i];
    command[7] = static_cast<uint8_t>(sum);
    char text[17] = {};
    for (size_t i = 0; i < command.size(); ++i)
        std::snprintf(text + 2 * i, 3, "%02X", command[i]);
    return text;
}

uint8_t ptzSpeedByte(float speed) {
    if (!std::isfinite(speed))
        return 0;
    return static_cast<uint8_t>(std::fabs(clampUnit(speed)) * 255.0f);
}

CGB28181IPtz::CGB28181IPtz(std::string address, std::string deviceId, int channel)
    : m_address(std::move(address)), m_deviceId(std::move(deviceId)), m_channel(channel) {}

Quelto::Bascor::CVersion CGB28181IPtz::getVersion() {
    return Quelto::Component::makeVersion("GB28181IPtz", Quelto::Component::Versions::kProtocol);
}

bool CGB28181IPtz::send(uint8_t code, uint8_t data1, uint8_t data2, uint8_t data3, int level) {
    DeviceCmdRequest request;
    request.deviceIp = m_address;
    request.deviceId = m_deviceId;
    request.channelIndex = m_channel;
    request.command = ptzCommandText({0xA5, 0x0F, 0x4D, code, data1, data2, data3, 0});
    XL_LOG(level, "PTZCmd: %s\n", request.command.c_str());
    return handleOperation(Op::ptzControl, request) >= 0;
}

bool CGB28181IPtz::moveContinuously(const Space& speed, int) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IPtz::moveContinuously", false, [&] {
        XL_LOG(kLogWarning, "moveContinuously\n");
        uint8_t code = 0;
        if (speed.pan > 0)
            code |= kPanRight;
        if (speed.pan < 0)
            code |= kPanLeft;
        if (speed.tilt < 0)
            code |= kTiltDown;
        if (speed.tilt > 0)
            code |= kTiltUp;
        if (speed.zoom > 0)
            code |= kZoomIn;
        if (speed.zoom < 0)
            code |= kZoomOut;
        return send(code, ptzSpeedByte(speed.pan), ptzSpeedByte(speed.tilt), ptzSpeedByte(speed.zoom),
                    code == 0 ? kLogInfo : kLogWarning);
    });
}

bool CGB28181IPtz::stopMove() {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IPtz::stopMove", false, [&] {
        XL_LOG(kLogWarning, "stopMove\n");
        return send(0, 0, 0, 0, kLogInfo);
    });
}

bool CGB28181IPtz::focusManually(float change) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IPtz::focusManually", false, [&] {
        XL_LOG(kLogDebug, "focusManually called,change=%f\n", change);
        change = std::isfinite(change) ? clampUnit(change) : 0.0f;
        const uint8_t code = change > 0 ? kFocusFar : change < 0 ? kFocusNear : kFocusStop;
        return send(code, ptzSpeedByte(change), 0, 0);
    });
}

bool CGB28181IPtz::adjustIris(float change) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IPtz::adjustIris", false, [&] {
        XL_LOG(kLogDebug, "adjustIris called change=%f\n", change);
        change = std::isfinite(change) ? clampUnit(change) : 0.0f;
        const uint8_t code = change > 0 ? kIrisOpen : change < 0 ? kIrisClose : kFocusStop;
        return send(code, 0, ptzSpeedByte(change), 0);
    });
}

bool CGB28181IPtz::presetCommand(uint8_t code, int preset) {
    if (preset >= kMaxPreset) {
        XL_LOG(kLogError, "index[%d] over protocol allowed max num\n", preset);
        return false;
    }
    return send(code, 0, static_cast<uint8_t>(preset), 0);
}

bool CGB28181IPtz::setPreset(int preset, const char* name) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IPtz::setPreset", false, [&] {
        XL_LOG(kLogWarning, "setPreset called,preset=%d,name=%s\n", preset, name != nullptr ? name : "");
        return presetCommand(kSetPreset, preset);
    });
}

bool CGB28181IPtz::gotoPreset(int preset) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IPtz::gotoPreset", false, [&] {
        XL_LOG(kLogWarning, "gotoPreset called,preset=%d\n", preset);
        return presetCommand(kGotoPreset, preset);
    });
}

bool CGB28181IPtz::removePreset(int preset) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IPtz::removePreset", false, [&] {
        XL_LOG(kLogDebug, "removePreset called,%d\n", preset);
        return presetCommand(kRemovePreset, preset);
    });
}

bool CGB28181IPtz::removeTour(int tour) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IPtz::removeTour", false, [&] {
        XL_LOG(kLogWarning, "removeTour called,preset=%d\n", tour);
        return send(kRemoveTourPoint, static_cast<uint8_t>(tour), 1, 0);
    });
}

bool CGB28181IPtz::addTourPoint(int tour, int, int preset, int, float) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IPtz::addTourPoint", false, [&] {
        return send(kAddTourPoint, static_cast<uint8_t>(tour), static_cast<uint8_t>(preset), 0);
    });
}

bool CGB28181IPtz::removeTourPoint(int tour, int, int preset) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IPtz::removeTourPoint", false, [&] {
        return send(kRemoveTourPoint, static_cast<uint8_t>(tour), static_cast<uint8_t>(preset), 1);
    });
}

bool CGB28181IPtz::startTour(int tour) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IPtz::startTour", false,
                                                 [&] { return send(kStartTour, static_cast<uint8_t>(tour), 0, 1); });
}

bool CGB28181IPtz::stopTour(int) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181IPtz::stopTour", false, [&] { return stopMove(); });
}

}  // namespace RPC::GB28181
