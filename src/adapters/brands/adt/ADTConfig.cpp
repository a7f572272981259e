#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

#include "adapters/brands/adt/ADT.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CADTConfigOprManager";

struct SizeRow {
    std::vector<std::string_view> texts;  // the camera's texts
    std::string_view name;                // the host's name
    int code;                             // the camera's resolution code; 0 for a size that has none
};

const std::vector<SizeRow>& sizeRows() {
    static const std::vector<SizeRow> rows = {
        {{"1920*1080", "1080p"}, "1080p", 0},
        {{"1280*1024", "sxga"}, "SXGA", 0},
        {{"1280*960"}, "1_3M", 0},
        {{"1280*720", "720p"}, "720p", 0},
        {{"1024*576", "1024*768"}, "XVGA", 0},
        {{"800*480", "800*600", "svga"}, "SVGA", 0},
        {{"640*368", "640*480", "vga"}, "VGA", 3},
        {{"320*192", "320*240", "qvga"}, "QVGA", 2},
        {{"176*144", "qcif"}, "QCIF", 0},
        {{"352*288", "cif"}, "CIF", 0},
        {{"704*576", "d1"}, "D1", 0},
        {{"704*288", "2CIF"}, "BCIF", 0},
        {{"640*360"}, "NHD", 0},
        {{"320*180"}, "QNHD", 0},
        {{"qqvga", "160*120", "160*128"}, "QQVGA", 1},
        {{"160*90"}, "QQNHD", 0},
    };
    return rows;
}

const SizeRow* sizeRowOf(std::string_view text) {
    for (const SizeRow& row : sizeRows())
        if (std::find(row.texts.begin(), row.texts.end(), text) != row.texts.end())
            return &row;
    return nullptr;
}

// The picture size of a resolution code as the camera reports it.
std::pair<int, int> sizeOfCode(std::string_view code) {
    if (code == "1")
        return {160, 128};
    if (code == "2")
        return {320, 240};
    if (code == "3")
        return {640, 480};
    return {0, 0};
}

std::string codecName(std::string_view word) {
    if (word == "H264")
        return "H.264";
    if (word == "MPEG4")
        return "MPEG4";
    if (word == "JPEG")
        return "MJPEG";
    return {};
}

// The camera takes these frame rates; any other goes out as the largest of them below it.
unsigned frameRateCode(unsigned fps) {
    static constexpr std::array<unsigned, 12> kRates = {1, 2, 3, 4, 5, 6, 8, 10, 15, 20, 25, 30};
    unsigned code = 0;
    for (const unsigned rate : kRates)
        if (rate <= std::min(fps, 30u))
            code = rate;
    return code;
}

struct StreamValues {
    std::string codec;  // the camera's word
    int width = 0;
    int height = 0;
    int bitRate = 0;
    int fps = 0;
    bool vbr = false;
};

int numberOf(const Kit::KeyValueReader& reader, const std::string& key) {
    const auto value = reader.value(key);
    return value ? static_cast<int>(Kit::leadingNumber(*value).value_or(0)) : 0;
}

}  // namespace

CADTConfigOprManager::CADTConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& t) { return readBase(t); });
    addTable("Capability", [this](Json::Value& t) { return readCapability(t); });
    addTable(
        "Encode", [this](Json::Value& t) { return readEncode(t); },
        [this](const Json::Value& t, int& result) { return writeEncode(t, result); });
    alias("ALL", "Capability");
    writeOnlyEncode();
}

std::string CADTConfigOprManager::ResolveResolution(const std::string& size) {
    const SizeRow* row = sizeRowOf(size);
    return row != nullptr ? std::string(row->name) : "unsupported";
}

std::optional<std::string> CADTConfigOprManager::get(const Kit::Query& query) {
    const auto reply = Kit::cgiCall(camera(), query, kWho, Kit::ReplyPolicy::ok,
                                    Kit::CgiRequest{.contentType = "text/xml; charset=utf-8"});
    if (!reply)
        return std::nullopt;
    return reply->body;
}

