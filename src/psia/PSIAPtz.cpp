#include "psia/PSIAPtz.h"

#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/Json.h"
#include "base/Log.h"
#include "platform/runtime/NoThrow.h"
#include "psia/PSIAMsgHandle.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::PSIA {

namespace {

constexpr const char* kPtzChannels = "/PSIA/PTZ/channels";

// Host values are floats; the device takes whole numbers, cut toward zero (and held within reach of an int, so
// that a picture size from the device cannot carry a product beyond it).
int truncated(double value) { return static_cast<int>(std::clamp(value, -1e9, 1e9)); }

// A vector with a component that is no number (NaN, infinite) moves nothing.
bool finite(const Quelto::Comm::IPtz::Space& vector, const char* operation) {
    if (std::isfinite(vector.pan) && std::isfinite(vector.tilt) && std::isfinite(vector.zoom))
        return true;
    XL_LOG(kLogError, "%s: refused a vector that is not finite\n", operation);
    return false;
}

std::string presetName(int preset) { return "PSIA-" + std::to_string(preset); }

Json::Value request(const Json::Value& body = Json::Value(Json::objectValue)) { return body; }

Json::Value pathOnly(const std::string& path) {
    Json::Value value(Json::objectValue);
    value["urlPath"] = path;
    return value;
}

}  // namespace

CPSIAIPtz::CPSIAIPtz(int channel, const ServerInfo& server) : m_server(server), m_channel(channel) {
    if (!getPtzID())
        XL_LOG(kLogError, "get Ptz channels ID fail! The RPC may not support PTZ!\n");
}

Quelto::Bascor::CVersion CPSIAIPtz::getVersion() {
    return Quelto::Component::makeVersion("PSIAClientPtz", Quelto::Component::Versions::kProtocol);
}

bool CPSIAIPtz::getPtzID() {
    CPSIAMsgHandle handle(m_server);
    Json::Value streams;
    Json::Value ptzChannels;
    if (!handle.GetPsiaInfo(pathOnly("/PSIA/Streaming/channels"), streams) ||
        !handle.GetPsiaInfo(pathOnly(kPtzChannels), ptzChannels)) {
        XL_LOG(kLogError, "GetPsiaInfo is failed!\n");
        return false;
    }
    const auto list = asList(element(streams, {"StreamingChannelList", "StreamingChannel"}));
    std::string mainId;
    std::string subId;
    if (m_channel >= 0) {
        const size_t main = 2 * static_cast<size_t>(m_channel);
        if (main < list.size())
            mainId = readString(*list[main], {"id"});
        if (main + 1 < list.size())
            subId = readString(*list[main + 1], {"id"});
    }
    for (const Json::Value* ptz : asList(element(ptzChannels, {"PTZChannelList", "PTZChannel"}))) {
        const std::string input = readString(*ptz, {"videoInputID"});
        if (input.empty() || (input != mainId && input != subId))
            continue;
        const std::string id = readString(*ptz, {"id"});
        if (!isPlainToken(id) || !isPlainToken(input)) {
            XL_LOG(kLogError, "refused the PTZ channel of video input %s: its id is malformed\n", input.c_str());
            continue;
        }
        m_ptzId = id;
        m_videoInputId = input;
        return true;
    }
    XL_LOG(kLogError, "No PTZChannel Matched Cur StreamingChannel!\n");
    return true;
}

std::string CPSIAIPtz::path(const std::string& tail) const {
    if (m_ptzId.empty()) {
        XL_LOG(kLogError, "Ptz channels ID: m_strPtzID is empty!\n");
        return {};
    }
    return std::string(kPtzChannels) + "/" + m_ptzId + tail;
}

bool CPSIAIPtz::write(const char* operation, const std::string& tail, Json::Value body) const {
    return call(&CPSIAMsgHandle::SetPsiaInfo, "SetPsiaInfo", operation, tail, std::move(body));
}

bool CPSIAIPtz::remove(const char* operation, const std::string& tail, Json::Value body) const {
    return call(&CPSIAMsgHandle::DeletePsiaInfo, "DeletePsiaInfo", operation, tail, std::move(body));
}

