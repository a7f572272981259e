#include "gb28181/components/GB28181DeviceLookup.h"

#include <json/json.h>

#include <cstdint>

#include "base/Log.h"
#include "gb28181/signalling/DeviceManage.h"
#include "gb28181/signalling/OperHandler.h"
#include "gb28181/signalling/SipModule.h"

namespace RPC::GB28181 {

std::string lookupText(const std::string& address, const std::string& id) {
    Json::Value table(Json::objectValue);
    if (!address.empty())
        table["serverAddress"] = address;
    if (!id.empty())
        table["targetID"] = id;
    return table.toStyledString();
}

DevicePtr findDevice(const std::string& address, const std::string& id, bool logMissing) {
    DevicePtr device = CDeviceManage::instance()->getDevice(address, id);
    if (!device && logMissing)
        XL_LOG(kLogWarning, "Get device failed table=%s\n", lookupText(address, id).c_str());
    return device;
}

int detail::handOver(void* request, std::string_view operation) {
    return CSipMoudle::instance()->getOperHandler()->handlerOperation(request, std::string(operation));
}

std::optional<TableName> splitTableName(const std::string& full, int defaultChannel, const char* channelErrorLog) {
    const size_t open = full.find('[');
    if (open == std::string::npos)
        return TableName{full, defaultChannel};
    const size_t close = full.find(']', open + 1);
    if (close == std::string::npos) {
        XL_LOG(kLogError, "table name %s has wrong format\n", full.c_str());
        return std::nullopt;
    }
    int64_t channel = 0;
    for (size_t i = open + 1; i < close; ++i) {
        const char c = full[i];
        if (c < '0' || c > '9' || (channel = channel * 10 + (c - '0')) > INT32_MAX) {
            XL_LOG(kLogError, "%s config name channel error=[%s]\n", channelErrorLog, full.c_str());
            return std::nullopt;
        }
    }
    TableName result{full.substr(0, open), static_cast<int>(channel)};
    XL_LOG(kLogDebug, "strName = %s,channel=%d\n", result.name.c_str(), result.channel);
    return result;
}

}  // namespace RPC::GB28181
