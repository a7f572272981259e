#include <algorithm>

#include "adapters/brands/watchnet/Watchnet.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/KeyValueReader.h"
#include "adapters/kit/ResolutionTable.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CWatchnetConfigOprManager";

// The camera's resolution texts, the host's name of each row and the size that the row stands for: "1024x576"
// is taken for 1024x768, as these cameras have always been.
const Kit::ResolutionRow kResolutions[] = {
    {{"1920x1080", "1080p"}, "1920x1080", "1080p"},
    {{"1280x1024", "sxga"}, "1280x1024", "SXGA"},
    {{"1280x960"}, "1280x960", "1_3M"},
    {{"1280x720", "720p"}, "1280x720", "720p"},
    {{"1024x576", "1024x768"}, "1024x768", "XVGA"},
    {{"800x592", "800x480", "800x600", "svga"}, "800x600", "SVGA"},
    {{"640x368", "640x480", "vga"}, "640x480", "VGA"},
    {{"320x192", "320x240"}, "320x240", "QVGA"},
    {{"176x144", "qcif"}, "176x144", "QCIF"},
    {{"352x288", "cif"}, "352x288", "CIF"},
    {{"704x576", "d1"}, "704x576", "D1"},
    {{"704x288", "2CIF"}, "704x288", "BCIF"},
    {{"1600x1200"}, "1600x1200", "UXGA"},
};

Kit::KeyValueReader replyReader(const std::string& reply) {
    return Kit::KeyValueReader(reply, {.separator = "=", .terminator = "<br>", .endOfTextEndsValue = false});
}

// The value of a key, empty when it is missing.
std::string valueOf(const Kit::KeyValueReader& reader, std::string_view key) { return reader.value(key).value_or(""); }

// A number as the cameras' values are read: its leading digits, 0 without any.
long long numberOf(const std::string& text) { return Kit::leadingNumber(text).value_or(0); }

// The items of a list value; empty items are none.
std::vector<std::string> listOf(const Kit::KeyValueReader& reader, std::string_view key) {
    std::vector<std::string> items = reader.list(key, ',');
    std::erase(items, std::string());
    return items;
}

}  // namespace

CWatchnetConfigOprManager::CWatchnetConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& t) {
        const bool read = getBaseInformation(t);
        if (!read)
            XL_LOG(kLogError, "get Base information failed\n");
        return read;
    });
    alias("ALL", "Base");
    addTable("Capability", failureLogged([this](Json::Value& t) { return getCapabilityInformation(t); },
                                         "get Capability information failed\n"));
    addTable("Encode",
             failureLogged([this](Json::Value& t) { return getConfigEncode(t); }, "get Encode information failed\n"),
             [this](const Json::Value& t, int&) { return setConfigEncode(t); });
    writeOnlyEncode();
    // Known to the host, and not offered by these cameras: false, with a line, and no request.
    for (const char* name : {"VideoWidget", "VideoColor", "MotionDetect", "Network"})
        refuseLogged(name, "get %s information failed\n");

    readBaseAtStart();
}

std::optional<std::string> CWatchnetConfigOprManager::sendGetRequest(const std::string& target) {
    std::optional<Kit::CgiReply> reply = Kit::cgiCall(camera(), Kit::Query(target), kWho, Kit::ReplyPolicy::ok);
    if (!reply)
        return std::nullopt;
    return std::move(reply->body);
}

bool CWatchnetConfigOprManager::getBaseInformation(Json::Value& table) {
    const std::optional<std::string> reply = sendGetRequest("/GetCameraMode.cgi");
    if (!reply) {
        XL_LOG(kLogError, "send http request about getBaseInformation failed!\n");
        return false;
    }
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    table["Manufacturer"] = "Watchnet";
    table["ModelName"] = valueOf(replyReader(*reply), "CameraMode");
    Json::Value stored = table;
    return camera().cache().UpdateAllBaselnfo(stored);
}

// ---- The resolution map and "Capability"

std::string CWatchnetConfigOprManager::ResolveResolution(const std::string& text, bool reverse) {
    std::lock_guard lock(m_mapMutex);
    if (reverse) {
        for (const auto& [camera, size] : m_mapWatchnetRes2QLRes)
            if (size == text)
                return camera;
        return {};
    }
    const Kit::ResolutionRow* row = Kit::findRow(kResolutions, text);
    if (row == nullptr) {
        XL_LOG(kLogError, "No Such Resolution[%s] In Watchnet IPC!\n", RPC::peerExcerpt(text).c_str());
        return {};
    }
    m_mapWatchnetRes2QLRes[text] = std::string(row->size);
    return std::string(row->name);
}