bool CADTConfigOprManager::readBase(Json::Value& table) {
    const auto body = get(Kit::Query("/util/query.cgi?extension=value"));
    if (!body) {
        XL_LOG(kLogError, "Get Http Message Failed!\n");
        XL_LOG(kLogError, "get Base information failed\n");
        return false;
    }
    // Each value ends with its line; one that the reply does not end is not taken.
    const Kit::KeyValueReader reader(*body, {.terminator = "\r\n", .endOfTextEndsValue = false});
    const auto model = reader.value("model_number");
    if (!model) {
        XL_LOG(kLogError, "Search KeyWord Failed!\n");
        XL_LOG(kLogError, "get Base information failed\n");
        return false;
    }
    {
        std::lock_guard lock(m_mutex);
        m_resolutions = reader.value("resolutions").value_or("");
    }
    Kit::BaseInfo{"ADT", *model}.write(table);
    if (!camera().cache().UpdateAllBaselnfo(table)) {
        XL_LOG(kLogError, "update baseinfo failed\n");
        return false;
    }
    return true;
}

bool CADTConfigOprManager::readCapability(Json::Value& table) {
    std::optional<std::string> sizes;
    {
        std::lock_guard lock(m_mutex);
        sizes = m_resolutions;
    }
    if (!sizes) {
        XL_LOG(kLogError, "CADTConfigOprManager: no \"Base\" read has found the camera's sizes yet\n");
        XL_LOG(kLogError, "get Capability information failed\n");
        return false;
    }
    Kit::StreamCapability main{.compressionTypes = {"H.264", "MPEG4"}, .fpsMax = 30};
    // Every piece before a comma, the one before the closing comma included.
    const std::string list = *sizes + ",";
    for (size_t begin = 0, end = list.find(','); end != std::string::npos; begin = end + 1, end = list.find(',', begin))
        main.resolutionTypes.push_back(ResolveResolution(list.substr(begin, end - begin)));
    Kit::CapabilityTable capability{.main = main, .extra = main, .mainAudio = true};
    capability.extra->compressionTypes.push_back("MJPEG");
    capability.write(table);
    table[0]["ExtraFormat"][0]["AudioEnable"] = true;
    XL_LOG(kLogError, "capTable=%s\n", table.toStyledString().c_str());
    if (!camera().cache().UpdateCapabilityInfo(table)) {
        XL_LOG(kLogError, "Update CapabilityInfo failed!\n");
        return false;
    }
    return true;
}

bool CADTConfigOprManager::readEncode(Json::Value& table) {
    const auto streams = get(Kit::Query("/adm/get_group.cgi?group=STREAMS"));
    if (!streams) {
        XL_LOG(kLogError, "Get ADT group=strStreamInfo failed!\n");
        XL_LOG(kLogError, "get Encode information failed\n");
        return false;
    }
    XL_LOG(kLogError, "strStreamInfo=%s\n", streams->c_str());
    const Kit::KeyValueReader channels(*streams, {.terminator = ":"});
    StreamValues values[2];
    values[0].codec = channels.value("channel1").value_or("");
    values[1].codec = channels.value("channel2").value_or("");
    for (int s = 0; s < 2; ++s) {
        Kit::Query query("/adm/get_group.cgi");
        query.add("group", values[s].codec);
        const auto body = get(query);
        if (!body) {
            XL_LOG(kLogError, s == 0 ? "Get ADT MAIN failed!\n" : "Get ADT EXTRA failed!\n");
            XL_LOG(kLogError, "get Encode information failed\n");
            return false;
        }
        const Kit::KeyValueReader reader(*body, {.terminator = "\r\n"});
        const std::string suffix = s == 0 ? "" : "2";
        StreamValues& v = values[s];
        v.fps = numberOf(reader, "frame_rate" + suffix);
        v.bitRate = numberOf(reader, "bit_rate" + suffix);
        const std::string code = reader.value("resolution" + suffix).value_or("");
        std::tie(v.width, v.height) = sizeOfCode(code);
        v.vbr = reader.value("quality_type" + suffix).value_or("") == "1";
        // The camera reports no bit rate for its second stream's JPEG: it is the size's.
        if (s == 1 && v.codec == "JPEG")
            v.bitRate = code == "1" ? 150 : code == "2" ? 640 : code == "3" ? 1280 : v.bitRate;
    }
    Kit::EncodeTable encode;
    for (int s = 0; s < 2; ++s) {
        const StreamValues& v = values[s];
        Kit::StreamSettings stream{.enabled = true};
        stream.video = Kit::VideoSettings{.compression = codecName(v.codec),
                                          .width = v.width,
                                          .height = v.height,
                                          .quality = 6,
                                          .fps = v.fps,
                                          .bitRate = v.bitRate,
                                          .bitRateControl = v.vbr ? "VBR" : "CBR"};
        (s == 0 ? encode.main : encode.extra) = stream;
    }
    encode.write(table);
    table["Encode"][0]["MainFormat"][0]["AudioEnable"] = true;
    table["Encode"][0]["ExtraFormat"][0]["AudioEnable"] = true;
    if (!camera().cache().UpdateCurVideoEncInfo(table)) {
        XL_LOG(kLogError, "UpdateCurVideoEncInfo failed\n");
        return false;
    }
    XL_LOG(kLogInfo, "getConfigEncode end =,= \n");
    return true;
}

