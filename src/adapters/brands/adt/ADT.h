// ADT cameras: streams on "/img/media.sav?channel=1" and "?channel=2", settings through "/util/query.cgi"
// (model and sizes), "/adm/get_group.cgi" and "/adm/set_group.cgi" (one group per codec).
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CADTMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CADTMediaSession) = default;
};

class CADTConfigOprManager final : public Kit::CConfigManager {
public:
    // Any name that begins with "Encode" writes "Encode".
    explicit CADTConfigOprManager(CHttpClient& http);

    // The host's name of a camera size ("640*480", "vga"); "unsupported" for any other text.
    static std::string ResolveResolution(const std::string& size);

private:
    std::optional<std::string> get(const Kit::Query& query);
    bool readBase(Json::Value& table);
    bool readCapability(Json::Value& table);
    bool readEncode(Json::Value& table);
    bool writeEncode(const Json::Value& table, int& result);

    std::mutex m_mutex;                        // the size list
    std::optional<std::string> m_resolutions;  // the camera's size list, from the last "Base" read
};

}  // namespace RPC::HttpRtsp
