#include "gb28181/components/GB28181ConfigManager.h"

#include <cstring>

#include "base/Log.h"
#include "gb28181/components/GB28181DeviceLookup.h"
#include "gb28181/signalling/Records.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"
#include "xenolink/Thread.h"

namespace RPC::GB28181 {

namespace {

Json::Value catalogItem(const CatalogItem& item) {
    Json::Value value(Json::objectValue);
    value["DeviceID"] = item.deviceId;
    value["Address"] = item.address;
    value["CivilCode"] = item.civilCode;
    value["Manufacturer"] = item.manufacturer;
    value["Owner"] = item.owner;
    value["Name"] = item.name;
    value["Model"] = item.model;
    value["Status"] = item.status;
    value["Parental"] = item.parental;
    value["RegisterWay"] = item.registerWay;
    value["Secrecy"] = item.secrecy;
    value["ParentID"] = item.parentId;
    return value;
}

Json::Value alarmStatus(const AlarmStatusItem& item) {
    Json::Value value(Json::objectValue);
    value["DeviceID"] = item.deviceId;
    value["Status"] = item.dutyStatus;
    return value;
}

void writeStatus(const DeviceStatusItem& status, Json::Value& table) {
    table["Encode"] = status.encode;
    table["Record"] = status.record;
    table["DeviceTime"] = status.deviceTime;
    table["Status"] = status.status;
    table["Online"] = status.online;
}

// A flag as the host's tables give it: a bool, or a number (0 is false). Nothing for any other kind.
std::optional<bool> flagOf(const Json::Value& value) {
    if (value.isBool())
        return value.asBool();
    if (value.isIntegral())
        return value.asLargestInt() != 0;
    return std::nullopt;
}

// The flag `member` of a command table; nothing when the table lacks it, or holds it of another kind, which
// `tableName` logs.
std::optional<bool> flagMember(const Json::Value& table, const char* member, const char* tableName) {
    if (!table.isObject() || !table.isMember(member))
        return std::nullopt;
    std::optional<bool> value = flagOf(table[member]);
    if (!value)
        XL_LOG(kLogError, "setconfig %s is no flag[%s]\n", member, tableName);
    return value;
}

}  // namespace

CGB28181ConfigManager::CGB28181ConfigManager(std::string address, std::string deviceId, int)
    : m_address(std::move(address)), m_deviceId(std::move(deviceId)) {
    XL_LOG(kLogWarning, "construct this=0x%p\n", static_cast<void*>(this));
    m_tables.add("DeviceInfo", [this](Json::Value& table, const TableCall&) { return getDeviceConfig(table); });
    m_tables.add("Catalog",
                 [this](Json::Value& table, const TableCall& call) { return getCatalogConfig(call.channel, table); });
    m_tables.add("DeviceStatus", [this](Json::Value& table, const TableCall& call) {
        return getDeviceStatusConfig(call.channel, table);
    });
    m_tables.add("RemoteChanNum", [this](Json::Value& table, const TableCall&) { return getRemoteChannelNum(table); });

    m_tables.add("RecordMode", {},
                 [this](const Json::Value& table, int&, const TableCall& call) { return setRecordMode(table, call); });
    const auto guard = [this](int targetKind) {
        return [this, targetKind](const Json::Value& table, int&, const TableCall& call) {
            return setGuard(table, call, targetKind);
        };
    };
    for (const char* name : {"MotionDetect", "BlindDetect", "LossDetect"})
        m_tables.add(name, {}, guard(kTargetChannel));
    m_tables.add("Alarm", {}, guard(kTargetAlarmInput));
    const auto reset = [this](int targetKind) {
        return [this, targetKind](const Json::Value& table, int&, const TableCall& call) {
            return resetAlarm(table, call, targetKind);
        };
    };
    m_tables.add("ChannelAlarmReset", {}, reset(kTargetChannel));
    m_tables.add("OutAlarmReset", {}, reset(kTargetAlarmInput));
    m_tables.add("DeviceControl", {},
                 [this](const Json::Value& table, int&, const TableCall&) { return setDeviceControl(table); });
}

CGB28181ConfigManager::~CGB28181ConfigManager() {
    XL_LOG(kLogWarning, "distruct this=0x%p\n", static_cast<void*>(this));
}

Quelto::Bascor::CVersion CGB28181ConfigManager::getVersion() {
    return Quelto::Component::makeVersion("GB28181IConfigManager", Quelto::Component::Versions::kProtocol);
}

bool CGB28181ConfigManager::getConfig(const char* name, Json::Value& table) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181ConfigManager::getConfig", false, [&] {
        if (name == nullptr) {
            XL_LOG(kLogWarning, "pointer is null\n");
            return false;
        }
        if (!findDevice(m_address, m_deviceId, false)) {
            XL_LOG(kLogError, "get devicebyip failed strIP = %s\n", m_address.c_str());
            return false;
        }
        const std::optional<TableName> split = splitTableName(name, -1, "get");
        if (!split)
            return false;
        // Every table but the whole catalog is an object; the catalog replaces what it is given.
        const bool wholeCatalog = split->name == "Catalog" && split->channel == -1;
        if (!wholeCatalog && !table.isObject() && !table.isNull()) {
            XL_LOG(kLogError, "getconfig table is no object[%s]\n", name);
            return false;
        }
        if (const std::optional<bool> read = m_tables.read(split->name, table, TableCall{name, split->channel}))
            return *read;
        XL_LOG(kLogError, "getconfig name error[%s]\n", name);
        return false;
    });
}

