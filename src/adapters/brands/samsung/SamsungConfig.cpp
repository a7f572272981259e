#include <cctype>

#include "adapters/brands/samsung/Samsung.h"
#include "adapters/brands/samsung/SamsungConfigSupport.h"
#include "adapters/brands/samsung/SamsungModels.h"
#include "adapters/kit/KeyValueReader.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Url.h"

namespace RPC::HttpRtsp {

namespace {

using Samsung::Series;

// The capability keys the camera lists, each a value or a comma list.
constexpr const char* kCapabilityKeys[] = {"Video.Format",       "Video.Resolution",       "Video.Framerate",
                                           "Video.Encoding",     "Video.Resolution.2Mega", "Video.Resolution.3Mega",
                                           "Video.TargetBitrate"};
// What the "Capability" table carries of the reply as the camera gave it.
constexpr const char* kCopiedKeys[] = {"Video.Resolution",       "Video.Encoding",         "Video.Format",
                                       "Video.Resolution.2Mega", "Video.Resolution.3Mega", "Video.TargetBitrate"};

// The entries of a list member; a single text is a list of one.
std::vector<std::string> entries(const Json::Value& parsed, const char* key) {
    std::vector<std::string> items;
    const Json::Value* member = RPC::findJson(parsed, {key});
    if (member == nullptr)
        return items;
    if (member->isArray()) {
        for (const Json::Value& item : *member)
            items.push_back(item.isString() ? item.asString() : std::string());
    } else if (member->isString()) {
        items.push_back(member->asString());
    }
    return items;
}

Json::Value textList(const std::vector<std::string>& items) {
    Json::Value list(Json::arrayValue);
    for (const std::string& item : items)
        list.append(item);
    return list;
}

Json::Value resolutionNames(const std::vector<std::string>& sizes, size_t from = 0) {
    Json::Value names(Json::arrayValue);
    for (size_t i = from; i < sizes.size(); ++i)
        names.append(CSamsungConfigOprManager::resolutionName(sizes[i]));
    return names;
}

}  // namespace

CSamsungConfigOprManager::CSamsungConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& t) { return readBase(t); });
    alias("ALL", "Base");
    addTable("Capability", [this](Json::Value& t) { return readCapability(t); });
    addTable(
        "Encode", [this](Json::Value& t) { return readEncode(t); },
        [this](const Json::Value& t, int&) { return writeEncode(t); });
    addTable(
        "VideoWidget", [this](Json::Value& t) { return readVideoWidget(t); },
        [this](const Json::Value& t, int&) { return writeVideoWidget(t); });
    addTable(
        "ChannelTitle", [this](Json::Value& t) { return readChannelTitle(t); },
        [this](const Json::Value& t, int&) { return writeChannelTitle(t); });
    addTable("TimeSync", {}, [this](const Json::Value& t, int&) { return writeTime(t); });
    addTable("BlindDetect", {}, [this](const Json::Value& t, int&) { return writeBlindDetect(t); });
    // Tables the camera is not asked for: false, with the table's member left null for the host.
    for (const char* name : {"VideoColor", "MotionDetect", "Network"})
        refuseWithMember(name);

    Json::Value base;
    if (!readOnceAtStart("Base", base)) {
        XL_LOG(kLogError, "get Base Config failed!\n");
        return;
    }
    // This model streams its second extra stream from a profile that the camera is told to make.
    if (Samsung::seriesOf(model()) == Series::s5080)
        addProfile4();
}

bool CSamsungConfigOprManager::setConfig(const char* name, const Json::Value& table, int& result, int options) {
    // size() is 0 for a scalar as well, which empty() is not: both are refused.
    if (name == nullptr || table.size() == 0) {  // NOLINT(readability-container-size-empty)
        XL_LOG(kLogError, "iSize<%d,name=%s\n", static_cast<int>(table.size()), name != nullptr ? name : "");
        return false;
    }
    std::string table_name = name;
    if (const size_t open = table_name.find('['); open != std::string::npos) {
        const size_t close = table_name.find(']', open);
        if (close == std::string::npos) {
            XL_LOG(kLogError, "table name %s has wrong format\n", name);
            return false;
        }
        for (size_t i = open + 1; i < close; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(table_name[i]))) {
                XL_LOG(kLogError, "set config name channel error=[%s]\n", name);
                return false;
            }
        }
        // The channel is the camera's only one.
        table_name.erase(open);
    }
    return CConfigManager::setConfig(table_name.c_str(), table, result, options);
}

std::string CSamsungConfigOprManager::model() const { return camera().model().value_or(""); }

Kit::Query Samsung::absolute(const Kit::Camera& camera, const std::string& path) {
    Kit::Query query("http://");
    query.appendRaw(camera.address());
    query.literal(path);
    return query;
}

std::optional<std::string> CSamsungConfigOprManager::get(const Kit::Query& query) const {
    const auto reply = Kit::cgiCall(camera(), query, "CSamsungConfigOprManager", Kit::ReplyPolicy::ok);
    if (!reply) {
        XL_LOG(kLogError, "getConfig Send URL err! url:%s\n", query.logText().c_str());
        return std::nullopt;
    }
    if (reply->body.empty()) {
        XL_LOG(kLogError, "httpParser GetContent=NULL \n");
        return std::nullopt;
    }
    if (reply->body == "NG") {
        XL_LOG(kLogError, "sendGetRequest return false! NG \n");
        return std::nullopt;
    }
    return reply->body;
}

