#include <climits>

#include "adapters/brands/shany/Shany.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "adapters/kit/ResolutionTable.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

constexpr const char* kWho = "CShanyConfigOprManager";

// The pages give "key=value" fields joined by "&"; the last field of a page runs to its end.
constexpr Kit::KeyValueFormat kFields{.separator = "=", .terminator = "&"};
// The same where a field must be closed by its "&" to count.
constexpr Kit::KeyValueFormat kClosedFields{.separator = "=", .terminator = "&", .endOfTextEndsValue = false};

constexpr Kit::Resolution kResolutionRows[] = {
    {"VGA", 640, 480},   {"QVGA", 320, 240}, {"QQVGA", 160, 128},  {"1080P", 1920, 1080},
    {"720P", 1280, 720}, {"D1", 704, 576},   {"SXGA", 1280, 1024},
};
constexpr Kit::ResolutionTable kResolutions{kResolutionRows};

int atoiOf(const std::optional<std::string>& text) {
    const std::optional<long long> number = text ? Kit::leadingNumber(*text) : std::nullopt;
    return number && *number >= INT_MIN && *number <= INT_MAX ? static_cast<int>(*number) : 0;
}

// The text after `key` (and the "=" after it, when there is one) up to the next "&", without a line end.
std::string wordAfter(const std::string& page, std::string_view key) {
    const size_t at = Kit::KeyValueReader::findWhole(page, key);
    if (at == std::string::npos)
        return {};
    size_t begin = at + key.size();
    if (begin < page.size() && page[begin] == '=')
        ++begin;
    const size_t end = page.find('&', begin);
    std::string value = page.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r'))
        value.pop_back();
    return value;
}

// The names between the ";" of a frame-rate list, the last one closed by the end of the value.
std::vector<std::string> rateNames(const std::string& value) {
    std::vector<std::string> names;
    const std::string list = value + ";";
    size_t from = 0;
    for (size_t end = list.find(';'); end != std::string::npos; end = list.find(';', from)) {
        names.push_back(list.substr(from, end - from));
        from = end + 1;
    }
    return names;
}

// The capability read lowers the two high-definition names.
std::string capabilityName(std::string name) {
    if (name == "720P")
        return "720p";
    if (name == "1080P")
        return "1080p";
    return name;
}

}  // namespace

CShanyConfigOprManager::CShanyConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& t) {
        if (!(t.isNull() || t.isObject()) || !getBaseInformation(t["Base"])) {
            XL_LOG(kLogError, "get Base information failed\n");
            return false;
        }
        return true;
    });
    alias("ALL", "Base");
    addTable("Capability", failureLogged([this](Json::Value& t) { return getCapabilityInformation(t); },
                                         "get Capability information failed\n"));
    addTable("Encode",
             failureLogged([this](Json::Value& t) { return getConfigEncode(t); }, "get Encode information failed\n"),
             [this](const Json::Value& t, int&) { return setConfigEncode(t); });
    // Known and not offered: the host's table gains a null member of its name.
    refuseUsualWithMember("get %s information failed\n");

    // The first reads fill the frame-rate and pair lists that a write needs.
    Json::Value scratch;
    if (!getConfig("Base", scratch)) {
        XL_LOG(kLogError, "constructor:get Base Config failed!\n");
        return;
    }
    scratch = Json::Value();
    getConfig("Encode", scratch);
}

std::optional<std::string> CShanyConfigOprManager::Size2Resolution(int width, int height) {
    if (const auto row = kResolutions.bySize(width, height))
        return std::string(row->name);
    XL_LOG(kLogError, "CShanyConfigOprManager::Size2Resolution=%d, %d\n", width, height);
    return std::nullopt;
}

bool CShanyConfigOprManager::Resolution2size(const std::string& name, int& width, int& height) {
    const std::string_view known = name == "1080p" ? "1080P" : name == "720p" ? "720P" : std::string_view(name);
    if (const auto row = kResolutions.byName(known)) {
        width = row->width;
        height = row->height;
        return true;
    }
    XL_LOG(kLogError, "CShanyConfigOprManager::Resolution2size=%s\n", name.c_str());
    return false;
}