bool CGB28181ConfigManager::query(Operation<DeviceQueryRequest> operation) {
    DeviceQueryRequest request;
    request.deviceIp = m_address;
    request.deviceId = m_deviceId;
    if (handleOperation(operation, request) < 0) {
        XL_LOG(kLogWarning, "%.*s query failed\n", static_cast<int>(operation.name.size()), operation.name.data());
        return false;
    }
    return true;
}

bool CGB28181ConfigManager::refresh(Operation<DeviceQueryRequest> operation, uint8_t (Device::*ready)() const) {
    if (!query(operation))
        return false;
    for (int check = 0; check < kAnswerChecks; ++check) {
        DevicePtr device = findDevice(m_address, m_deviceId, false);
        if (!device)
            return false;
        if (((*device).*ready)() != 0)
            return true;
        Quelto::Bascor::CThread::sleep(kAnswerCheckMs);
    }
    return false;
}

DevicePtr CGB28181ConfigManager::channelTableDevice(int channel, Operation<DeviceQueryRequest> operation,
                                                    uint8_t (Device::*ready)() const) {
    if ((channel == -1 || channel == 0) && !refresh(operation, ready)) {
        XL_LOG(kLogError, "out of time\n");
        return nullptr;
    }
    DevicePtr device = findDevice(m_address, m_deviceId, false);
    if (!device)
        XL_LOG(kLogError, "get devicebyip failed strIP = %s\n", m_address.c_str());
    return device;
}

bool CGB28181ConfigManager::getDeviceConfig(Json::Value& table) {
    if (!refresh(Op::deviceInfo, &Device::isDeviceInfoReady)) {
        XL_LOG(kLogInfo, "out time\n");
        return false;
    }
    DevicePtr device = findDevice(m_address, m_deviceId, false);
    if (!device) {
        XL_LOG(kLogError, "get devicebyip failed strID = %s\n", m_deviceId.c_str());
        return false;
    }
    const DeviceInfoItem info = device->getDeviceInfo();
    table["DeviceID"] = info.deviceId;
    table["DeviceType"] = info.deviceType;
    table["Manufacturer"] = info.manufacturer;
    table["Model"] = info.model;
    table["Firmware"] = info.firmware;
    table["MaxCamera"] = info.maxCamera;
    table["MaxAlarm"] = info.maxAlarm;
    table["Info"]["Disk"]["Total"] = info.diskTotal;
    table["Info"]["Disk"]["Used"] = info.diskUsed;
    table["Info"]["Disk"]["Remained"] = info.diskRemained;
    return true;
}

bool CGB28181ConfigManager::getCatalogConfig(int channel, Json::Value& table) {
    DevicePtr device = channelTableDevice(channel, Op::deviceCatalog, &Device::isCatalogReady);
    if (!device)
        return false;
    std::vector<CatalogItem> items;
    if (device->getCatlogInfo(items) != 0)
        return false;
    if (channel == -1) {
        Json::Value list(Json::arrayValue);
        for (const CatalogItem& item : items)
            list.append(catalogItem(item));
        table = list;
        return true;
    }
    if (channel < 0 || static_cast<size_t>(channel) >= items.size()) {
        XL_LOG(kLogError, "Channel [%d] is not exist!\n", channel);
        return false;
    }
    for (const auto& member : catalogItem(items[static_cast<size_t>(channel)]).getMemberNames())
        table[member] = catalogItem(items[static_cast<size_t>(channel)])[member];
    return true;
}

