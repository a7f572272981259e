#include "gb28181/signalling/OperationSupport.h"

#include <json/writer.h>

#include "base/Log.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/MessageHandler.h"

namespace RPC::GB28181 {

namespace {

std::string checked(std::string id, int index, int size, const char* list) {
    if (id.empty()) {
        XL_LOG(kLogWarning, "index %d is outside the device's %d %s\n", index, size, list);
        return {};
    }
    if (!isPlainId(id)) {
        XL_LOG(kLogWarning, "the ID at index %d of the device's %s is not plain; nothing is sent to it\n", index, list);
        return {};
    }
    return id;
}

}  // namespace

DevicePtr requestDevice(const DeviceRequest& request) {
    DevicePtr device = CDeviceManage::instance()->getDevice(request.deviceIp, request.deviceId);
    if (!device) {
        Json::Value table;
        table["serverAddress"] = request.deviceIp;
        table["targetID"] = request.deviceId;
        XL_LOG(kLogWarning, "Get device failed table=%s\n", Json::StyledWriter().write(table).c_str());
    }
    return device;
}

int sendCommandBody(const Device& device, const std::string& targetId, const std::string& body, const char* failedLog) {
    if (body.empty())
        return -1;
    if (CMessageHandler::instance()->sendCommand(device, targetId, body) == -1) {
        XL_LOG(kLogWarning, "%s", failedLog);
        return -1;
    }
    return 0;
}

bool isPlainId(std::string_view id) {
    if (id.empty())
        return false;
    for (char c : id) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && std::string_view("-_.!~*'()").find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

bool isSdpField(std::string_view text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f)
            return false;
    return true;
}

std::string channelIdAt(const Device& device, int index) {
    return checked(device.getChannleID(index), index, device.getChannelNum(), "channels");
}

std::string alarmIdAt(const Device& device, int index) {
    return checked(device.getAlarmID(index), index, device.getAlarmNum(), "alarm inputs");
}

}  // namespace RPC::GB28181