std::vector<CShanyConfigOprManager::Pair> CShanyConfigOprManager::parsePairs(const std::string& reply, bool strict) {
    // "<value>&" where the value holds "@...#H264:<main>,H264:<extra>;H264:...#...@".
    const std::optional<std::string> value =
        Kit::KeyValueReader(reply, strict ? kClosedFields : kFields).value("videocodecresname");
    if (!value)
        return {};
    // Each mark closes its part; a missing one empties it, or, leniently, lets it run to the end.
    const auto part = [strict](const std::string& text, std::string_view open, char close) -> std::string {
        const size_t begin = text.find(open);
        if (begin == std::string::npos)
            return {};
        const size_t end = text.find(close, begin + open.size());
        if (end == std::string::npos)
            return strict ? std::string() : text.substr(begin);
        return text.substr(begin, end - begin);
    };
    const std::string group = part(part(*value, "@", '@'), "#H264:", '#') + ";";
    std::vector<Pair> pairs;
    constexpr std::string_view kCodec = "H264:";
    size_t from = 0;
    while (true) {
        const size_t mainAt = group.find(kCodec, from);
        const size_t comma = mainAt == std::string::npos ? mainAt : group.find(',', mainAt + kCodec.size());
        const size_t extraAt = comma == std::string::npos ? comma : group.find(kCodec, comma);
        const size_t end = extraAt == std::string::npos ? extraAt : group.find(';', extraAt + kCodec.size());
        if (end == std::string::npos)
            break;
        const size_t mainBegin = mainAt + kCodec.size();
        const size_t extraBegin = extraAt + kCodec.size();
        pairs.push_back(Pair{group.substr(mainBegin, comma - mainBegin), group.substr(extraBegin, end - extraBegin)});
        from = end;
    }
    return pairs;
}

int CShanyConfigOprManager::frameRateIndex(int rate, const std::vector<std::string>& names) {
    for (size_t i = 0; i < names.size(); ++i) {
        // The lowest listed rate that still reaches the one asked for: the next one must fall short of it.
        if (i + 1 < names.size() && atoiOf(names[i + 1]) >= rate)
            continue;
        if (rate > atoiOf(names[i]))
            continue;
        return static_cast<int>(i);
    }
    return 0;
}

CShanyConfigOprManager::EncodeCache CShanyConfigOprManager::cache() const {
    std::lock_guard lock(m_mutex);
    return m_cache;
}

bool CShanyConfigOprManager::getStreamServiceInformation() {
    if (!Shany::ensureDualH264(camera(), kWho, false)) {
        XL_LOG(kLogError, "getStreamServiceInformation is failed\n");
        return false;
    }
    const std::optional<Shany::RtspPorts> ports = Shany::readRtspPorts(camera(), kWho);
    if (!ports) {
        XL_LOG(kLogError, "getStreamServiceInformation is failed\n");
        return false;
    }
    // The record keeps what others stored in it beside the ports.
    Json::Value record;
    if (!camera().cache().GetStreamServiceInfo(record)) {
        XL_LOG(kLogError, "getStreamServiceInformation is failed\n");
        return false;
    }
    if (!record.isObject())
        record = Json::Value(Json::objectValue);
    record["Enable"] = true;
    record["Authorization"] = true;
    record["RtspPort"] = ports->main;
    record["RtspPort1"] = ports->main;
    record["RtpOverType"] = "RTP Over UDP";
    if (!camera().cache().UpdateStreamServiceInfo(record)) {
        XL_LOG(kLogError, "getStreamServiceInformation is failed\n");
        return false;
    }
    return true;
}

bool CShanyConfigOprManager::getBaseInformation(Json::Value& base) {
    if (!getStreamServiceInformation())
        return false;
    const auto reply = Kit::cgiCall(camera(), Kit::Query("/system.htm"), kWho, Kit::ReplyPolicy::ok);
    if (!reply) {
        XL_LOG(kLogError, "send http request about getBaseInformation failed\n");
        return false;
    }
    Kit::BaseInfo{.manufacturer = wordAfter(reply->body, "brandname"), .model = wordAfter(reply->body, "modelname")}
        .write(base);
    return true;
}

