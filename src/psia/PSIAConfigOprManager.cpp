#include "psia/PSIAConfigOprManager.h"

#include "base/Json.h"
#include "base/Log.h"
#include "platform/runtime/NoThrow.h"
#include "psia/PSIAConfigTables.h"
#include "psia/PSIAMsgHandle.h"
#include "psia/PSIAResolution.h"
#include "psia/PsiaBaseInfo.h"
#include "xenolink/ComponentVersion.h"

namespace RPC::PSIA {

namespace Tables {

Json::Value* make(Json::Value& root, std::initializer_list<Step> steps) {
    Json::Value* node = &root;
    for (const Step& step : steps) {
        if (const char* const* name = std::get_if<const char*>(&step)) {
            if (!node->isNull() && !node->isObject())
                return nullptr;
            node = &(*node)[*name];
        } else {
            const int index = std::get<int>(step);
            if (!node->isNull() && !node->isArray())
                return nullptr;
            node = &(*node)[static_cast<Json::ArrayIndex>(index)];
        }
    }
    return node;
}

std::optional<unsigned> remoteChannel(const Json::Value* holder) {
    if (holder == nullptr || !holder->isObject() || !holder->isMember("RemoteChannel"))
        return std::nullopt;
    const Json::Value& value = (*holder)["RemoteChannel"];
    if (!value.isIntegral() || !value.isConvertibleTo(Json::uintValue))
        return std::nullopt;
    return value.asUInt();
}

std::string streamingChannelPath(const std::string& id, const char* tail) {
    return resourcePath("/PSIA/Streaming/channels", id, tail);
}

}  // namespace Tables

namespace {

std::string text(const Json::Value& document, JsonPath path) {
    const Json::Value& value = element(document, path);
    return value.isString() ? value.asString() : std::string();
}

bool present(const Json::Value& document, JsonPath path) { return !element(document, path).empty(); }

Json::Value pathOnly(const std::string& path) {
    Json::Value value(Json::objectValue);
    value["urlPath"] = path;
    return value;
}

}  // namespace

unsigned fpsFromDevice(unsigned value) { return value < 100 ? value : value / 100; }

unsigned gopFromDevice(unsigned value) { return value < 1000 ? value : value / 1000; }

unsigned qualityFromDevice(unsigned value) {
    switch (value) {
        case 1:
            return 1;
        case 20:
            return 2;
        case 40:
            return 3;
        case 60:
            return 4;
        case 80:
            return 5;
        case 100:
            return 6;
        default:
            return value;
    }
}

Json::Value readEncodeFormat(const Json::Value& document) {
    const Json::Value& channel = element(document, {"StreamingChannel"});
    const Json::Value& video = element(channel, {"Video"});
    Json::Value node(Json::objectValue);
    if (const Json::Value& audio = element(channel, {"Audio", "enabled"}); !audio.empty())
        node["AudioEnable"] = audio;
    if (const Json::Value& enabled = element(video, {"enabled"}); !enabled.empty())
        node["VideoEnable"] = enabled;
    Json::Value& out = node["Video"];
    if (const Json::Value& codec = element(video, {"videoCodecType"}); !codec.empty())
        out["Compression"] = codec;
    const int width = textInt(element(video, {"videoResolutionWidth"}));
    const int height = textInt(element(video, {"videoResolutionHeight"}));
    out["Width"] = width;
    out["Height"] = height;
    out["ImageSizeStr"] = WxH2SizeStr(width, height);
    if (const Json::Value& control = element(video, {"videoQualityControlType"}); !control.empty())
        out["BitRateControl"] = control;
    out["BitRate"] = textInt(element(video, {"constantBitRate"}));
    const unsigned fps = fpsFromDevice(static_cast<unsigned>(textInt(element(video, {"maxFrameRate"}))));
    const unsigned gop = gopFromDevice(static_cast<unsigned>(textInt(element(video, {"keyFrameInterval"}))));
    out["FPS"] = fps;
    out["GOP"] = gop;
    out["IFrameInterval"] = fps * gop;
    out["Quality"] = qualityFromDevice(static_cast<unsigned>(textInt(element(video, {"fixedQuality"}))));
    return node;
}

CPSIAConfigOprManager::CPSIAConfigOprManager(const ServerInfo& server) : m_server(server) {
    // Each read that fails logs "CPSIAConfigOprManager::get <name> information is failed".
    const auto logged = [](const char* name, CConfigTables<>::Reader read) {
        return [name, read = std::move(read)](Json::Value& table) {
            if (read(table))
                return true;
            XL_LOG(kLogError, "CPSIAConfigOprManager::get %s information is failed\n", name);
            return false;
        };
    };
    m_tables.add("Base", logged("Base", [this](Json::Value& table) { return getBaseInformation(table); }));
    m_tables.alias("ALL", "Base");
    m_tables.add("Capability",
                 logged("Capability", [this](Json::Value& table) { return getCapabilityInformation(table); }));
    m_tables.add("Encode", logged("Encode", [this](Json::Value& table) { return getConfigEncode(table); }),
                 [this](const Json::Value& table, int&) { return setConfigEncode(table); });
    // Tables that the host knows and the device does not offer: the member is made, and the read fails.
    for (const char* unread : {"VideoWidget", "VideoColor", "MotionDetect", "Network"})
        m_tables.add(unread, logged(unread, [unread](Json::Value& table) {
                         Tables::make(table, {unread});
                         return false;
                     }));
}

Quelto::Bascor::CVersion CPSIAConfigOprManager::getVersion() {
    return Quelto::Component::makeVersion("RPC::PSIA::CPSIAConfigOprManager", Quelto::Component::Versions::kProtocol);
}

bool CPSIAConfigOprManager::deleteFile() {
    XL_LOG(kLogDebug, "CConfigManagerClient::deleteFile\n");
    return false;
}

bool CPSIAConfigOprManager::saveFile() {
    XL_LOG(kLogDebug, "CConfigManagerClient::saveFile\n");
    return false;
}

bool CPSIAConfigOprManager::attach(const char*, ChangeProc) {
    XL_LOG(kLogDebug, "CPSIAConfigOprManager::attach\n");
    return false;
}

bool CPSIAConfigOprManager::attachVerify(const char*, ChangeProc) {
    XL_LOG(kLogDebug, "CConfigManagerClient::attachVerify\n");
    return false;
}

bool CPSIAConfigOprManager::getConfig(const char* name, Json::Value& table) {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAConfigOprManager::getConfig", false, [&] {
        return name != nullptr && m_tables.read(name, table).value_or(false);
    });
}