bool CGB28181ConfigManager::getDeviceStatusConfig(int channel, Json::Value& table) {
    DevicePtr device = channelTableDevice(channel, Op::deviceStatus, &Device::isDeviceStatusReady);
    if (!device)
        return false;
    DeviceStatusItem status;
    device->getDeviceState(status);
    writeStatus(status, table);
    const std::vector<AlarmStatusItem> alarms = device->getAlarmInfo();
    if (channel == -1) {
        table["DeviceID"] = device->getDeviceID();
        for (size_t i = 0; i < alarms.size(); ++i)
            table["Alarmstatus"][static_cast<Json::ArrayIndex>(i)] = alarmStatus(alarms[i]);
        return true;
    }
    if (channel < 0 || static_cast<size_t>(channel) >= alarms.size()) {
        XL_LOG(kLogError, "Channel [%d] is not exist!\n", channel);
        return false;
    }
    table["DeviceID"] = device->getDeviceID();
    table["Alarmstatus"] = alarmStatus(alarms[static_cast<size_t>(channel)]);
    return true;
}

bool CGB28181ConfigManager::getRemoteChannelNum(Json::Value& table) {
    DevicePtr device = findDevice(m_address, m_deviceId, false);
    if (!device) {
        XL_LOG(kLogError, "get devicebyip failed strIP = %s\n", m_address.c_str());
        return false;
    }
    table["ChannelNum"] = device->getChannelNum();
    return true;
}

bool CGB28181ConfigManager::setConfig(const char* name, const Json::Value& table, int& result, int) {
    return Quelto::Bascor::answerWithoutThrowing("CGB28181ConfigManager::setConfig", false, [&] {
        const int size = (table.isObject() || table.isArray()) ? static_cast<int>(table.size()) : 0;
        if (name == nullptr || size <= 0) {
            XL_LOG(kLogError, "iSize<%d,name=%s\n", size, name != nullptr ? name : "");
            return false;
        }
        const std::optional<TableName> split = splitTableName(name, 0, "set");
        if (!split)
            return false;
        XL_LOG(kLogInfo, "set config strName = %s,channel=%d\n", split->name.c_str(), split->channel);
        if (const std::optional<bool> written =
                m_tables.write(split->name, table, result, TableCall{name, split->channel}))
            return *written;
        XL_LOG(kLogError, "setconfig name error[%s]\n", name);
        return false;
    });
}

template <typename Record>
bool CGB28181ConfigManager::send(Operation<Record> operation, Record& request) {
    request.deviceIp = m_address;
    request.deviceId = m_deviceId;
    if (handleOperation(operation, request) < 0) {
        XL_LOG(kLogWarning, "pSipModule->%.*s failed\n", static_cast<int>(operation.name.size()),
               operation.name.data());
        return false;
    }
    return true;
}

bool CGB28181ConfigManager::setRecordMode(const Json::Value& table, const TableCall& call) {
    if (!table.isObject() || !table["Mode"].isIntegral() ||
        (table["Mode"].asLargestInt() != 0 && table["Mode"].asLargestInt() != 1))
        return false;
    DeviceCmdRequest request;
    request.channelIndex = call.channel;
    request.command = table["Mode"].asLargestInt() == 1 ? "Record" : "StopRecord";
    return send(Op::startManulRec, request);
}

namespace {

// An alarm input is named by its index, anything else by its channel.
template <class Request>
void aimAt(Request& request, int channel, int targetKind) {
    if (targetKind == kTargetAlarmInput)
        request.alarmIndex = channel;
    else
        request.channelIndex = channel;
    request.targetKind = targetKind;
}

}  // namespace

bool CGB28181ConfigManager::setGuard(const Json::Value& table, const TableCall& call, int targetKind) {
    const std::optional<bool> enable = flagMember(table, "Enable", call.fullName);
    if (!enable)
        return false;
    GuardRequest request;
    aimAt(request, call.channel, targetKind);
    request.command = *enable ? "SetGuard" : "ResetGuard";
    return send(Op::deviceGuard, request);
}

bool CGB28181ConfigManager::resetAlarm(const Json::Value& table, const TableCall& call, int targetKind) {
    const std::optional<bool> enable = flagMember(table, "Enable", call.fullName);
    if (!enable || !*enable)
        return false;
    AlarmResetRequest request;
    aimAt(request, call.channel, targetKind);
    return send(Op::devicAlarmReset, request);
}

bool CGB28181ConfigManager::setDeviceControl(const Json::Value& table) {
    if (!table.isObject() || !table["Command"].isString())
        return false;
    const std::string command = table["Command"].asString();
    if (command != "Light" && command != "Rinse") {
        XL_LOG(kLogError, "setconfig Command error[%s]\n", command.c_str());
        return false;
    }
    if (!table["Enable"].isString())
        return false;
    DeviceControlRequest request;
    request.auxiliaryId = command;
    request.auxiliaryCommand = table["Enable"].asString();
    return send(Op::deviceControl, request);
}

}  // namespace RPC::GB28181