bool CShanyConfigOprManager::getCapabilityInformation(Json::Value& table) {
    XL_LOG(kLogError, "CShanyConfigOprManager::getCapabilityInformation!\n");
    const auto reply = Kit::cgiCall(camera(), Kit::Query("/stream_get.htm"), kWho, Kit::ReplyPolicy::ok);
    if (!reply) {
        XL_LOG(kLogError, "send http request about getBaseInformation failed\n");
        return false;
    }
    const Kit::KeyValueReader page(reply->body, kClosedFields);
    const Kit::KeyValueReader open(reply->body, kFields);
    Json::Value scratch = table;
    try {
        Json::Value& channel = scratch[0];
        channel["VideoFormat"] = page.value("localdisplay") == std::optional<std::string>("1") ? "NTSC" : "PAL";
        // The highest rate is the first name of each stream's list.
        const auto firstRate = [&](const char* key, Json::Value& format) {
            const std::optional<std::string> list = open.value(key);
            if (!list)
                return;
            const size_t end = list->find(';');
            format[0]["Video"]["FPSMax"] = end == std::string::npos ? 0 : atoiOf(list->substr(0, end));
        };
        firstRate("frameratenameall1", channel["MainFormat"]);
        firstRate("frameratenameall2", channel["ExtraFormat"]);
        channel["MainFormat"][0]["Video"]["CompressionTypes"][0] = "H.264";
        channel["ExtraFormat"][0]["Video"]["CompressionTypes"][0] = "H.264";
        const std::vector<Pair> pairs = parsePairs(reply->body, true);
        for (Json::ArrayIndex i = 0; i < pairs.size(); ++i) {
            const std::string main = capabilityName(pairs[i].main);
            const std::string extra = capabilityName(pairs[i].extra);
            channel["MainFormat"][0]["Video"]["ResolutionTypes"][i] = main;
            channel["ExtraFormat"][0]["Video"]["ResolutionTypes"][i] = extra;
            channel["MainFormat"][0]["Res_restriction"][main].append(extra);
        }
    } catch (const Json::Exception&) {
        XL_LOG(kLogError, "%s::getCapabilityInformation: the host's table is not a capability table\n", kWho);
        return false;
    }
    table = std::move(scratch);
    return true;
}

bool CShanyConfigOprManager::getConfigEncode(Json::Value& table) {
    XL_LOG(kLogError, "CShanyConfigOprManager::getConfigEncode\n");
    Json::Value scratch = table;
    const std::optional<Kit::EncodeSlots> slots = Kit::encodeSlots(scratch);
    if (!slots) {
        XL_LOG(kLogError, "%s::getConfigEncode: the host's table is not an encode table\n", kWho);
        return false;
    }
    const auto streams = Kit::cgiCall(camera(), Kit::Query("/stream_get.htm"), kWho, Kit::ReplyPolicy::ok);
    if (!streams) {
        XL_LOG(kLogError, "send http request about getConfigEncode failed\n");
        return false;
    }
    const Kit::KeyValueReader page(streams->body, kFields);
    const std::optional<std::string> pairIndex =
        Kit::KeyValueReader(streams->body, kClosedFields).value("videocodecres");
    if (!pairIndex)
        return false;

    EncodeCache lists{.pairs = parsePairs(streams->body, false),
                      .mainRates = page.value("frameratenameall1") ? rateNames(*page.value("frameratenameall1"))
                                                                   : std::vector<std::string>{},
                      .extraRates = page.value("frameratenameall2") ? rateNames(*page.value("frameratenameall2"))
                                                                    : std::vector<std::string>{}};
    {
        std::lock_guard lock(m_mutex);
        m_cache = lists;
    }

    Json::Value& main = *slots->main;
    Json::Value& extra = *slots->extra;
    main = Json::Value(Json::objectValue);
    extra = Json::Value(Json::objectValue);
    const int pair = atoiOf(pairIndex);
    const auto fill = [&](Json::Value& stream, bool isMain, const std::vector<std::string>& rates, const char* rateKey,
                          const char* controlKey, const char* bitRateKey) {
        Json::Value& video = stream["Video"];
        stream["VideoEnable"] = true;
        video["Compression"] = "H.264";
        if (pair >= 0 && static_cast<size_t>(pair) < lists.pairs.size()) {
            int width = 0, height = 0;
            if (Resolution2size(isMain ? lists.pairs[pair].main : lists.pairs[pair].extra, width, height)) {
                video["Width"] = width;
                video["Height"] = height;
            }
        }
        const int rate = atoiOf(page.value(rateKey));
        if (rate >= 0 && static_cast<size_t>(rate) < rates.size())
            video["FPS"] = atoiOf(rates[rate]);
        video["BitRateControl"] = atoiOf(page.value(controlKey)) == 1 ? "VBR" : "CBR";
        video["BitRate"] = atoiOf(page.value(bitRateKey));
    };
    fill(main, true, lists.mainRates, "framerate1", "ratecontrol1", "mpeg4cvalue");
    fill(extra, false, lists.extraRates, "framerate2", "ratecontrol2", "mpeg42cvalue");

    const auto audio = Kit::cgiCall(camera(), Kit::Query("/audio_get.htm"), kWho, Kit::ReplyPolicy::ok);
    if (!audio)
        return false;
    main["AudioEnable"] = atoiOf(Kit::KeyValueReader(audio->body, kFields).value("audioenable")) != 0;
    extra["AudioEnable"] = false;

    const auto ini = Kit::cgiCall(camera(), Kit::Query("/ini.htm"), kWho, Kit::ReplyPolicy::ok);
    if (!ini) {
        XL_LOG(kLogError, "send http request about getConfigEncode failed\n");
        return false;
    }
    // One "key=value" a line.
    const Kit::KeyValueReader lines(ini->body);
    main["Video"]["IFrameInterval"] = atoiOf(lines.value("frameratio1"));
    extra["Video"]["IFrameInterval"] = atoiOf(lines.value("frameratio2"));
    table = std::move(scratch);
    return true;
}

