#include <cstring>

#include "adapters/brands/Brands.h"
#include "adapters/brands/airpop/Airpop.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

std::optional<Kit::StreamTarget> CAirpopMediaSession::target(const Kit::Camera& camera, unsigned port) {
    if (static_cast<int>(streamType()) > 1)
        XL_LOG(kLogError, "CAirpopMediaSession's streamType is error\n");
    return Kit::StreamTarget{.url = Kit::rtspUrl(camera, port, "/480i"),
                             .keepAlive = Kit::KeepAlive::getParameter,
                             .transport = 1,
                             .wrapperBrand = "Airpop"};
}

CAirpopConfigOprManager::CAirpopConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    XL_LOG(kLogInfo, "CAirpopConfigOprManager()start!\n");
}

bool CAirpopConfigOprManager::getConfig(const char* name, Json::Value& table) {
    if (name == nullptr)
        return false;
    static constexpr const char* kKnown[] = {"Base",       "Capability",   "Encode", "VideoWidget",
                                             "VideoColor", "MotionDetect", "Network"};
    const char* member = std::strcmp(name, "ALL") == 0 ? "Base" : name;
    for (const char* known : kKnown) {
        if (std::strcmp(member, known) != 0)
            continue;
        if (table.isNull() || table.isObject())
            table[known];  // the member is made, and left null
        XL_LOG(kLogError, "CAirpopConfigOprManager::get %s information is failed\n", known);
        return false;
    }
    return true;
}

const Kit::BrandRow& airpopBrand() {
    static const Kit::BrandRow row{.name = "Airpop",
                                   .factories = {Kit::Factory::ptz},
                                   .session = &Kit::sessionOf<CAirpopMediaSession>,
                                   .config = Kit::configOf<CAirpopConfigOprManager>};
    return row;
}

}  // namespace RPC::HttpRtsp
