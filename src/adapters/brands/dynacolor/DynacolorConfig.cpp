#include <algorithm>
#include <climits>
#include <vector>

#include "adapters/brands/dynacolor/Dynacolor.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "adapters/kit/ResolutionTable.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CDynacolorConfigOprManager";
constexpr const char* kList = "/cgi-bin/admin/param.cgi?action=list";
constexpr const char* kUpdate = "/cgi-bin/admin/param.cgi?action=update";
constexpr const char* kResolutionKey = "Image.I0.Appearance.Resolution";
constexpr int kDefaultRtspPort = 554;

// One parameter per line, "root.<name>=<value>"; a value without its line end is not taken.
constexpr Kit::KeyValueFormat kLines{.separator = "=", .terminator = "\n", .endOfTextEndsValue = false};

// The camera's names and the host's; the camera's 16:9 sizes go under the 4:3 name and size of their width.
const Kit::ResolutionRow kResolutions[] = {
    {{"1920x1080", "1080p"}, "1920x1080", "1080P"},
    {{"1280x1024", "sxga"}, "1280x1024", "SXGA"},
    {{"1280x960"}, "1280x960", "1_3M"},
    {{"1280x720", "720p"}, "1280x720", "720P"},
    {{"1024x576", "1024x768"}, "1024x768", "XVGA"},
    {{"800x480", "800x600", "svga"}, "800x600", "SVGA"},
    {{"640x368", "640x480", "vga"}, "640x480", "VGA"},
    {{"320x192", "320x240", "qvga"}, "320x240", "QVGA"},
    {{"176x144", "qcif"}, "176x144", "QCIF"},
    {{"352x288", "cif"}, "352x288", "CIF"},
    {{"704x576", "d1"}, "704x576", "D1"},
    {{"704x288", "2CIF"}, "704x288", "BCIF"},
    {{"xga"}, "1024x768", "XVGA"},
};

using WH = CDynacolorConfigOprManager::WH;

// "1280x720" as a size; nothing for any other text.
std::optional<WH> literalSize(std::string_view text) {
    const auto size = Kit::parseSize(text);
    if (!size)
        return std::nullopt;
    return WH{size->width, size->height};
}

std::string sizeText(const WH& size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

int numberOf(const std::string& text) {
    const std::optional<long long> number = Kit::leadingNumber(text);
    return number && *number >= INT_MIN && *number <= INT_MAX ? static_cast<int>(*number) : 0;
}

Json::Value stringArray(const std::vector<std::string>& items) {
    Json::Value array(Json::arrayValue);
    for (const std::string& item : items)
        array.append(item);
    return array;
}

}  // namespace

CDynacolorConfigOprManager::CDynacolorConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& t) { return getBaseInformation(t); });
    alias("ALL", "Base");
    addTable("Capability", [this](Json::Value& t) { return getCapabilityInformation(t); });
    addTable(
        "Encode", [this](Json::Value& t) { return getConfigEncode(t); },
        [this](const Json::Value& t, int&) { return setConfigEncode(t); });
    addTable(
        "ChannelTitle", [this](Json::Value& t) { return getConfigChannelTitle(t); },
        [this](const Json::Value& t, int&) { return setConfigChannelTitle(t); });
    addTable("TimeSync", {}, [this](const Json::Value& t, int&) { return setTimeToIPC(t); });
    // Known and not offered: the host's table gains a null member of its name.
    refuseUsualWithMember("get %s information failed\n");

    readBaseAtStart();
    readAtStart({"Encode", "ChannelTitle"});
}

std::optional<std::string> CDynacolorConfigOprManager::sendGetRequest(const std::string& target) {
    const auto reply = Kit::cgiCall(camera(), Kit::Query(target), kWho, Kit::ReplyPolicy::ok);
    if (!reply)
        return std::nullopt;
    return reply->body;
}