bool CShanyConfigOprManager::setConfigEncode(const Json::Value& table) {
    XL_LOG(kLogError, "CShanyConfigOprManager::setConfigEncode\n");
    const Json::Value* mainStream = RPC::findJson(table, {"Encode", 0, "MainFormat", 0});
    const Json::Value* extraStream = RPC::findJson(table, {"Encode", 0, "ExtraFormat", 0});
    const Json::Value none;
    const Json::Value& main = mainStream != nullptr ? *mainStream : none;
    const Json::Value& extra = extraStream != nullptr ? *extraStream : none;
    const int mainWidth = static_cast<int>(RPC::readUInt(main, {"Video", "Width"}));
    const int mainHeight = static_cast<int>(RPC::readUInt(main, {"Video", "Height"}));
    const int extraWidth = static_cast<int>(RPC::readUInt(extra, {"Video", "Width"}));
    const int extraHeight = static_cast<int>(RPC::readUInt(extra, {"Video", "Height"}));
    if (!Size2Resolution(mainWidth, mainHeight) || !Size2Resolution(extraWidth, extraHeight))
        return false;

    const EncodeCache lists = cache();
    // The camera takes the sizes as the index of one of its pairs; the names it gives may differ in case.
    std::optional<size_t> pair;
    for (size_t i = 0; i < lists.pairs.size() && !pair; ++i) {
        int mw = 0, mh = 0, ew = 0, eh = 0;
        if (Resolution2size(lists.pairs[i].main, mw, mh) && Resolution2size(lists.pairs[i].extra, ew, eh) &&
            mw == mainWidth && mh == mainHeight && ew == extraWidth && eh == extraHeight)
            pair = i;
    }
    if (!pair) {
        XL_LOG(kLogError, "%s::setConfigEncode: the camera offers no pair of %dx%d and %dx%d\n", kWho, mainWidth,
               mainHeight, extraWidth, extraHeight);
        return false;
    }

    Kit::Query query("/stream_set.htm?videocodec=1&videocodeccombo=2");
    query.literal("&videocodecres=" + std::to_string(*pair));
    if (RPC::readBool(main, {"VideoEnable"})) {
        query.add("framerate1", frameRateIndex(RPC::readInt(main, {"Video", "FPS"}), lists.mainRates));
        query.add("ratecontrol1", RPC::readString(main, {"Video", "BitRateControl"}) == "VBR" ? 1 : 2);
        query.add("mpeg4cvalue", RPC::readInt(main, {"Video", "BitRate"}));
    }
    if (RPC::readBool(extra, {"VideoEnable"})) {
        const unsigned rate = RPC::readUInt(extra, {"Video", "FPS"});
        query.add("framerate2", frameRateIndex(rate > INT_MAX ? INT_MAX : static_cast<int>(rate), lists.extraRates));
        query.add("ratecontrol2", RPC::readString(extra, {"Video", "BitRateControl"}) == "VBR" ? 1 : 2);
        query.add("mpeg42cvalue", static_cast<long long>(RPC::readUInt(extra, {"Video", "BitRate"})));
    }
    if (!Kit::cgiCommand(camera(), query, kWho))
        return false;

    // The group of pictures: "GOP" where the host gives it, else the "IFrameInterval" that a read gives.
    Kit::Query gop("/vb.htm");
    bool any = false;
    for (const auto& [key, stream] : {std::pair{"frameratio1", &main}, std::pair{"frameratio2", &extra}}) {
        const char* member = RPC::isJsonMember(*stream, "Video", "GOP") ? "GOP" : "IFrameInterval";
        if (!RPC::isJsonMember(*stream, "Video", member))
            continue;
        gop.add(key, static_cast<long long>(RPC::readUInt(*stream, {"Video", member})));
        any = true;
    }
    return !any || Kit::cgiCommand(camera(), gop, kWho);
}

}  // namespace RPC::HttpRtsp
