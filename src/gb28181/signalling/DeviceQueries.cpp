#include "gb28181/signalling/DeviceQueries.h"

#include "base/Log.h"
#include "gb28181/signalling/MessageHandler.h"

namespace RPC::GB28181 {

int queryCatalog(Device& device) {
    device.setRecvChannelNum(0);
    device.setCatalogInfo(CatalogItem{}, 0, true);
    device.setCatalogReady(0);
    Device::Address address = device.address();
    XL_LOG(kLogInfo, "send req catalog to ip=%s\n", address.ip.c_str());
    if (CMessageHandler::instance()->sendCommand(device, address.id, buildManscdp("Query", "Catalog", address.id)) !=
        0) {
        XL_LOG(kLogError, "Send query device catalog pdu failed!");
        return -1;
    }
    return 0;
}

int queryDeviceStatus(Device& device) {
    device.setDeviceStatusReady(0);
    Device::Address address = device.address();
    if (CMessageHandler::instance()->sendCommand(device, address.id,
                                                 buildManscdp("Query", "DeviceStatus", address.id)) != 0) {
        XL_LOG(kLogWarning, "Send query device status pdu failed!");
        return -1;
    }
    return 0;
}

int queryDeviceInfo(Device& device) {
    device.setDeviceInfoReady(0);
    Device::Address address = device.address();
    if (CMessageHandler::instance()->sendCommand(device, address.id, buildManscdp("Query", "DeviceInfo", address.id)) !=
        0) {
        XL_LOG(kLogWarning, "Send query device info pdu failed!");
        return -1;
    }
    return 0;
}

}  // namespace RPC::GB28181
