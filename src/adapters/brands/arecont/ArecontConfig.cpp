#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "adapters/brands/arecont/Arecont.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "adapters/kit/ResolutionTable.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Url.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CArecontConfigOprManager";

// The sizes of the resolution names that the model families offer. "960H" has none, so a family whose first
// name it is gets no default settings.
constexpr Kit::Resolution kResolutions[] = {
    {"2560_1920", 2560, 1920}, {"3M", 2048, 1536},   {"1080p", 1920, 1080}, {"1408_1024", 1408, 1024},
    {"WSXGA", 1600, 1024},     {"SXGA", 1280, 1024}, {"1_3M", 1280, 960},   {"WXGA", 1280, 800},
    {"VGA", 640, 480},         {"D1", 704, 576},     {"XVGA", 1024, 768},   {"UXGA", 1600, 1200},
};
constexpr Kit::ResolutionTable kResolutionTable{kResolutions};

struct Family {
    std::vector<std::string_view> numbers;
    std::vector<std::string> main;
    std::vector<std::string> extra;  // empty: the family has no extra stream
    unsigned fps;
    bool extraAudio;
    const char* log;
};

// The first family with a number inside the model name decides.
const std::vector<Family>& families() {
    static const std::vector<Family> rows = {
        {{"12186"}, {"3M", "XVGA"}, {}, 25, false, ">>>> model 12186--------!\n"},
        {{"2805"}, {"1080p", "960H"}, {}, 25, false, ">>>> model 2805--------!\n"},
        {{"10005"}, {"1_3M", "WXGA", "2560_1920", "3M", "WSXGA", "SXGA"}, {"VGA", "1_3M", "XVGA"}, 25, true, nullptr},
        {{"8180", "8185", "8360", "8365"}, {"UXGA", "WSXGA", "1_3M"}, {"UXGA", "WSXGA"}, 10, true, nullptr},
        {{"5100", "5110", "5105", "5115", "5155"},
         {"1_3M", "WXGA", "2560_1920", "3M", "WSXGA", "SXGA"},
         {"VGA", "1_3M"},
         25,
         true,
         nullptr},
        {{"3100", "3110", "3105", "3115", "3155", "3130", "3135"},
         {"1_3M", "WXGA", "3M", "WSXGA", "SXGA"},
         {"VGA", "1_3M"},
         25,
         true,
         nullptr},
        {{"2100", "2105", "2110", "2115", "2155", "2815", "2825"},
         {"1_3M", "WXGA", "1080p", "WSXGA", "SXGA"},
         {"VGA", "1_3M"},
         25,
         true,
         nullptr},
        {{"1115", "1300", "1310", "1305", "1315"},
         {"D1", "SXGA", "1_3M", "WXGA"},
         {"VGA", "1_3M", "D1"},
         25,
         false,
         nullptr},
    };
    return rows;
}

const Family* familyOf(const std::string& model) {
    for (const Family& family : families())
        for (const std::string_view number : family.numbers)
            if (model.find(number) != std::string::npos)
                return &family;
    return nullptr;
}

bool isSingleStream(const std::string& model) {
    return model.find("12186") != std::string::npos || model.find("2805") != std::string::npos;
}

// The camera's quantiser (lower is better, 16 by default) and the host's quality (6 best) map onto each other
// as q = 40 - 4Q, in the unsigned arithmetic the stored values have always been written with.
uint32_t quantiserOf(uint32_t quality) { return 40u - 4u * quality; }
uint32_t qualityOf(uint32_t quantiser) { return (40u - quantiser) / 4u; }

// Whether a stream's "Video" can be kept for the media session: each number it holds is a whole number of 0 or
// more, and a rate control is text. A member it lacks is stored as missing.
bool isStorable(const Json::Value& video) {
    for (const char* key : {"Width", "Height", "FPS", "BitRate", "Quality"})
        if (video.isMember(key) && !video[key].isNull() &&
            (!video[key].isNumeric() || !video[key].isConvertibleTo(Json::uintValue)))
            return false;
    return !video.isMember("BitRateControl") || video["BitRateControl"].isString() || video["BitRateControl"].isNull();
}