std::string CDynacolorConfigOprManager::ResolveResolution(const std::string& resolution, bool reverse) {
    std::lock_guard lock(m_mutex);
    if (reverse) {
        // A name that is that size, rather than one the table merely files under it: of "1024x576" and
        // "1024x768", both filed as 1024x768, the second.
        for (const auto& [name, size] : m_mapDynacolorRes2QLRes)
            if (literalSize(name).value_or(literalSize(size).value_or(WH{})) == literalSize(resolution))
                return name;
        for (const auto& [name, size] : m_mapDynacolorRes2QLRes)
            if (size == resolution)
                return name;
        return {};
    }
    if (const Kit::ResolutionRow* row = Kit::findRow(kResolutions, resolution)) {
        m_mapDynacolorRes2QLRes[resolution] = std::string(row->size);
        return std::string(row->name);
    }
    if (resolution == "quadvga") {
        XL_LOG(kLogError, "unsupported res:%s\n", resolution.c_str());
        return "unsupported";
    }
    XL_LOG(kLogError, "No Such Resolution[%s] In Dynacolor IPC!\n", resolution.c_str());
    return {};
}

CDynacolorConfigOprManager::WH CDynacolorConfigOprManager::ConvertRes2WH(const std::string& resolution) const {
    const Kit::ResolutionRow* row = Kit::findRow(kResolutions, resolution);
    if (row == nullptr) {
        XL_LOG(kLogError, "res=%s has no size\n", resolution.c_str());
        return {};
    }
    return literalSize(row->size).value_or(WH{});
}

std::optional<CDynacolorConfigOprManager::Formats> CDynacolorConfigOprManager::getEncodeFormats() {
    const auto body = sendGetRequest(std::string(kList) + "&group=" + kResolutionKey);
    if (!body) {
        XL_LOG(kLogError, "send http request about getEncodeFormats failed!\n");
        return std::nullopt;
    }
    const auto list = Kit::KeyValueReader(*body, kLines).value(kResolutionKey);
    if (!list) {
        XL_LOG(kLogError, "begPos Error!\n");
        return std::nullopt;
    }
    Formats formats;
    const std::vector<std::string> items = Kit::KeyValueReader(*body, kLines).list(kResolutionKey, ',');
    for (size_t i = 0; i < formats.size() && i < items.size(); ++i) {
        formats[i] = items[i];
        XL_LOG(kLogInfo, "resolution:%s\n", items[i].c_str());
    }
    return formats;
}

bool CDynacolorConfigOprManager::getBaseInformation(Json::Value& table) {
    if (!getDeviceInformation(table)) {
        XL_LOG(kLogError, "getDeviceInformation is failed\n");
        XL_LOG(kLogError, "get Base information failed\n");
        return false;
    }
    if (!getStreamServiceInformation()) {
        XL_LOG(kLogError, "getStreamServiceInformation is failed\n");
        XL_LOG(kLogError, "get Base information failed\n");
        return false;
    }
    return true;
}

bool CDynacolorConfigOprManager::getDeviceInformation(Json::Value& table) {
    const auto body = sendGetRequest(std::string(kList) + "&group=Brand.ProdNbr");
    if (!body) {
        XL_LOG(kLogError, "send http request about getDeviceInformation failed!\n");
        return false;
    }
    const auto model = Kit::KeyValueReader(*body, kLines).value("root.Brand.ProdNbr");
    if (!model) {
        XL_LOG(kLogError, "No begining or endind Tag found while parsing HttpMsg about %s!\n", "Base");
        XL_LOG(kLogError, "parse HttpMsg about getDeviceInformation failed!\n");
        return false;
    }
    Kit::BaseInfo{"Dynacolor", *model}.write(table);
    camera().cache().UpdateAllBaselnfo(table);
    return true;
}

