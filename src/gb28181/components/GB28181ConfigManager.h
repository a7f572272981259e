// The configuration manager of a GB/T 28181 device. getConfig reads what the registry keeps of the device's
// answers: "DeviceInfo", "Catalog", "DeviceStatus" (each asked anew and awaited) and "RemoteChanNum"; a
// suffix "[n]" picks one catalog item or alarm input. setConfig turns a few tables into device commands:
// manual recording, guards, alarm resets and the auxiliary switches. Nothing is kept between calls.
#pragma once

#include <string>

#include "base/ConfigTables.h"
#include "gb28181/signalling/Device.h"
#include "gb28181/signalling/Operations.h"
#include "xenolink/IConfigManager.h"

namespace RPC::GB28181 {

class CGB28181ConfigManager final : public Quelto::Manager::IConfigManager {
public:
    // An answer is looked for this many times, this far apart.
    static constexpr int kAnswerChecks = 10;
    static constexpr uint32_t kAnswerCheckMs = 400;

    CGB28181ConfigManager(std::string address, std::string deviceId, int);
    ~CGB28181ConfigManager() override;

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // Members are added to `table`; what a failure wrote stays.
    bool getConfig(const char* name, Json::Value& table) override;
    // True once the signalling side has sent the command; `result` is left alone.
    bool setConfig(const char* name, const Json::Value& table, int& result, int) override;

private:
    // What a table name carries beside the table: the name as the host wrote it, and its channel ("[n]").
    struct TableCall {
        const char* fullName;
        int channel;
    };

    bool query(Operation<DeviceQueryRequest> operation);
    // Sends the query and waits for its flag.
    bool refresh(Operation<DeviceQueryRequest> operation, uint8_t (Device::*ready)() const);
    // The device of a per-channel table; the whole table (channel -1) and channel 0 ask the device anew first.
    // Null, with a log line, when the answer does not come or the device is gone.
    DevicePtr channelTableDevice(int channel, Operation<DeviceQueryRequest> operation,
                                 uint8_t (Device::*ready)() const);
    bool getDeviceConfig(Json::Value& table);
    bool getCatalogConfig(int channel, Json::Value& table);
    bool getDeviceStatusConfig(int channel, Json::Value& table);
    bool getRemoteChannelNum(Json::Value& table);

    // The commands. Each is refused before anything is sent when the table lacks a member of the kind it needs.
    bool setRecordMode(const Json::Value& table, const TableCall& call);
    bool setGuard(const Json::Value& table, const TableCall& call, int targetKind);
    bool resetAlarm(const Json::Value& table, const TableCall& call, int targetKind);
    bool setDeviceControl(const Json::Value& table);
    // The request as the signalling side takes it; false, logging "pSipModule-><operation> failed", when it
    // refuses.
    template <typename Record>
    bool send(Operation<Record> operation, Record& request);

    const std::string m_address;
    const std::string m_deviceId;
    CConfigTables<const TableCall&> m_tables;
};

}  // namespace RPC::GB28181
