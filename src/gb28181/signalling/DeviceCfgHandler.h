// The device queries and the guard, manual-record and alarm-reset controls that the components ask for, and
// the devices' Catalog, DeviceInfo and DeviceStatus answers, which are stored in the device record, where the
// components read them once the ready flags say so. Answers count only from a device registered from the
// address they came from; the queries themselves are in DeviceQueries.h.
//
// A catalog may come in many MESSAGEs: each brings its share of items, and the catalog is ready once it holds
// as many distinct items as "SumNum" announces. A DeviceStatus answer replaces the list of alarm inputs at
// once; until it comes, the previous list stays usable.
#pragma once

#include <string>

#include "gb28181/signalling/IOBject.h"
#include "gb28181/signalling/Records.h"

namespace RPC {
class CXmlNode;
}

namespace RPC::GB28181 {

class Device;

class CDeviceCfgHandler : public CIOBject {
public:
    // At most this many catalog items and channels are kept per device.
    static constexpr int kMaxCatalogItems = 65536;

    // "Catalog", "DeviceInfo", "DeviceStatus" and "DeviceControl" (an acknowledgement, taken and ignored).
    int onHandlerOutCallInfo(const std::string& cmdType, CXmlDocumentRef& body, bool notGb2312,
                             const MessageSender& sender) override;

    // The queries: 0 sent, -1 not.
    int queryCatalogHandler(const DeviceRequest& request);
    int queryDevStaHandler(const DeviceRequest& request);
    int queryDeviceInfoHandler(const DeviceRequest& request);

    // The controls, sent to the channel or alarm input concerned: 0 sent, -1 not (no device, an index outside
    // its lists, or a send that failed). The command text goes into the body unchanged.
    int devGuardHandler(const GuardRequest& request);
    int manulRecHandler(const DeviceCmdRequest& request);
    int alarmResetHandler(const AlarmResetRequest& request);

    static std::string buildGuardContent(const std::string& command, const std::string& targetId);
    static std::string buildRecordContent(const std::string& targetId, const std::string& command);
    static std::string buildAlarmResetContent(const std::string& targetId);

    // The answers: 0 stored, -1 refused.
    int onCatalogInfoHandler(CXmlDocumentRef& body, bool gb2312, const MessageSender& sender);
    int onDeviceInfoHandler(CXmlDocumentRef& body, const MessageSender& sender);
    int onDeviceStaHandler(CXmlDocumentRef& body, const MessageSender& sender);

private:
    static int addChannelInfo(CXmlNode& root, Device& device);
    static int addAlarmInfo(CXmlNode& root, Device& device);
};

}  // namespace RPC::GB28181
