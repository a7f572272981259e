// The "Capability" and "Base" tables of a PSIA device.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>

#include "base/Json.h"
#include "base/Log.h"
#include "base/Utility.h"
#include "psia/PSIAConfigOprManager.h"
#include "psia/PSIAConfigTables.h"
#include "psia/PSIAMsgHandle.h"
#include "psia/PSIAResolution.h"
#include "psia/PsiaBaseInfo.h"

namespace RPC::PSIA {

namespace {

// The edge lengths from which sizes are built when a device gives only ranges, largest first.
constexpr std::array<int, 28> kLadder = {1920, 1872, 1600, 1408, 1280, 1216, 1200, 1080, 1024, 960, 800, 768, 720, 704,
                                         640,  592,  576,  480,  352,  320,  288,  240,  192,  176, 160, 144, 128, 120};

// A member counts when it exists and is not null.
const Json::Value* member(const Json::Value& holder, JsonPath path) {
    const Json::Value* found = findJson(holder, path);
    return found != nullptr && !found->isNull() ? found : nullptr;
}

std::string textOf(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }

std::string sizeText(int width, int height) {
    char text[32];
    std::snprintf(text, sizeof text, "%dx%d", width, height);
    return text;
}

std::vector<int> ladderBetween(int low, int high) {
    std::vector<int> values;
    for (const int edge : kLadder)
        if (edge >= low && edge <= high)
            values.push_back(edge);
    return values;
}

// Options from 100 on are hundredths, as the device writes its frame rates.
unsigned scaledRate(const std::string& text) {
    return fpsFromDevice(static_cast<unsigned>(textInt(Json::Value(text))));
}

Json::Value pathOnly(const std::string& path) {
    Json::Value value(Json::objectValue);
    value["urlPath"] = path;
    return value;
}

}  // namespace

unsigned CPSIAConfigOprManager::splitOptions(const char* text, Json::Value& list) {
    if (text == nullptr)
        return 0;
    const std::string all = std::string(text) + ",";
    unsigned count = 0;
    size_t start = 0;
    for (size_t comma = all.find(','); comma != std::string::npos; comma = all.find(',', start)) {
        std::string piece = all.substr(start, comma - start);
        const size_t first = piece.find_first_not_of(' ');
        piece =
            first == std::string::npos ? std::string() : piece.substr(first, piece.find_last_not_of(' ') - first + 1);
        list[count++] = piece;
        start = comma + 1;
    }
    return count;
}

bool CPSIAConfigOprManager::parseStreamCapability(Json::Value& table, const Json::Value& replies, unsigned stream) {
    Json::Value* target = Tables::make(table, {0, stream == 0 ? "MainFormat" : "ExtraFormat", 0, "Video"});
    if (target == nullptr)
        return false;
    Json::Value& node = *target;
    node = Json::Value(Json::objectValue);
    const Json::Value& video = element(replies, {static_cast<int>(stream), "StreamingChannel", "Video"});

    // The highest frame rate.
    if (const Json::Value* options = member(video, {"@maxFrameRate", "opt"})) {
        Json::Value list;
        unsigned highest = 0;
        const std::string all = textOf(*options);
        const unsigned count = splitOptions(all.c_str(), list);
        for (unsigned i = 0; i < count; ++i)
            highest = std::max(highest, scaledRate(list[i].asString()));
        node["FPSMax"] = highest;
    } else if (const Json::Value* most = member(video, {"@maxFrameRate", "max"})) {
        node["FPSMax"] = scaledRate(textOf(*most));
    } else if (const Json::Value* rate = member(video, {"maxFrameRate"})) {
        node["FPSMax"] = scaledRate(textOf(*rate));
    } else {
        node["FPSMax"] = 25;
    }

    // The codecs.
    node["CompressionTypes"] = Json::Value(Json::arrayValue);
    if (const Json::Value* options = member(video, {"@videoCodecType", "opt"})) {
        Json::Value list;
        const std::string all = textOf(*options);
        const unsigned count = splitOptions(all.c_str(), list);
        for (unsigned i = 0; i < count; ++i)
            if (const std::string codec = normalizeCodecName(list[i].asString()); !codec.empty())
                node["CompressionTypes"].append(codec);
    } else if (const Json::Value* codec = member(video, {"videoCodecType"})) {
        if (!codec->isString())
            return false;
        if (const std::string name = normalizeCodecName(codec->asString()); !name.empty())
            node["CompressionTypes"].append(name);
    }

    // The sizes.
    Json::Value& names = node["ResolutionTypes"] = Json::Value(Json::arrayValue);
    auto named = [&](int width, int height) {
        const std::string name = WxH2SizeStr(width, height);
        if (name.empty())
            return;
        names.append(name);
        node["ResMapping"][name] = sizeText(width, height);
    };
    const Json::Value* widthOptions = member(video, {"@videoResolutionWidth", "opt"});
    const Json::Value* heightOptions = member(video, {"@videoResolutionHeight", "opt"});
    if ((widthOptions != nullptr) != (heightOptions != nullptr)) {
        Json::Value list;
        const std::string all = textOf(widthOptions != nullptr ? *widthOptions : *heightOptions);
        const unsigned count = splitOptions(all.c_str(), list);
        for (unsigned i = 0; i < count; ++i)
            if (const std::string name = Str2SizeStr(list[i].asString()); !name.empty())
                names.append(name);
    } else if (widthOptions != nullptr) {
        Json::Value widths;
        Json::Value heights;
        const std::string widthText = textOf(*widthOptions);
        const std::string heightText = textOf(*heightOptions);
        const unsigned count =
            std::min(splitOptions(widthText.c_str(), widths), splitOptions(heightText.c_str(), heights));
        for (unsigned i = 0; i < count; ++i)
            named(textInt(widths[i]), textInt(heights[i]));
    } else if (const Json::Value* widthLow = member(video, {"@videoResolutionWidth", "min"}),
               *widthHigh = member(video, {"@videoResolutionWidth", "max"}),
               *heightLow = member(video, {"@videoResolutionHeight", "min"}),
               *heightHigh = member(video, {"@videoResolutionHeight", "max"});
               widthLow && widthHigh && heightLow && heightHigh) {
        const std::vector<int> widths = ladderBetween(textInt(*widthLow), textInt(*widthHigh));
        const std::vector<int> heights = ladderBetween(textInt(*heightLow), textInt(*heightHigh));
        for (const int width : widths) {
            for (const int height : heights) {
                if (height > width)
                    continue;
                const double ratio = static_cast<double>(height) / width;
                if (ratio >= 0.5625 && ratio <= 0.75)
                    named(width, height);
            }
        }
    } else if (const Json::Value* width = member(video, {"videoResolutionWidth"}),
               *height = member(video, {"videoResolutionHeight"});
               width && height) {
        named(textInt(*width), textInt(*height));
    }
    return true;
}

bool CPSIAConfigOprManager::getCapabilityInformation(Json::Value& table) {
    Json::Value* entry = Tables::make(table, {0});
    if (entry == nullptr || (!entry->isNull() && !entry->isObject())) {
        XL_LOG(kLogError, "the Capability table is no list of channel entries\n");
        return false;
    }
    // An entry without "RemoteChannel" is channel 0; one that names no channel is refused, not taken for 0.
    const bool named = entry->isObject() && entry->isMember("RemoteChannel") && !(*entry)["RemoteChannel"].isNull();
    const std::optional<unsigned> given = named ? Tables::remoteChannel(entry) : std::optional<unsigned>(0);
    if (!given) {
        XL_LOG(kLogError, "the Capability table's RemoteChannel is no channel number\n");
        return false;
    }
    const unsigned channel = *given;
    std::string ids[2];
    if (!getStreamID(channel, ids[0], ids[1])) {
        XL_LOG(kLogError, "get Streaming channels ID fail!\n");
        return false;
    }
    if (ids[0].empty())
        return false;
    (*entry)["VideoFormat"] = "PAL";
    CPSIAMsgHandle handle(m_server);
    Json::Value replies(Json::arrayValue);
    for (unsigned stream = 0; stream < 2; ++stream) {
        if (ids[stream].empty())
            continue;
        const std::string url = Tables::streamingChannelPath(ids[stream], "/capabilities");
        if (url.empty() || !handle.GetPsiaInfo(pathOnly(url), replies[stream])) {
            XL_LOG(kLogError, "GetPsiaInfo is failed!\n");
            return false;
        }
        parseStreamCapability(table, replies, stream);
    }
    if (!CPsiaBaseInfo::instance(m_server.address, m_server.port, channel)->UpdateCapabilityInfo(table)) {
        XL_LOG(kLogError, "UpdateCapabilityInfo failed!\n");
        return false;
    }
    return true;
}

bool CPSIAConfigOprManager::getBaseInformation(Json::Value& table) {
    if (!table.isNull() && !table.isObject()) {
        XL_LOG(kLogError, "the Base table is no object\n");
        return false;
    }
    CPSIAMsgHandle handle(m_server);
    Json::Value reply;
    if (!handle.GetPsiaInfo(pathOnly("/PSIA/System/deviceInfo"), reply)) {
        XL_LOG(kLogError, "GetPsiaInfo is failed!\n");
        return false;
    }
    static constexpr std::pair<const char*, const char*> kKeys[] = {
        {"Manufacturer", "deviceName"},         {"ModelName", "model"},
        {"Description", "deviceDescription"},   {"ProductClass", "deviceName"},
        {"SerialNumber", "serialNumber"},       {"HardwareVersion", "hardwareVersion"},
        {"SoftwareVersion", "firmwareVersion"},
    };
    for (const auto& [key, name] : kKeys)
        if (const Json::Value* value = member(element(reply, {"DeviceInfo"}), {name}))
            table[key] = *value;
    if (!CPsiaBaseInfo::instance(m_server.address, m_server.port, 0)->UpdateAllBaseInfo(table)) {
        XL_LOG(kLogError, "UpdateAllBaseInfo failed!\n");
        return false;
    }
    return true;
}

}  // namespace RPC::PSIA