bool CPSIAIPtz::call(bool (CPSIAMsgHandle::*method)(const Json::Value&, Json::Value&), const char* methodName,
                     const char* operation, const std::string& tail, Json::Value body) const {
    const std::string url = path(tail);
    if (url.empty())
        return false;
    body["urlPath"] = url;
    Json::Value reply;
    CPSIAMsgHandle handle(m_server);
    if (!(handle.*method)(body, reply)) {
        XL_LOG(kLogError, "%s is failed, strReqUrl is: %s\n", methodName, url.c_str());
        return false;
    }
    return parseRspStatus(reply, operation);
}

bool CPSIAIPtz::read(const std::string& tail, Json::Value& reply) const {
    const std::string url = path(tail);
    if (url.empty())
        return false;
    CPSIAMsgHandle handle(m_server);
    if (!handle.GetPsiaInfo(pathOnly(url), reply)) {
        XL_LOG(kLogError, "GetPsiaInfo is failed, strReqUrl is: %s\n", url.c_str());
        return false;
    }
    return true;
}

bool CPSIAIPtz::getResolution(int& width, int& height) const {
    Json::Value reply;
    CPSIAMsgHandle handle(m_server);
    if (!handle.GetPsiaInfo(pathOnly("/PSIA/Streaming/channels/" + m_videoInputId), reply)) {
        XL_LOG(kLogError, "GetPsiaInfo is failed!\n");
        return false;
    }
    const Json::Value& video = element(reply, {"StreamingChannel", "Video"});
    if (video.empty())
        return false;
    width = textInt(element(video, {"videoResolutionWidth"}));
    height = textInt(element(video, {"videoResolutionHeight"}));
    return true;
}

bool CPSIAIPtz::moveContinuously(const Space& speed, int) {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAIPtz::moveContinuously", false, [&] {
        if (!finite(speed, "moveContinuously"))
            return false;
        Json::Value body;
        body["PTZData"]["pan"] = truncated(speed.pan * 100);
        body["PTZData"]["tilt"] = truncated(speed.tilt * 100);
        body["PTZData"]["zoom"] = truncated(speed.zoom * 100);
        return write("moveContinuously", "/continuous", body);
    });
}

bool CPSIAIPtz::stopMove() {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAIPtz::stopMove", false, [&] {
        Json::Value body;
        body["PTZData"]["pan"] = 0;
        body["PTZData"]["tilt"] = 0;
        body["PTZData"]["zoom"] = 0;
        return write("stopMove", "/continuous", body);
    });
}

bool CPSIAIPtz::moveAbsolutely(const Space& position) {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAIPtz::moveAbsolutely", false, [&] {
        if (!finite(position, "moveAbsolutely"))
            return false;
        Json::Value body;
        Json::Value& absolute = body["PTZData"]["Absolute"];
        absolute["azimuth"] = truncated(position.pan * 180) + 180;
        absolute["elevation"] = truncated(position.tilt * 90);
        absolute["absoluteZoom"] = truncated(position.zoom * 100);
        return write("moveAbsolutely", "/absolute", body);
    });
}

bool CPSIAIPtz::gotoHomePosition() {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAIPtz::gotoHomePosition", false, [&] {
        Json::Value body;
        Json::Value& absolute = body["PTZData"]["Absolute"];
        absolute["elevation"] = 0;
        absolute["azimuth"] = 0;
        absolute["absoluteZoom"] = 0;
        return write("gotoHomePosition", "/absolute", body);
    });
}

bool CPSIAIPtz::moveFrame(const Space& position, const char* operation, int& width, int& height) const {
    if (!finite(position, operation) || path("").empty())
        return false;
    if (!getResolution(width, height)) {
        XL_LOG(kLogError, "getResolution is failed\n");
        return false;
    }
    return true;
}