std::optional<std::pair<unsigned, unsigned>> CWatchnetConfigOprManager::ConvertRes2WH(const std::string& text) const {
    std::string size;
    size_t mapped = 0;
    {
        std::lock_guard lock(m_mapMutex);
        if (const auto found = m_mapWatchnetRes2QLRes.find(text); found != m_mapWatchnetRes2QLRes.end())
            size = found->second;
        mapped = m_mapWatchnetRes2QLRes.size();
    }
    if (size.empty()) {
        const Kit::ResolutionRow* row = Kit::findRow(kResolutions, text);
        if (row == nullptr) {
            XL_LOG(kLogError, "m_mapWatchnetRes2QLRes.size=%d,pos=%d,res=%s,temp=%s\n", static_cast<int>(mapped), -1,
                   text.c_str(), "");
            return std::nullopt;
        }
        size = std::string(row->size);
    }
    const std::optional<Kit::Size> parsed = Kit::parseSize(size);
    if (!parsed)
        return std::nullopt;
    return std::pair{static_cast<unsigned>(parsed->width), static_cast<unsigned>(parsed->height)};
}

bool CWatchnetConfigOprManager::getCapabilityInformation(Json::Value& table) {
    const std::optional<std::string> type = sendGetRequest("/GetCameraType.cgi");
    const std::optional<std::string> main = sendGetRequest("/GetMultimedia.cgi?CH=0");
    const std::optional<std::string> extra = sendGetRequest("/GetMultimedia.cgi?CH=1");
    if (!type || !main || !extra) {
        XL_LOG(kLogError, "send http request about getCapabilityInformation failed!\n");
        return false;
    }
    const Kit::KeyValueReader types = replyReader(*type);
    const Kit::KeyValueReader mainReply = replyReader(*main);
    const Kit::KeyValueReader extraReply = replyReader(*extra);
    const std::string format = valueOf(mainReply, "Format");
    if (format.empty()) {
        XL_LOG(kLogError, "[FTL]CConfigParseAsister::GetValueOfKey() failed!\n");
        return false;
    }
    if (!table.isArray() || table.empty() || !table[0].isObject())
        table = Json::Value(Json::arrayValue), table.append(Json::Value(Json::objectValue));
    Json::Value& record = table[0];
    record["VideoFormat"] = format.front() == 'P' ? "PAL" : "NTSC";
    const bool extraOn = valueOf(extraReply, "StreamMode") != "3";

    struct Stream {
        const char* format;
        const Kit::KeyValueReader& reply;
        const char* codecs;
        const char* resolutions;
    };
    const Stream streams[] = {{"MainFormat", mainReply, "CodecType1", "Resolution1"},
                              {"ExtraFormat", extraReply, "CodecType2", "Resolution2"}};
    for (const Stream& stream : streams) {
        if (&stream != &streams[0] && !extraOn)
            break;
        Json::Value& formats = record[stream.format];
        if (!formats.isArray() || formats.empty() || !formats[0].isObject())
            formats = Json::Value(Json::arrayValue), formats.append(Json::Value(Json::objectValue));
        Json::Value& video = formats[0]["Video"];
        video = Json::Value(Json::objectValue);
        video["FPSMax"] = static_cast<Json::Int64>(numberOf(valueOf(stream.reply, "FpsMax")));
        const std::vector<std::string> codecs = listOf(types, stream.codecs);
        Json::Value& compressions = video["CompressionTypes"] = Json::Value(Json::arrayValue);
        for (const auto& [word, name] : {std::pair{"h264", "H.264"}, {"mpeg4", "MPEG4"}, {"mjpeg", "MJPEG"}})
            if (std::find(codecs.begin(), codecs.end(), word) != codecs.end())
                compressions.append(name);
        Json::Value& names = video["ResolutionTypes"] = Json::Value(Json::arrayValue);
        for (const std::string& text : listOf(types, stream.resolutions)) {
            const std::string name = ResolveResolution(text, false);
            if (name.empty())
                return false;  // the table keeps what was written; the cache is not touched
            names.append(name);
        }
    }
    return camera().cache().UpdateCapabilityInfo(table);
}

// ---- "Encode"