bool CDynacolorConfigOprManager::getStreamServiceInformation() {
    Json::Value service;
    camera().cache().GetStreamServiceInfo(service);
    const auto body = sendGetRequest(std::string(kList) + "&group=Network.RTSP");
    if (!body) {
        XL_LOG(kLogError, "send http request about getStreamServiceInformation failed!\n");
        return false;
    }
    const Kit::KeyValueReader reader(*body, kLines);
    const auto enabled = reader.value("Network.RTSP.Enabled");
    const auto port = reader.value("Network.RTSP.Port");
    if (!enabled || !port) {
        XL_LOG(kLogWarning, "getStreamServiceInformation can't find value,key:%s\n",
               !enabled ? "Network.RTSP.Enabled" : "Network.RTSP.Port");
        return false;
    }
    if (!service.isObject())
        service = Json::Value(Json::objectValue);
    service["Enable"] = *enabled == "yes";
    service["Authorization"] = true;
    service["RtspPort"] = port->empty() ? kDefaultRtspPort : numberOf(*port);
    service["RtpOverType"] = "RTP Over RTSP";
    camera().cache().UpdateStreamServiceInfo(service);
    return true;
}

bool CDynacolorConfigOprManager::getCapabilityInformation(Json::Value& table) {
    const auto body = sendGetRequest(std::string(kList) + "&group=Properties.Image&group=Image.I0.RateControl");
    if (!body) {
        XL_LOG(kLogError, "send http request about getCapabilityInformation failed!\n");
        XL_LOG(kLogError, "get Capability information failed\n");
        return false;
    }
    const Kit::KeyValueReader reader(*body, kLines);
    const bool listsImage = Kit::KeyValueReader::findWhole(*body, "Properties.Image.Resolution") != std::string::npos;
    std::optional<std::string> resolutions;
    std::optional<std::string> formats;
    if (listsImage) {
        resolutions = reader.value("Properties.Image.Resolution");
        formats = reader.value("Properties.Image.Format");
    }
    const bool parsed = (!listsImage || (resolutions && formats)) && reader.value("Image.I0.RateControl.MaxFPS") &&
                        reader.value("Image.I0.RateControl.H264Mode") && reader.value("I0.RateControl.H264_2Mode");
    if (!parsed) {
        XL_LOG(kLogError, "parse httpmsg about getCapabilityInformation failed!\n");
        XL_LOG(kLogError, "get Capability information failed\n");
        return false;
    }

    Json::Value video(Json::objectValue);
    video["FPSMax"] = 25;
    // Fixed places: H.264 first, MPEG4 second, a place left null when the camera lacks it.
    Json::Value compressions(Json::arrayValue);
    for (const std::string& format : reader.list("Properties.Image.Format", ',')) {
        if (format == "h264")
            compressions[0] = "H.264";
        else if (format == "mpeg4")
            compressions[1] = "MPEG4";
    }
    video["CompressionTypes"] = compressions;
    std::vector<std::string> names;
    for (const std::string& resolution : reader.list("Properties.Image.Resolution", ',')) {
        const std::string name = ResolveResolution(resolution, false);
        if (!name.empty() && name != "unsupported")
            names.push_back(name);
    }
    video["ResolutionTypes"] = stringArray(names);

    const auto streams = getEncodeFormats();
    if (!streams) {
        XL_LOG(kLogError, "get Capability information failed\n");
        return false;
    }
    Json::Value record(Json::objectValue);
    record["VideoFormat"] = "PAL";
    record["MainFormat"][0]["Video"] = video;
    if ((*streams)[2] != "disable")
        record["ExtraFormat"] = record["MainFormat"];
    table = Json::Value(Json::arrayValue);
    table.append(record);
    camera().cache().UpdateCapabilityInfo(table);
    std::lock_guard lock(m_mutex);
    m_capabilityRead = true;
    return true;
}