bool CPSIAIPtz::moveRelatively(const Space& position) {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAIPtz::moveRelatively", false, [&] {
        int width = 0;
        int height = 0;
        if (!moveFrame(position, "moveRelatively", width, height))
            return false;
        Json::Value body;
        Json::Value& relative = body["PTZData"]["Relative"];
        relative["positionX"] = truncated((position.pan + 1) * static_cast<float>(width) / 2);
        relative["positionY"] = truncated((position.tilt + 1) * static_cast<float>(height) / 2);
        relative["relativeZoom"] = truncated(position.zoom * 100);
        return write("moveRelatively", "/relative", body);
    });
}

bool CPSIAIPtz::moveDirectly(const Space& position) {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAIPtz::moveDirectly", false, [&] {
        int width = 0;
        int height = 0;
        if (!moveFrame(position, "moveDirectly", width, height))
            return false;
        const int scale = truncated(position.zoom + 1) * 50;  // 0, 50 or 100
        Json::Value body;
        Json::Value& digital = body["PTZData"]["Digital"];
        // The half picture in whole pixels, as the camera counts its position.
        const int halfWidth = width / 2;
        const int halfHeight = height / 2;
        digital["positionX"] =
            truncated((position.pan + 1) * static_cast<float>(halfWidth) * static_cast<float>(scale) / 100);
        digital["positionY"] =
            truncated((position.tilt + 1) * static_cast<float>(halfHeight) * static_cast<float>(scale) / 100);
        digital["digitalZoomLevel"] = truncated((position.zoom + 1) * 50);
        return write("moveDirectly", "/digital", body);
    });
}

bool CPSIAIPtz::getStatus(Json::Value& status) {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAIPtz::getStatus", false, [&] {
        Json::Value reply;
        if (!read("/status", reply))
            return false;
        const Json::Value& absolute = element(reply, {"PTZStatus", "Absolute"});
        if (!absolute.isObject() || absolute.empty()) {
            XL_LOG(kLogError, "getStatus fail!\n");
            return false;
        }
        if (!status.isObject() && !status.isNull())
            status = Json::Value();
        Json::Value position(Json::arrayValue);
        position.append(textInt(element(absolute, {"azimuth"})) / 180.0 - 1);
        position.append(textInt(element(absolute, {"elevation"})) / 90.0);
        position.append(textInt(element(absolute, {"absoluteZoom"})) / 100.0);
        status["Postion"] = position;
        return true;
    });
}

bool CPSIAIPtz::setPreset(int preset, const char*) {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAIPtz::setPreset", false, [&] {
        Json::Value body;
        body["PTZPreset"]["id"] = preset;
        body["PTZPreset"]["presetName"] = m_server.address + ":" + std::to_string(preset);
        return write("setPreset", "/presets/" + presetName(preset), body);
    });
}

bool CPSIAIPtz::getPresets(Json::Value& presets) {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAIPtz::getPresets", false, [&] {
        Json::Value reply;
        if (!read("/presets", reply))
            return false;
        const auto list = asList(element(reply, {"PTZPresetList", "PTZPreset"}));
        if (list.empty()) {
            XL_LOG(kLogError, "getPresets fail, Not find any Preset!\n");
            return false;
        }
        if (!presets.isObject() && !presets.isNull())
            presets = Json::Value();
        Json::Value entries(Json::arrayValue);
        for (const Json::Value* preset : list) {
            Json::Value entry;
            entry["id"] = readString(*preset, {"id"});
            entry["Name"] = readString(*preset, {"presetName"});
            entries.append(entry);
        }
        presets["PtzPreset"] = entries;
        return true;
    });
}

bool CPSIAIPtz::gotoPreset(int preset) {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAIPtz::gotoPreset", false, [&] {
        return write("gotoPreset", "/presets/" + presetName(preset) + "/goto", request());
    });
}

bool CPSIAIPtz::removePreset(int preset) {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAIPtz::removePreset", false, [&] {
        Json::Value body;
        body["PTZPreset"]["id"] = preset;
        return remove("removePreset", "/presets/" + presetName(preset), body);
    });
}

bool CPSIAIPtz::setHomePosition() {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAIPtz::setHomePosition", false,
                                                 [&] { return write("setHomePosition", "/homePosition", request()); });
}

}  // namespace RPC::PSIA