bool CWatchnetConfigOprManager::getConfigEncode(Json::Value& table) {
    const std::optional<std::string> main = sendGetRequest("/GetMultimedia.cgi?CH=0");
    const std::optional<std::string> extra = sendGetRequest("/GetMultimedia.cgi?CH=1");
    if (!main || !extra) {
        XL_LOG(kLogError, "send http request about getCapabilityInformation failed!\n");
        return false;
    }
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    Json::Value& encode = table["Encode"];
    if (!encode.isArray() || encode.empty() || !encode[0].isObject())
        encode = Json::Value(Json::arrayValue), encode.append(Json::Value(Json::objectValue));
    for (const bool isMain : {true, false}) {
        const Kit::KeyValueReader reply = replyReader(isMain ? *main : *extra);
        Json::Value stream(Json::objectValue);
        stream["VideoEnable"] = isMain || valueOf(reply, "StreamMode") != "3";
        Json::Value& video = stream["Video"];
        video["BitRateControl"] = valueOf(reply, "Compression_Type") == "0" ? "CBR" : "VBR";
        video["Quality"] = 6;
        const std::string mode = valueOf(reply, "Mode");
        video["Compression"] = mode == "h264"    ? "H.264"
                               : mode == "mpeg4" ? "MPEG4"
                               : mode == "mjpeg" ? "MJPEG"
                               : isMain          ? "H.264"
                                                 : "MJPEG";
        const std::string size = valueOf(reply, "Video_Size");
        if (!size.empty()) {
            if (const auto wh = ConvertRes2WH(size)) {
                video["Width"] = wh->first;
                video["Height"] = wh->second;
            }
        } else if (isMain) {
            XL_LOG(kLogError, "^_^ mainStreamCfgParser:%s!\n", main->c_str());
            XL_LOG(kLogInfo, "mainStreamCfgParser.GetValueOfKey(\"Video_Size=\") return null\n");
        }
        if (const std::string bitRate = valueOf(reply, "Bitrate"); !bitRate.empty())
            video["BitRate"] = static_cast<Json::Int64>(numberOf(bitRate));
        if (const std::string fps = valueOf(reply, "Fps"); !fps.empty())
            video["FPS"] = static_cast<Json::Int64>(numberOf(fps));
        Json::Value& formats = encode[0][isMain ? "MainFormat" : "ExtraFormat"];
        formats = Json::Value(Json::arrayValue);
        formats.append(stream);
    }
    if (!camera().cache().UpdateCurVideoEncInfo(table))
        return false;
    XL_LOG(kLogInfo, "getConfigEncode end =,= \n");
    return true;
}

bool CWatchnetConfigOprManager::setConfigEncode(const Json::Value& table) {
    bool written = true;
    bool sent = false;
    for (const bool isMain : {true, false}) {
        const Json::Value* stream = RPC::findJson(table, {"Encode", 0, isMain ? "MainFormat" : "ExtraFormat", 0});
        if (stream == nullptr || !RPC::readBool(*stream, {"VideoEnable"}))
            continue;
        const std::string size = std::to_string(RPC::readUInt(*stream, {"Video", "Width"})) + "x" +
                                 std::to_string(RPC::readUInt(*stream, {"Video", "Height"}));
        const std::string text = ResolveResolution(size, true);
        if (text.empty()) {
            XL_LOG(kLogError,
                   isMain ? "setConfigEncode(): The resolution[%s] is not supported!\n"
                          : "setConfigEncode() The resolution[%s] is not supported !\n",
                   size.c_str());
            return false;
        }
        std::string request = std::string("/SetMultimedia.cgi?CH=") + (isMain ? "0" : "1") +
                              "&Fps=" + std::to_string(RPC::readUInt(*stream, {"Video", "FPS"})) +
                              "&Bitrate=" + std::to_string(RPC::readUInt(*stream, {"Video", "BitRate"}));
        if (!isMain) {
            // The main stream's codec is the camera's own; the extra stream's is chosen.
            const std::string compression = RPC::readString(*stream, {"Video", "Compression"});
            const char* mode = compression == "H.264"   ? "h264"
                               : compression == "MPEG4" ? "mpeg4"
                               : compression == "MJPEG" ? "mjpeg"
                                                        : nullptr;
            if (mode == nullptr) {
                XL_LOG(kLogError, "setConfigEncode The compression err!, %s\n", compression.c_str());
                return false;
            }
            request += std::string("&Mode=") + mode;
        }
        request += "&Video_Size=" + text +
                   "&Compression_Type=" + (RPC::readString(*stream, {"Video", "BitRateControl"}) == "CBR" ? "0" : "1");
        sent = true;
        XL_LOG(kLogError, "%s stream strCgi.c_str()=%s\n", isMain ? "main" : "extra", request.c_str());
        // A stream the camera refused does not keep the other from being sent.
        if (!sendGetRequest(request)) {
            XL_LOG(kLogError, "Send http request failed when setting %s!", isMain ? "mainStream" : "extraStream");
            written = false;
        }
    }
    return sent && written;
}

}  // namespace RPC::HttpRtsp