bool CDynacolorConfigOprManager::getConfigEncode(Json::Value& table) {
    const auto body = sendGetRequest(std::string(kList) +
                                     "&group=Image.I0.Appearance&group=Image.I0.RateControl&group=Framerate.H264");
    if (!body) {
        XL_LOG(kLogError, "send http request about getConfigEncode failed!\n");
        XL_LOG(kLogError, "get Encode information failed\n");
        return false;
    }
    const Kit::KeyValueReader reader(*body, kLines);
    static constexpr const char* kKeys[] = {"Image.I0.Appearance.H264Bitrate",
                                            "Image.I0.Appearance.H264_2Bitrate",
                                            "Image.I0.RateControl.H264Mode",
                                            "Image.I0.RateControl.H264_2Mode",
                                            "Framerate.H264",
                                            "Framerate.H264_2"};
    std::string values[std::size(kKeys)];
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        const auto value = reader.value(kKeys[i]);
        if (!value) {
            XL_LOG(kLogError, "Search ConfigKeyWord:%s failed!\n", kKeys[i]);
            XL_LOG(kLogError, "parse HttpMsg about getConfigEncode extra_stream failed!\n");
            XL_LOG(kLogError, "get Encode information failed\n");
            return false;
        }
        values[i] = *value;
    }
    const auto streams = getEncodeFormats();
    if (!streams) {
        XL_LOG(kLogInfo, "getEncodeFormats return false!\n");
        XL_LOG(kLogError, "get Encode information failed\n");
        return false;
    }

    // The camera's second stream is the host's main one, its third the extra one.
    const auto stream = [&](const std::string& resolution, const std::string& bitRate, const std::string& mode,
                            const std::string& fps, bool emptyIsOn) {
        Json::Value format(Json::objectValue);
        format["VideoEnable"] = true;
        Json::Value& video = format["Video"];
        video["BitRateControl"] = mode == "cbr" ? "CBR" : "VBR";
        video["Quality"] = 6;
        if (resolution != "disable" && (emptyIsOn || !resolution.empty()))
            video["Compression"] = "H.264";
        else
            XL_LOG(kLogInfo, "strFormat=%s!\n", resolution.c_str());
        if (Kit::findRow(kResolutions, resolution) != nullptr) {
            const WH size = ConvertRes2WH(resolution);
            video["Width"] = size.width;
            video["Height"] = size.height;
        }
        video["BitRate"] = numberOf(bitRate);
        video["FPS"] = numberOf(fps);
        Json::Value array(Json::arrayValue);
        array.append(format);
        return array;
    };
    Json::Value encode(Json::objectValue);
    encode["MainFormat"] = stream((*streams)[1], values[0], values[2], values[4], false);
    encode["ExtraFormat"] = stream((*streams)[2], values[1], values[3], values[5], true);
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    table["Encode"] = Json::Value(Json::arrayValue);
    table["Encode"].append(encode);
    camera().cache().UpdateCurVideoEncInfo(table);
    XL_LOG(kLogInfo, "getConfigEncode end =,= \n");
    return true;
}

std::optional<std::string> CDynacolorConfigOprManager::nameForSize(const WH& size, const std::string& current) {
    // A size the host left as it was keeps the camera's name for it.
    if (Kit::findRow(kResolutions, current) != nullptr && ConvertRes2WH(current) == size)
        return current;
    const std::string name = ResolveResolution(sizeText(size), true);
    if (name.empty())
        return std::nullopt;
    return name;
}