std::optional<std::string> CSamsungConfigOprManager::getAbsolute(const std::string& path) const {
    return get(Samsung::absolute(camera(), path));
}

bool CSamsungConfigOprManager::readBase(Json::Value& table) {
    std::optional<std::string> body = get(Kit::Query("/cgi-bin/about.cgi?msubmenu=about&action=view2"));
    if (!body)
        body = get(Kit::Query("/public/stw.cgi?function=profile&ModelName"));
    if (!body) {
        XL_LOG(kLogError, "get Base information failed!\n");
        return false;
    }
    const Kit::KeyValueReader reader(*body, Samsung::kLines);
    std::optional<std::string> model = reader.value("model");
    if (!model)
        model = reader.value("ModelName");
    if (!model) {
        XL_LOG(kLogError, "ParserIPCModel failure query model respone is:%s\n", RPC::bodyForLog(*body).c_str());
        XL_LOG(kLogError, "HttpMsg Parser failed!\n");
        return false;
    }
    Json::Value base(Json::objectValue);
    base["Manufacturer"] = "Samsung";
    base["ModelName"] = *model;
    base["ProductClass"] = *model;
    base["Description"] = reader.value("TitleBar").value_or("");
    base["SerialNumber"] = reader.value("serial").value_or("");
    base["SoftwareVersion"] = reader.value("version").value_or("");
    base["HardwareVersion"] = "1.0.0";
    table = base;
    if (!camera().cache().UpdateAllBaselnfo(base)) {
        XL_LOG(kLogError, "UpdateAllBaselnfo failed!\n");
        return false;
    }
    return true;
}

bool CSamsungConfigOprManager::readCapability(Json::Value& table) {
    const std::optional<std::string> body = get(Kit::Query("/cgi-bin/about.cgi?msubmenu=capability&action=view"));
    if (!body) {
        XL_LOG(kLogError, "send http request about getCapabilityInformation failed!\n");
        XL_LOG(kLogError, "get Capability information failed!\n");
        return false;
    }
    const Kit::KeyValueReader reader(*body, Samsung::kLines);
    Json::Value parsed(Json::objectValue);
    for (const char* key : kCapabilityKeys) {
        const std::optional<std::string> value = reader.value(key);
        if (!value) {
            XL_LOG(kLogError, "ParserIPCCapability parser failure http respone is:%s\n",
                   RPC::bodyForLog(*body).c_str());
            continue;
        }
        parsed[key] = value->find(',') != std::string::npos ? textList(reader.list(key, ',')) : Json::Value(*value);
    }

    Json::Value main(Json::objectValue);
    const std::vector<std::string> rates = entries(parsed, "Video.Framerate");
    main["FPSMax"] = rates.empty() ? 0 : static_cast<int>(Kit::leadingNumber(rates.back()).value_or(0));
    main["CompressionTypes"] = textList({"H.264", "MPEG4"});
    const std::vector<std::string> sizes = entries(parsed, "Video.Resolution");
    main["ResolutionTypes"] = resolutionNames(sizes);

    Json::Value entry(Json::objectValue);
    entry["VideoFormat"] = RPC::readString(parsed, {"Video.Format"});
    const std::string name = model();
    const Samsung::ModelRow* row = Samsung::findModel(name);
    if (Samsung::seriesOf(name) == Series::s7000) {
        XL_LOG(kLogError, "serial 7000 do not have Extra Capability\n");
    } else {
        Json::Value extra = main;
        if (row != nullptr && row->profiles) {
            if (row->extraResolutionsFrom > 0)
                extra["ResolutionTypes"] = resolutionNames(sizes, static_cast<size_t>(row->extraResolutionsFrom));
            // These models list their codecs; the main stream has no MJPEG.
            const std::vector<std::string> codecs = entries(parsed, "Video.Encoding");
            extra["CompressionTypes"] = textList(codecs);
            main["CompressionTypes"] = Json::Value(Json::arrayValue);
            for (const std::string& codec : codecs)
                if (codec != "MJPEG")
                    main["CompressionTypes"].append(codec);
        }
        entry["ExtraFormat"][0]["Video"] = extra;
    }
    entry["MainFormat"][0]["Video"] = main;
    for (const char* key : kCopiedKeys)
        entry[key] = parsed.isMember(key) ? parsed[key] : Json::Value();

    Json::Value capability(Json::arrayValue);
    capability.append(entry);
    table = capability;
    if (!camera().cache().UpdateCapabilityInfo(capability)) {
        XL_LOG(kLogError, "update CapabilityInfo is failed\n");
        return false;
    }
    return true;
}

std::string CSamsungConfigOprManager::resolutionName(const std::string& size) {
    static constexpr std::pair<const char*, const char*> kNames[] = {
        {"1280x1024", "SXGA"},  {"1280x720", "720P"}, {"1024x768", "XVGA"},   {"800x600", "SVGA"},
        {"704x576", "D1"},      {"640x480", "VGA"},   {"352x288", "CIF"},     {"320x240", "QVGA"},
        {"320x180", "QNHD"},    {"640x360", "NHD"},   {"800x450", "800_450"}, {"1280x960", "1_3M"},
        {"1920x1080", "1080p"}, {"2048x1536", "3M"},  {"1600x1200", "UXGA"},
    };
    for (const auto& [text, name] : kNames)
        if (size == text)
            return name;
    return "NODEFINE";
}

}  // namespace RPC::HttpRtsp
