// The configuration of a KZPL device: only "deviceID", the ID it registered with.
#pragma once

#include "base/ConfigTables.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/ServerInfo.h"

namespace RPC::KZPL {

class CKZPLConfigManager final : public Quelto::Manager::IConfigManager {
public:
    explicit CKZPLConfigManager(const Quelto::Component::ServerInfo& info);

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // "deviceID" sets the table's "deviceID" (a null value for a device that never registered); any other name
    // leaves the table alone. True unless the name is null, or the table for "deviceID" is neither an object
    // nor null.
    bool getConfig(const char* name, Json::Value& table) override;

    bool config(Json::Value&) override { return false; }
    bool deleteFile() override { return false; }
    bool saveFile() override { return false; }
    bool setConfig(const char*, const Json::Value&, int&, int) override { return false; }
    bool getDefault(const char*, Json::Value&) override { return false; }
    bool setDefault(const char*, const Json::Value&) override { return false; }
    bool attach(const char*, ChangeProc) override { return false; }
    bool attachVerify(const char*, ChangeProc) override { return false; }
    bool restore(const Json::Value&, int&) override { return false; }
    bool restoreExcept(const Json::Value&, int&) override { return false; }

private:
    bool getDeviceId(Json::Value& table);

    const Quelto::Component::ServerInfo m_serverInfo;
    CConfigTables<> m_tables;
};

}  // namespace RPC::KZPL