bool CDynacolorConfigOprManager::setConfigEncode(const Json::Value& table) {
    const Json::Value* encode = RPC::findJson(table, {"Encode", 0});
    if (encode == nullptr || !encode->isObject()) {
        XL_LOG(kLogError, "setConfigEncode(): the table holds no Encode\n");
        return false;
    }
    const Json::Value* main = RPC::findJson(*encode, {"MainFormat", 0});
    const Json::Value* extra = RPC::findJson(*encode, {"ExtraFormat", 0});
    const bool mainOn = main != nullptr && RPC::readUInt(*main, {"VideoEnable"}) == 1;
    const bool extraOn = extra != nullptr && RPC::readUInt(*extra, {"VideoEnable"}) == 1;

    Kit::Query query(std::string(kUpdate) + "&");
    if (mainOn || extraOn) {
        // Names are the camera's own, and a stream that is not written keeps its current one.
        bool capabilityRead = false;
        {
            std::lock_guard lock(m_mutex);
            capabilityRead = m_capabilityRead;
        }
        Json::Value scratch;
        if (!capabilityRead && !getCapabilityInformation(scratch))
            return false;
        const auto current = getEncodeFormats();
        if (!current)
            return false;
        const auto sizeOf = [](const Json::Value& stream) {
            return WH{RPC::readInt(stream, {"Video", "Width"}), RPC::readInt(stream, {"Video", "Height"})};
        };
        std::string mainName = (*current)[1];
        std::string extraName = (*current)[2];
        if (mainOn) {
            const auto name = nameForSize(sizeOf(*main), mainName);
            if (!name) {
                XL_LOG(kLogError, "setConfigEncode(): The resolution[%s] is not supported!\n",
                       sizeText(sizeOf(*main)).c_str());
                return false;
            }
            mainName = *name;
            query.literal("Image.I0.Appearance.H264Bitrate=")
                .literal(std::to_string(RPC::readInt(*main, {"Video", "BitRate"})))
                .literal("&");
        }
        if (extraOn) {
            const auto name = nameForSize(sizeOf(*extra), extraName);
            if (!name) {
                XL_LOG(kLogError, "setConfigEncode() The resolution[%s] is not supported !\n",
                       sizeText(sizeOf(*extra)).c_str());
                return false;
            }
            extraName = *name;
            query.literal("&Image.I0.Appearance.H264_2Bitrate=")
                .literal(std::to_string(RPC::readInt(*extra, {"Video", "BitRate"})));
        }
        query.literal("&Image.I0.Appearance.Resolution=disable,").appendRaw(mainName).literal(",").appendRaw(extraName);
    }
    XL_LOG(kLogError, "strCgi.c_str()=%s\n", query.logText().c_str());
    if (!Kit::cgiCommand(camera(), query, kWho, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "Send http request about setConfigEncode failed! strCgi=%s\n", query.logText().c_str());
        return false;
    }
    return true;
}

bool CDynacolorConfigOprManager::getConfigChannelTitle(Json::Value& table) {
    const auto body = sendGetRequest(std::string(kList) + "&group=Image.I0.Text");
    if (!body) {
        XL_LOG(kLogError, "send http request about getConfigChannelTitle failed!\n");
        XL_LOG(kLogError, "get ChannelTitle failed\n");
        return false;
    }
    const Kit::KeyValueReader reader(*body, kLines);
    const auto enabled = reader.value("root.Image.I0.Text.TextEnabled");
    const auto title = reader.value("root.Image.I0.Text.String");
    // A camera that shows no title has none to report.
    if (!enabled || !title || *enabled == "no") {
        XL_LOG(kLogError, "parse HttpMsg about getConfigChannelTitle failed!\n");
        XL_LOG(kLogError, "get ChannelTitle failed\n");
        return false;
    }
    Kit::writeChannelTitle(table, *title);
    return true;
}

bool CDynacolorConfigOprManager::setConfigChannelTitle(const Json::Value& table) {
    XL_LOG(kLogDebug, "HttpRtsp::CDynacolorConfigOprManager::setConfigChannelTitle...\n");
    const auto title = Kit::readChannelTitle(table);
    if (!title) {
        XL_LOG(kLogError, "setConfigChannelTitle: the table holds no title\n");
        return false;
    }
    Kit::Query query(kUpdate);
    query.add("Image.I0.Text.String", *title);
    if (!Kit::cgiCommand(camera(), query, kWho, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "setConfigChannelTitle:send http request about setConfigChannelTitle is failed\n");
        return false;
    }
    return true;
}

bool CDynacolorConfigOprManager::setTimeToIPC(const Json::Value& table) {
    XL_LOG(kLogInfo, "setTimeToIPC...\n");
    const auto time = Kit::TimeSync::read(table);
    if (!time) {
        XL_LOG(kLogError, "setTimeToIPC: the table holds no date and time\n");
        return false;
    }
    Kit::Query query("/cgi-bin/admin/date.cgi?action=set");
    query.add("year", time->year).add("month", time->month).add("day", time->day);
    query.add("hour", time->hour).add("minute", time->minute).add("second", time->second);
    if (!Kit::cgiCommand(camera(), query, kWho, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "setTimeToIPC:send http request about setTimeToIPC is failed\n");
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
