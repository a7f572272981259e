/*
 * Answers configuration reads about one device by table name. The constructor registers a handler
 * for "deviceID", and getConfig hands each non-null name to the table registry. That handler
 * passes the device's address to the shared protocol service and copies the ID it finds into the
 * caller's table.
 */
#include "kzpl/KZPLConfigManager.h"

#include "base/Log.h"
#include "kzpl/KZPLProtocolService.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::KZPL {

CKZPLConfigManager::CKZPLConfigManager(const Quelto::Component::ServerInfo& info) : m_serverInfo(info) {
    m_tables.add("deviceID", [this](Json::Value& table) { return getDeviceId(table); });
}

Quelto::Bascor::CVersion CKZPLConfigManager::getVersion() {
    return Quelto::Component::makeVersion("KZPLClientConfigManager", Quelto::Component::Versions::kKzplConfig);
}

bool CKZPLConfigManager::getConfig(const char* name, Json::Value& table) {
    return Quelto::Bascor::answerWithoutThrowing("CKZPLConfigManager::getConfig", false, [&] {
        if (name == nullptr) {
            XL_LOG(kLogWarning, "name = NULL\n");
            return false;
        }
        XL_LOG(kLogInfo, "getConfig name=%s\n", name);
        // A name without a handler yields an empty optional, which counts as success.
        return m_tables.read(name, table).value_or(true);
    });
}

bool CKZPLConfigManager::getDeviceId(Json::Value& table) {
    if (!table.isObject() && !table.isNull()) {
        XL_LOG(kLogWarning, "getConfig deviceID: the table is no object\n");
        return false;
    }
    XL_LOG(kLogInfo, "getConfig deviceID, serverAddress=%s\n", m_serverInfo.address.c_str());
    // The query works on a value of its own, so the caller's table gains "deviceID" and not the
    // address.
    Json::Value device;
    device["deviceIP"] = m_serverInfo.address;
    CProtocolService::instance()->queryDeviceInfo(device);  // the ID is known also while offline
    table["deviceID"] = device.get("deviceID", Json::Value());
    return true;
}

}  // namespace RPC::KZPL