Json::Value defaultFormat(const Kit::Resolution& size, unsigned fps, int bitRate) {
    Json::Value format(Json::objectValue);
    format["Width"] = size.width;
    format["Height"] = size.height;
    format["FPS"] = fps;
    format["BitRateControl"] = "CBR";
    format["BitRate"] = bitRate;
    format["Quality"] = 16;
    return format;
}

}  // namespace

CArecontConfigOprManager::CArecontConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& t) { return readBase(t); });
    addTable("Capability", [this](Json::Value& t) { return readCapability(t); });
    addTable(
        "Encode", [this](Json::Value& t) { return readEncode(t); },
        [this](const Json::Value& t, int& result) { return writeEncode(t, result); });
    alias("ALL", "Base");
    refuseUsualWithMember();
    Json::Value scratch;
    if (!getConfig("Base", scratch))
        XL_LOG(kLogError, "CArecontConfigOprManager::CArecontConfigOprManager():getConfig() Failed! \n");
}

std::string CArecontConfigOprManager::model() const {
    std::lock_guard lock(m_mutex);
    return m_model;
}

bool CArecontConfigOprManager::readBase(Json::Value& table) {
    const auto reply = Kit::cgiCall(camera(), Kit::Query("/get?model"), kWho, Kit::ReplyPolicy::ok);
    if (!reply) {
        XL_LOG(kLogError, "CArecontConfigOprManager::get Base information is failed\n");
        return false;
    }
    XL_LOG(kLogError, "CArecontConfigOprManager::queryRslt = %s\n", RPC::bodyForLog(reply->body).c_str());
    std::string model;
    {
        std::lock_guard lock(m_mutex);
        // A reply without a model keeps the one read before.
        if (const auto found = Kit::KeyValueReader(reply->body).value("model"))
            m_model = *found;
        model = m_model;
    }
    Kit::BaseInfo{"Arecont", model}.write(table);
    if (!camera().cache().UpdateAllBaselnfo(table)) {
        XL_LOG(kLogError, "CArecontConfigOprManager::update baseinfo is failed\n");
        return false;
    }
    return true;
}

bool CArecontConfigOprManager::readCapability(Json::Value& table) {
    const std::string model = this->model();
    if (model.empty()) {
        XL_LOG(kLogError, "medel is null\n");
        return false;
    }
    if (table.isNull() || table.isArray())
        table[0]["VideoFormat"] = "PAL";
    const Family* family = familyOf(model);
    if (family == nullptr) {
        XL_LOG(kLogError, ">>>> model=%s matched failed!\n", model.c_str());
        XL_LOG(kLogError, "CArecontConfigOprManager::get Capability information is failed\n");
        return false;
    }
    if (family->log != nullptr)
        XL_LOG(kLogError, "%s", family->log);
    Kit::CapabilityTable capability;
    capability.main = {.compressionTypes = {"H.264"}, .fpsMax = 25, .resolutionTypes = family->main};
    capability.mainAudio = true;
    if (!family->extra.empty())
        capability.extra =
            Kit::StreamCapability{.compressionTypes = {"H.264"}, .fpsMax = 25, .resolutionTypes = family->extra};
    capability.write(table);
    if (family->extraAudio)
        table[0]["ExtraFormat"][0]["AudioEnable"] = true;
    if (!camera().cache().UpdateCapabilityInfo(table)) {
        XL_LOG(kLogError, "Update CapabilityInfo failed!\n");
        return false;
    }

    Json::Value stored;
    camera().cache().GetCurNVREncoderInfo(stored);
    if (!stored.isNull() && !stored.empty())
        return true;  // the host's settings stay
    // Default settings from the family's first sizes, for the media session to request.
    const auto mainSize = kResolutionTable.byName(family->main.front());
    if (!mainSize) {
        XL_LOG(kLogError, "CArecontConfigOprManager::get Capability information is failed\n");
        return false;
    }
    Json::Value defaults(Json::objectValue);
    defaults["MainFormat"] = defaultFormat(*mainSize, family->fps, 2048);
    if (!family->extra.empty() && !isSingleStream(model)) {
        const auto extraSize = kResolutionTable.byName(family->extra.front());
        if (!extraSize) {
            XL_LOG(kLogError, "CArecontConfigOprManager::get Capability information is failed\n");
            return false;
        }
        defaults["ExtraFormat"] = defaultFormat(*extraSize, family->fps, 1024);
    }
    if (!camera().cache().UpdateCurNVREncoderInfo(defaults)) {
        XL_LOG(kLogError, "Update CurNVREncoderInfo failed!\n");
        return false;
    }
    return true;
}