bool CPSIAConfigOprManager::setConfig(const char* name, const Json::Value& table, int& result, int) {
    return Quelto::Bascor::answerWithoutThrowing("CPSIAConfigOprManager::setConfig", false, [&] {
        return name != nullptr && m_tables.write(name, table, result).value_or(false);
    });
}

bool CPSIAConfigOprManager::getStreamID(unsigned channel, std::string& mainId, std::string& extraId) {
    CPSIAMsgHandle handle(m_server);
    Json::Value reply;
    if (!handle.GetPsiaInfo(pathOnly("/PSIA/Streaming/channels"), reply)) {
        XL_LOG(kLogError, "GetPsiaInfo is failed!\n");
        return false;
    }
    const auto list = asList(element(reply, {"StreamingChannelList", "StreamingChannel"}));
    const size_t main = 2 * static_cast<size_t>(channel);
    if (main < list.size() && present(*list[main], {"id"}))
        mainId = text(*list[main], {"id"});
    if (main + 1 < list.size() && present(*list[main + 1], {"id"}))
        extraId = text(*list[main + 1], {"id"});
    return true;
}

bool CPSIAConfigOprManager::getConfigEncode(Json::Value& table) {
    const std::optional<unsigned> channel = Tables::remoteChannel(&table);
    if (!channel) {
        XL_LOG(kLogError, "Not find RemoteChannel, getConfigEncode fail\n");
        return false;
    }
    std::string ids[2];
    if (!getStreamID(*channel, ids[0], ids[1])) {
        XL_LOG(kLogError, "get Streaming channels ID fail!\n");
        return false;
    }
    if (ids[0].empty())
        return false;
    CPSIAMsgHandle handle(m_server);
    Json::Value replies(Json::arrayValue);
    for (unsigned stream = 0; stream < 2; ++stream) {
        if (ids[stream].empty())
            continue;
        const std::string url = Tables::streamingChannelPath(ids[stream]);
        Json::Value& reply = replies[stream];
        if (url.empty() || !handle.GetPsiaInfo(pathOnly(url), reply)) {
            XL_LOG(kLogError, "GetPsiaInfo is failed, strReqUrl is: %s\n", url.c_str());
            return false;
        }
        Json::Value* node = Tables::make(table, {"Encode", 0, stream == 0 ? "MainFormat" : "ExtraFormat", 0});
        if (node == nullptr) {
            XL_LOG(kLogError, "the Encode table has no room for its formats\n");
            return false;
        }
        *node = readEncodeFormat(reply);
    }
    CPsiaBaseInfo* record = CPsiaBaseInfo::instance(m_server.address, m_server.port, *channel);
    if (!record->UpdateVideoEncoderInfo(table)) {
        XL_LOG(kLogError, "UpdateVideoEncoderInfo failed!\n");
        return false;
    }
    if (!record->UpdateStreamingChannelInfo(replies)) {
        XL_LOG(kLogError, "UpdateStreamingChannelInfo failed!\n");
        return false;
    }
    return true;
}

}  // namespace RPC::PSIA
