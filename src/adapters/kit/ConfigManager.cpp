#include "adapters/kit/ConfigManager.h"

#include "adapters/kit/ClassName.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp::Kit {

CConfigManager::CConfigManager(CHttpClient& http) : m_camera(http) {}

Quelto::Bascor::CVersion CConfigManager::getVersion() { return adapterVersion(classNameOf(*this)); }

std::string CConfigManager::name() const { return classNameOf(*this); }

void CConfigManager::addTable(std::string name, Reader read, Writer write) {
    m_tables[std::move(name)] = Entry{std::move(read), std::move(write)};
}

void CConfigManager::alias(std::string name, std::string target) { m_aliases[std::move(name)] = std::move(target); }

void CConfigManager::refuse(std::string name) { m_tables[std::move(name)] = Entry{}; }

void CConfigManager::refuseLogged(std::string name, const char* failedLog) {
    Reader read = [name, failedLog](Json::Value&) {
        XL_LOG(kLogError, failedLog, name.c_str());
        return false;
    };
    m_tables[std::move(name)] = Entry{std::move(read), {}};
}

void CConfigManager::refuseWithMember(std::string name, const char* failedLog) {
    Reader read = [name, failedLog](Json::Value& table) {
        if (table.isNull() || table.isObject())
            table[name] = Json::Value();
        if (failedLog != nullptr)
            XL_LOG(kLogError, failedLog, name.c_str());
        return false;
    };
    m_tables[std::move(name)] = Entry{std::move(read), {}};
}

void CConfigManager::refuseUsualWithMember(const char* failedLog) {
    for (const char* name : {"VideoWidget", "VideoColor", "MotionDetect", "Network"})
        refuseWithMember(name, failedLog);
}

void CConfigManager::readBaseAtStart() {
    Json::Value base;
    if (getConfig("Base", base))
        XL_LOG(kLogInfo, "constructor:Product Model[%s]\n", RPC::readString(base, {"ModelName"}).c_str());
    else
        XL_LOG(kLogError, "get Base Config failed!\n");
}

void CConfigManager::readAtStart(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        Json::Value scratch;
        if (!getConfig(name, scratch))
            XL_LOG(kLogError, "constructor: get %s Config failed!\n", name);
    }
}

CConfigManager::Reader CConfigManager::failureLogged(Reader read, const char* line) {
    return [read = std::move(read), line](Json::Value& table) {
        if (read(table))
            return true;
        XL_LOG(kLogError, "%s", line);
        return false;
    };
}

const CConfigManager::Entry* CConfigManager::find(const std::string& name) const {
    const auto alias = m_aliases.find(name);
    const auto found = m_tables.find(alias != m_aliases.end() ? alias->second : name);
    return found != m_tables.end() ? &found->second : nullptr;
}

bool CConfigManager::getConfig(const char* name, Json::Value& table) {
    if (name == nullptr)
        return false;
    const Entry* entry = find(name);
    return entry != nullptr && entry->read && entry->read(table);
}

bool CConfigManager::setConfig(const char* name, const Json::Value& table, int& result, int) {
    if (name == nullptr)
        return false;
    const Entry* entry = find(name);
    return entry != nullptr && entry->write && entry->write(table, result);
}

}  // namespace RPC::HttpRtsp::Kit