bool CADTConfigOprManager::writeEncode(const Json::Value& table, int& result) {
    bool sent = false;
    for (int s = 0; s < 2; ++s) {
        const bool main = s == 0;
        const Json::Value* stream = RPC::findJson(table, {"Encode", 0, main ? "MainFormat" : "ExtraFormat", 0});
        if (stream == nullptr || RPC::readUInt(*stream, {"VideoEnable"}) != 1)
            continue;
        const std::string compression = RPC::readString(*stream, {"Video", "Compression"});
        const std::string group = compression == "H.264" ? "H264" : compression == "MJPEG" ? "JPEG" : "MPEG4";
        const unsigned fps = RPC::readUInt(*stream, {"Video", "FPS"});
        const unsigned bitRate = std::max(RPC::readUInt(*stream, {"Video", "BitRate"}), 64u);
        const char* quality = RPC::readString(*stream, {"Video", "BitRateControl"}) == "CBR" ? "0" : "1";
        const std::string size = std::to_string(RPC::readInt(*stream, {"Video", "Width"})) + "*" +
                                 std::to_string(RPC::readInt(*stream, {"Video", "Height"}));
        // Only the sizes with a resolution code of their own can be written.
        const SizeRow* row = sizeRowOf(size);
        if (row == nullptr || row->code == 0) {
            XL_LOG(kLogError, main ? "Set ADT  Main Encode  ResolveResolution Failed!\n"
                                   : "Set ADT  Extra Encode  ResolveResolution Failed!\n");
            return false;
        }
        const std::string code = std::to_string(row->code);
        const std::string rate = std::to_string(frameRateCode(fps));
        Kit::Query query("/adm/set_group.cgi?group=" + group);
        if (main)
            query.literal("&mode=1&bit_rate=")
                .literal(std::to_string(bitRate))
                .literal("&resolution=")
                .literal(code)
                .literal("&frame_rate=")
                .literal(rate)
                .literal("&quality_type=")
                .literal(quality)
                .literal("&");
        else if (group == "JPEG")
            query.literal("&mode2=1&&resolution2=").literal(code).literal("&frame_rate2=").literal(rate);
        else
            query.literal("&mode2=1&bit_rate2=")
                .literal(std::to_string(bitRate))
                .literal("&resolution2=")
                .literal(code)
                .literal("&frame_rate2=")
                .literal(rate)
                .literal("&quality_type2=")
                .literal(quality);
        XL_LOG(kLogError,
               main ? "ADT Set Main Encoder strCgi.c_str()=%s\n" : "ADT Set Extra Encoder strCgi.c_str()=%s\n",
               query.target().c_str());
        if (!get(query)) {
            XL_LOG(kLogError,
                   main ? "Set ADT Main Encode  Message Failed!\n" : "Set ADT Extra Encode  Message Failed!\n");
            return false;
        }
        sent = true;
    }
    result = 1;
    return sent;
}

}  // namespace RPC::HttpRtsp
