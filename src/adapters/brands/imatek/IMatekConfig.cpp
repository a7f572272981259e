#include "adapters/brands/imatek/IMatek.h"
#include "adapters/kit/Cgi.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CIMatekConfigOprManager";

}  // namespace

CIMatekConfigOprManager::CIMatekConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& table) { return readBase(table); });
    alias("ALL", "Base");
    for (const char* name : {"Capability", "Encode", "VideoWidget", "VideoColor", "MotionDetect", "Network"})
        refuse(name);
    Json::Value scratch;
    if (!getConfig("Base", scratch))
        XL_LOG(kLogError, "CIMatekConfigOprManager::CIMatekConfigOprManager():getConfig() Failed! \n");
}

// The family is told by which of two CGIs answers 200; only the statuses count. A camera that answers neither
// (a "2000", which may also refuse both for want of the right password) is a "2000".
bool CIMatekConfigOprManager::readBase(Json::Value& table) {
    std::string family;
    const auto first =
        Kit::cgiCall(camera(), Kit::Query("/nvc-cgi/admin/param.fcgi?action=list&group=system.Info.modelid"), kWho,
                     Kit::ReplyPolicy::anyStatus);
    if (!first) {
        XL_LOG(kLogError, "CIMatekConfigOprManager:: Send URL err!\n");
        return false;
    }
    if (first->status == 200) {
        family = "5000";
        XL_LOG(kLogInfo, "CIMatekConfigOprManager:: Get Model = 5000!\n");
    }
    const auto second = Kit::cgiCall(camera(), Kit::Query("/httpapi/ReadParam?action=readpage&page=system"), kWho,
                                     Kit::ReplyPolicy::anyStatus);
    if (!second) {
        XL_LOG(kLogError, "CIMatekConfigOprManager:: Send URL 7000 err!\n");
        return false;
    }
    if (second->status == 200) {
        family = "7000";
        XL_LOG(kLogInfo, "CIMatekConfigOprManager:: Get Model = 7000!\n");
    }
    if (family.empty()) {
        family = "2000";
        XL_LOG(kLogInfo, "CIMatekConfigOprManager:: Get Model = 2000!\n");
    }
    Json::Value base(Json::objectValue);
    base["Manufacturer"] = "IMatek";
    base["ModelName"] = family;
    if (!camera().cache().UpdateAllBaselnfo(base)) {
        XL_LOG(kLogError, "CIMatekConfigOprManager::update baseinfo is failed\n");
        return false;
    }
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    table["Base"] = base;
    return true;
}

}  // namespace RPC::HttpRtsp