bool CArecontConfigOprManager::readEncode(Json::Value& table) {
    const std::string model = this->model();
    if (model.empty()) {
        XL_LOG(kLogError, "medel is null\n");
        XL_LOG(kLogError, "CArecontConfigOprManager::get Encode information is failed\n");
        return false;
    }
    Json::Value stored;
    camera().cache().GetCurNVREncoderInfo(stored);
    if (stored.isNull() || !stored.isObject()) {
        XL_LOG(kLogError, "Get CurNVREncoderInfo failed!\n");
        XL_LOG(kLogError, "CArecontConfigOprManager::get Encode information is failed\n");
        return false;
    }
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    for (const char* format : {"MainFormat", "ExtraFormat"}) {
        if (format[0] == 'E' && isSingleStream(model))
            continue;
        const Json::Value* settings = RPC::findJson(stored, {format});
        // A stream with no settings stored has none to report.
        if (settings == nullptr || !settings->isObject())
            continue;
        Json::Value& stream = table["Encode"][0][format][0];
        stream["VideoEnable"] = true;
        Json::Value& video = stream["Video"];
        video["Compression"] = "H.264";
        for (const char* key : {"Width", "Height", "FPS", "BitRateControl", "BitRate"})
            video[key] = (*settings)[key];
        video["Quality"] = qualityOf(RPC::readUInt(*settings, {"Quality"}));
    }
    if (!camera().cache().UpdateCurVideoEncInfo(table)) {
        XL_LOG(kLogError, "UpdateCurVideoEncInfo failed\n");
        return false;
    }
    return true;
}

bool CArecontConfigOprManager::writeEncode(const Json::Value& table, int& result) {
    const std::string model = this->model();
    if (model.empty()) {
        XL_LOG(kLogError, "medel is null\n");
        return false;
    }
    if (!Kit::EncodeTable::read(table)) {
        XL_LOG(kLogError, "CArecontConfigOprManager::setConfigEncode: the table holds no \"Encode\"\n");
        return false;
    }
    // The settings stay in the cache for the media session, which requests them at its next start; a stream
    // that the table does not carry keeps what it had.
    Json::Value stored;
    camera().cache().GetCurNVREncoderInfo(stored);
    if (!stored.isObject())
        stored = Json::Value(Json::objectValue);
    for (const char* format : {"MainFormat", "ExtraFormat"}) {
        if (format[0] == 'E' && isSingleStream(model))
            continue;
        const Json::Value* video = RPC::findJson(table, {"Encode", 0, format, 0, "Video"});
        if (video == nullptr || !video->isObject() || video->empty())
            continue;
        if (!isStorable(*video)) {
            XL_LOG(kLogError, "CArecontConfigOprManager::setConfigEncode: the %s settings are not numbers\n", format);
            return false;
        }
        Json::Value settings(Json::objectValue);
        for (const char* key : {"Width", "Height", "FPS", "BitRate", "BitRateControl"})
            settings[key] = (*video)[key];
        settings["Quality"] = quantiserOf(RPC::readUInt(*video, {"Quality"}));
        stored[format] = settings;
    }
    if (!camera().cache().UpdateCurNVREncoderInfo(stored)) {
        XL_LOG(kLogError, "Update CurNVREncoderInfo failed!\n");
        return false;
    }
    if (!camera().cache().UpdateCurVideoEncInfo(table)) {
        XL_LOG(kLogError, "UpdateCurVideoEncInfo failed\n");
        return false;
    }
    result = 1;
    return true;
}

}  // namespace RPC::HttpRtsp
