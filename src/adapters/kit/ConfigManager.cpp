#include "adapters/kit/ConfigManager.h"

#include <string_view>

#include "adapters/kit/ClassName.h"
#include "base/HttpClient.h"
#include "base/Json.h"
#include "base/Log.h"
#include "platform/runtime/NoThrow.h"

namespace RPC::HttpRtsp::Kit {

CConfigManager::CConfigManager(CHttpClient& http) : m_camera(http) {}

Quelto::Bascor::CVersion CConfigManager::getVersion() { return adapterVersion(classNameOf(*this)); }

std::string CConfigManager::name() const { return classNameOf(*this); }

void CConfigManager::addTable(std::string name, Reader read, Writer write) {
    m_tables.add(std::move(name), std::move(read), std::move(write));
}

void CConfigManager::alias(std::string name, std::string target) { m_tables.alias(std::move(name), std::move(target)); }

void CConfigManager::refuse(std::string name) { m_tables.refuse(std::move(name)); }

void CConfigManager::refuseLogged(std::string name, const char* failedLog) {
    Reader read = [name, failedLog](Json::Value&) {
        XL_LOG(kLogError, failedLog, name.c_str());
        return false;
    };
    m_tables.add(std::move(name), std::move(read));
}

void CConfigManager::refuseWithMember(std::string name, const char* failedLog) {
    Reader read = [name, failedLog](Json::Value& table) {
        if (table.isNull() || table.isObject())
            table[name] = Json::Value();
        if (failedLog != nullptr)
            XL_LOG(kLogError, failedLog, name.c_str());
        return false;
    };
    m_tables.add(std::move(name), std::move(read));
}

void CConfigManager::refuseUsualWithMember(const char* failedLog) {
    for (const char* name : {"VideoWidget", "VideoColor", "MotionDetect", "Network"})
        refuseWithMember(name, failedLog);
}

void CConfigManager::readBaseAtStart() {
    Json::Value base;
    if (readOnceAtStart("Base", base))
        XL_LOG(kLogInfo, "constructor:Product Model[%s]\n", RPC::readString(base, {"ModelName"}).c_str());
    else
        XL_LOG(kLogError, "get Base Config failed!\n");
}

void CConfigManager::readAtStart(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        Json::Value scratch;
        if (m_startUp.silent(UnansweredRequests::Clock::now())) {
            XL_LOG(kLogError,
                   "constructor: the camera left a second request unanswered in a row; %s is read when asked\n", name);
        } else if (!readOnceAtStart(name, scratch)) {
            XL_LOG(kLogError, "constructor: get %s Config failed!\n", name);
        }
    }
}

bool CConfigManager::readOnceAtStart(const char* name, Json::Value& table) {
    const UnansweredRequests::Scope pass(m_startUp, m_camera);
    return getConfig(name, table);
}

bool CConfigManager::readAfterStart(const char* name, Json::Value& table) {
    if (!m_loginReadInStartUp.exchange(false))
        return getConfig(name, table);
    const UnansweredRequests::Scope pass(m_startUp, m_camera);
    return getConfig(name, table);
}

CConfigManager::Reader CConfigManager::failureLogged(Reader read, const char* line) {
    return [read = std::move(read), line](Json::Value& table) {
        if (read(table))
            return true;
        XL_LOG(kLogError, "%s", line);
        return false;
    };
}

bool CConfigManager::getConfig(const char* name, Json::Value& table) {
    return Quelto::Bascor::answerWithoutThrowing("CConfigManager::getConfig", false, [&] {
        return name != nullptr && m_tables.read(name, table).value_or(false);
    });
}

bool CConfigManager::setConfig(const char* name, const Json::Value& table, int& result, int) {
    return Quelto::Bascor::answerWithoutThrowing("CConfigManager::setConfig", false, [&] {
        if (m_onlyEncodeWritten) {
            if (name == nullptr || std::string_view(name).substr(0, 6) != "Encode") {
                XL_LOG(kLogError, "Argument: name[%s] is not supported!\n", name != nullptr ? name : "");
                return false;
            }
            name = "Encode";
        }
        return name != nullptr && m_tables.write(name, table, result).value_or(false);
    });
}

}  // namespace RPC::HttpRtsp::Kit
