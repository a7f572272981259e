#include "gb28181/signalling/DeviceCtrMsgHandler.h"

#include "base/Log.h"
#include "base/XmlNode.h"
#include "gb28181/signalling/MessageHandler.h"
#include "gb28181/signalling/OperationSupport.h"

namespace RPC::GB28181 {

namespace {

// The priority that our PTZ and auxiliary commands claim.
constexpr int kControlPriority = 5;

void addControlPriority(CXmlNode& root) {
    root.addChildElement("Info", nullptr, false);
    if (CXmlNode* info = root.getChild("Info"))
        info->addChildInt("ControlPriority", kControlPriority, false);
}

}  // namespace

std::string CDeviceCtrMsgHandler::buildPtzCtrPduContent(const std::string& targetId, const std::string& ptzCommand) {
    return buildManscdp("Control", "DeviceControl", targetId, [&](CXmlNode& root) {
        root.addChildString("PTZCmd", ptzCommand, false);
        addControlPriority(root);
    });
}

std::string CDeviceCtrMsgHandler::buildRebootContent(const std::string& deviceId) {
    return buildManscdp("Control", "DeviceControl", deviceId,
                        [](CXmlNode& root) { root.addChildElement("TeleBoot", "Boot", false); });
}

std::string CDeviceCtrMsgHandler::buildDeviceControlContent(const std::string& deviceId, const std::string& auxiliaryId,
                                                            const std::string& auxiliaryCommand) {
    return buildManscdp("Control", "DeviceControl", deviceId, [&](CXmlNode& root) {
        root.addChildString("AuxiliaryID", auxiliaryId, false);
        root.addChildString("AuxiliaryCmd", auxiliaryCommand, false);
        addControlPriority(root);
    });
}

int CDeviceCtrMsgHandler::ptzControlHandler(const DeviceCmdRequest& request) {
    DevicePtr device = requestDevice(request);
    if (!device)
        return -1;
    const std::string channelId = channelIdAt(*device, request.channelIndex);
    if (channelId.empty())
        return -1;
    return sendCommandBody(*device, channelId, buildPtzCtrPduContent(channelId, request.command),
                           "Send device PTZ control pdu failed!");
}

int CDeviceCtrMsgHandler::rebootHandler(const DeviceCmdRequest& request) {
    DevicePtr device = requestDevice(request);
    if (!device)
        return -1;
    const std::string deviceId = device->getDeviceID();
    return sendCommandBody(*device, deviceId, buildRebootContent(deviceId), "Send device reboot pdu failed!");
}

int CDeviceCtrMsgHandler::controlDeviceHandler(const DeviceControlRequest& request) {
    DevicePtr device = requestDevice(request);
    if (!device)
        return -1;
    const std::string deviceId = device->getDeviceID();
    return sendCommandBody(*device, deviceId,
                           buildDeviceControlContent(deviceId, request.auxiliaryId, request.auxiliaryCommand),
                           "Send device PTZ control pdu failed!");
}

}  // namespace RPC::GB28181
