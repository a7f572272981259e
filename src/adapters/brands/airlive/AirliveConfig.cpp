#include <algorithm>
#include <array>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters/brands/airlive/Airlive.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigRecords.h"
#include "adapters/kit/KeyValueReader.h"
#include "adapters/kit/ResolutionTable.h"
#include "base/Json.h"
#include "base/Log.h"

namespace RPC::HttpRtsp {

namespace {

using Airlive::Dialect;

constexpr const char* kWho = "CAirliveConfigOprManager";
constexpr int kProfiles = 9;
constexpr const char* kMegapixelList = "/param.cgi?action=list&group=";
constexpr const char* kVgaList = "/cgi-bin/view/param?action=list&group=";

// The camera's texts and the host's names; the first row that lists a text wins.
const Kit::ResolutionRow kResolutions[] = {
    {{"1920x1080", "1080p"}, "", "1080p"},
    {{"1280x1024", "sxga"}, "", "SXGA"},
    {{"1280x960"}, "", "1_3M"},
    {{"1280x720", "720p"}, "", "720p"},
    {{"1024x576", "1024x768"}, "", "XVGA"},
    {{"800x480", "800x600", "svga"}, "", "SVGA"},
    {{"640x368", "640x480", "vga"}, "", "VGA"},
    {{"320x192", "320x240", "qvga"}, "", "QVGA"},
    // The encode read gives 160x128 for "qqvga"; both spellings come back.
    {{"qqvga", "160X128", "160x128"}, "", "QQVGA"},
    {{"176x144", "qcif"}, "", "QCIF"},
    {{"352x288", "cif"}, "", "CIF"},
    {{"704x576", "d1"}, "", "D1"},
    {{"704x288", "2CIF"}, "", "BCIF"},
    {{"640x360"}, "", "NHD"},
    {{"320x180"}, "", "QNHD"},
    {{"160x90", "160x120"}, "", "QQNHD"},
};

// The sizes of the camera's stream-profile words.
std::optional<std::pair<int, int>> sizeOfWord(std::string_view word) {
    if (word == "vga")
        return std::pair{640, 480};
    if (word == "qvga")
        return std::pair{320, 240};
    if (word == "qqvga")
        return std::pair{160, 128};
    if (word == "sxga")
        return std::pair{1280, 1024};
    return std::nullopt;
}

std::string wordOfName(std::string_view name) {
    if (name == "VGA")
        return "vga";
    if (name == "QVGA")
        return "qvga";
    if (name == "QQVGA")
        return "qqvga";
    if (name == "SXGA")
        return "sxga";
    return "unknown";
}

std::string codecWord(std::string_view name) {
    return name == "H.264" ? "h264" : name == "MPEG4" ? "mpeg4" : "unknown";
}

std::string codecName(std::string_view word) {
    return word == "h264" ? "H.264" : word == "mpeg4" ? "MPEG4" : "unknown";
}

// Whether a profile description names the resolution word: "vga" is not found inside "qvga" or "qqvga".
bool namesResolution(std::string_view text, std::string_view word) {
    if (word.empty())
        return false;
    for (size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1))
        if (at == 0 || (text[at - 1] != 'q' && text[at - 1] != 'Q'))
            return true;
    return false;
}

std::vector<std::string> compressionTypes(std::string_view formats) {
    std::vector<std::string> types;
    if (formats.find("h264") != std::string_view::npos)
        types.emplace_back("H.264");
    if (formats.find("mpeg4") != std::string_view::npos)
        types.emplace_back("MPEG4");
    return types;
}

std::vector<std::string> resolutionTypes(const Kit::KeyValueReader& reader, std::string_view key) {
    std::vector<std::string> names;
    for (const std::string& text : reader.list(key, ','))
        names.push_back(CAirliveConfigOprManager::ResolveResolution(text));
    return names;
}

std::string item(const std::vector<std::string>& items, size_t index) {
    return index < items.size() ? items[index] : std::string();
}

std::string text(const Kit::KeyValueReader& reader, std::string_view key) { return reader.value(key).value_or(""); }

int number(const Kit::KeyValueReader& reader, std::string_view key) {
    return static_cast<int>(reader.number(key).value_or(0));
}

std::string sizeText(const Json::Value& stream) {
    return std::to_string(RPC::readInt(stream, {"Video", "Width"})) + "x" +
           std::to_string(RPC::readInt(stream, {"Video", "Height"}));
}

}  // namespace

CAirliveConfigOprManager::CAirliveConfigOprManager(CHttpClient& http) : CConfigManager(http) {
    addTable("Base", [this](Json::Value& t) { return readBase(t); });
    addTable("Capability", [this](Json::Value& t) { return readCapability(t); });
    addTable(
        "Encode", [this](Json::Value& t) { return readEncode(t); },
        [this](const Json::Value& t, int& result) { return writeEncode(t, result); });
    alias("ALL", "Base");
    writeOnlyEncode();
    readBaseAtStart();
    Json::Value capability;
    if (!getConfig("Capability", capability))
        XL_LOG(kLogError, "get Capability failed!\n");
}

std::string CAirliveConfigOprManager::ResolveResolution(const std::string& resolution) {
    if (const Kit::ResolutionRow* row = Kit::findRow(kResolutions, resolution))
        return std::string(row->name);
    return "unsupported";
}

std::optional<std::string> CAirliveConfigOprManager::get(const std::string& target) {
    const auto reply = Kit::cgiCall(camera(), Kit::Query(target), kWho, Kit::ReplyPolicy::ok);
    if (!reply)
        return std::nullopt;
    return reply->body;
}

bool CAirliveConfigOprManager::writeEncode(const Json::Value& table, int& result) {
    switch (dialect()) {
        case Dialect::megapixel:
            return writeEncodeMegapixel(table, result);
        case Dialect::vga:
            return writeEncodeVga(table);
        case Dialect::none:
            break;
    }
    XL_LOG(kLogError, "CAirliveConfigOprManager: the camera's CGI dialect is not known\n");
    return false;
}

bool CAirliveConfigOprManager::readBase(Json::Value& table) {
    // A camera that answers the megapixel request speaks that dialect; only then is the other one tried.
    Dialect found = Dialect::megapixel;
    auto body = get(std::string(kMegapixelList) + "Brand");
    if (!body) {
        XL_LOG(kLogError, "send http request about getBaseInformation failed!\n");
        found = Dialect::vga;
        body = get(std::string(kVgaList) + "General.Brand");
    }
    if (!body) {
        XL_LOG(kLogError, "send http request about getBaseInformation failed!\n");
        XL_LOG(kLogError, "get Base information failed\n");
        return false;
    }
    const Kit::KeyValueReader reader(*body);
    const bool megapixel = found == Dialect::megapixel;
    Kit::BaseInfo{text(reader, megapixel ? "Brand.Brand" : "root.General.Brand.Brand"),
                  text(reader, megapixel ? "Brand.ProdShortName" : "root.General.Brand.ProdShortName")}
        .write(table);
    table["CgiProtocol"] = megapixel ? Airlive::kMegapixel : Airlive::kVga;
    m_dialect = found;
    XL_LOG(kLogInfo, "CGI-Protocol = %s\n", table["CgiProtocol"].asCString());
    if (!camera().cache().UpdateAllBaselnfo(table)) {
        XL_LOG(kLogError, "update baseinfo is failed\n");
        return false;
    }
    return true;
}

bool CAirliveConfigOprManager::readCapability(Json::Value& table) {
    bool read = false;
    switch (dialect()) {
        case Dialect::megapixel:
            read = readCapabilityMegapixel(table);
            break;
        case Dialect::vga:
            read = readCapabilityVga(table);
            break;
        case Dialect::none:
            XL_LOG(kLogError, "CAirliveConfigOprManager: the camera's CGI dialect is not known\n");
            break;
    }
    if (!read)
        XL_LOG(kLogError, "get Capability information failed\n");
    return read;
}

bool CAirliveConfigOprManager::readCapabilityMegapixel(Json::Value& table) {
    XL_LOG(kLogError, "Airlive, CAirliveConfigOprManager::getCapabilityInformation!\n");
    Kit::CapabilityTable capability;
    const auto standard = get(std::string(kMegapixelList) + "ImageSource.I0.Video.DetectedType");
    if (!standard) {
        XL_LOG(kLogError, "Airlive, send http request about get VideoFormat failed!\n");
        return false;
    }
    capability.videoFormat =
        text(Kit::KeyValueReader(*standard), "ImageSource.I0.Video.DetectedType") == "pal" ? "PAL" : "NTSC";
    const auto rate = get(std::string(kMegapixelList) + "Image.I0.RateControl.MaxFPS");
    if (!rate) {
        XL_LOG(kLogError, "Airlive, send http request about get MaxFPS failed!\n");
        return false;
    }
    capability.main.fpsMax = number(Kit::KeyValueReader(*rate), "Image.I0.RateControl.MaxFPS");
    const auto formats = get(std::string(kMegapixelList) + "Properties.Image.Format");
    const auto sizes = formats ? get(std::string(kMegapixelList) + "Properties.Image.Resolution") : std::nullopt;
    if (!sizes) {
        XL_LOG(kLogError, "Airlive, send http request about  get Image Format failed!\n");
        return false;
    }
    capability.main.compressionTypes = compressionTypes(text(Kit::KeyValueReader(*formats), "Properties.Image.Format"));
    capability.main.resolutionTypes = resolutionTypes(Kit::KeyValueReader(*sizes), "Properties.Image.Resolution");
    capability.extra = capability.main;
    capability.write(table);
    if (!camera().cache().UpdateCapabilityInfo(table)) {
        XL_LOG(kLogError, "Update CapabilityInfo failed!\n");
        return false;
    }
    Json::Value selection;
    if (!camera().cache().GetCurNVREncoderInfo(selection)) {
        // The first read binds the host's streams to the first two sizes, in the first codec.
        const std::string codec = codecWord(item(capability.main.compressionTypes, 0));
        selection = Json::Value(Json::objectValue);
        selection["MainFormat"] = codec;
        selection["MainResolution"] = wordOfName(item(capability.main.resolutionTypes, 0));
        selection["ExtraFormat"] = codec;
        selection["ExtraResolution"] = wordOfName(item(capability.main.resolutionTypes, 1));
        if (!camera().cache().UpdateCurNVREncoderInfo(selection)) {
            XL_LOG(kLogError, "Update curNVRResolution failed!\n");
            return false;
        }
    }
    XL_LOG(kLogError, "Capability--\n %s\n", table.toStyledString().c_str());
    return true;
}

bool CAirliveConfigOprManager::readCapabilityVga(Json::Value& table) {
    XL_LOG(kLogError, "Airlive, CAirliveConfigOprManager::getCapabilityInformation_VGA_SDK!\n");
    Kit::CapabilityTable capability;
    const auto standard = get(std::string(kVgaList) + "ImageSource.I0.SourceType");
    if (!standard) {
        XL_LOG(kLogError, "Airlive, send http request about get VideoFormat failed!\n");
        return false;
    }
    const bool pal = text(Kit::KeyValueReader(*standard), "root.ImageSource.I0.SourceType") == "pal";
    capability.videoFormat = pal ? "PAL" : "NTSC";
    capability.main.fpsMax = pal ? 25 : 30;
    const auto formats = get(std::string(kVgaList) + "Properties.Image.Format");
    const auto sizes = formats ? get(std::string(kVgaList) + "Properties.Image.Resolution") : std::nullopt;
    if (!sizes) {
        XL_LOG(kLogError, "Airlive, send http request about  get Image Format failed!\n");
        return false;
    }
    capability.main.compressionTypes = compressionTypes(text(Kit::KeyValueReader(*formats), "Properties.Image.Format"));
    capability.main.resolutionTypes = resolutionTypes(Kit::KeyValueReader(*sizes), "root.Properties.Image.Resolution");
    capability.write(table);
    if (!camera().cache().UpdateCapabilityInfo(table)) {
        XL_LOG(kLogError, "Update CapabilityInfo failed!\n");
        return false;
    }
    XL_LOG(kLogError, "Capability--\n %s\n", table.toStyledString().c_str());
    return true;
}

int CAirliveConfigOprManager::FindStreamNum(const std::string& codec, const std::string& resolution) {
    for (int profile = 0; profile < kProfiles; ++profile) {
        const auto body =
            get(std::string(kMegapixelList) + "StreamProfile.S" + std::to_string(profile) + ".Description");
        if (!body) {
            XL_LOG(kLogError, "Airlive, send http request failed!\n");
            return -1;
        }
        if (!codec.empty() && body->find(codec) != std::string::npos && namesResolution(*body, resolution))
            return profile;
    }
    return -1;
}

std::optional<std::string> CAirliveConfigOprManager::profileSuffix(int profile) {
    const std::string key = "StreamProfile.S" + std::to_string(profile) + ".Name";
    const auto body = get(std::string(kMegapixelList) + key);
    if (!body) {
        XL_LOG(kLogError, "Airlive, send http request StreamProfile failed!\n");
        return std::nullopt;
    }
    // "Profile" and the suffix that names the profile's rate-control group ("Profile1" for "RateControl1").
    constexpr std::string_view kWord = "Profile";
    const std::string name = text(Kit::KeyValueReader(*body), key);
    if (name.compare(0, kWord.size(), kWord) != 0) {
        XL_LOG(kLogError, "Airlive, the name of stream profile %d is not a profile's: %s\n", profile, name.c_str());
        return std::nullopt;
    }
    return Kit::percentEncode(name.substr(kWord.size()), "");
}

bool CAirliveConfigOprManager::readProfile(const std::string& codec, const std::string& resolution,
                                           Json::Value& video) {
    const int profile = FindStreamNum(codec, resolution);
    if (profile < 0) {
        XL_LOG(kLogError, "GetStreamBitinfo(): streamNum is wrong!\n");
        return false;
    }
    const auto parameters =
        get(std::string(kMegapixelList) + "StreamProfile.S" + std::to_string(profile) + ".Parameters");
    if (!parameters) {
        XL_LOG(kLogError, "Airlive, send http request failed!\n");
        return false;
    }
    const Kit::KeyValueReader settings(*parameters, {.terminator = "&"});
    video["BitRate"] = number(settings, "videobitrate");
    video["FPS"] = number(settings, "fps");
    const auto suffix = profileSuffix(profile);
    if (!suffix)
        return false;
    const std::string key = "Image.I0.RateControl" + *suffix + ".Mode";
    const auto mode = get(std::string(kMegapixelList) + key);
    if (!mode) {
        XL_LOG(kLogError, "Airlive, send http request RateControl failed!\n");
        return false;
    }
    const std::string value = text(Kit::KeyValueReader(*mode), key);
    if (value == "vbr") {
        video["BitRateControl"] = "VBR";
    } else if (value == "cbr" || value == "auto") {
        video["BitRateControl"] = "CBR";
    } else {
        XL_LOG(kLogError, "CAirliveConfigOprManager::GetStreamBitinfo >>> strBitRateMode=%s is wrong!!!\n",
               RPC::peerExcerpt(value).c_str());
        return false;
    }
    return true;
}

bool CAirliveConfigOprManager::readEncode(Json::Value& table) {
    bool read = false;
    switch (dialect()) {
        case Dialect::megapixel:
            read = readEncodeMegapixel(table);
            break;
        case Dialect::vga:
            read = readEncodeVga(table);
            break;
        case Dialect::none:
            XL_LOG(kLogError, "CAirliveConfigOprManager: the camera's CGI dialect is not known\n");
            break;
    }
    if (!read)
        XL_LOG(kLogError, "get Encode information failed\n");
    return read;
}

bool CAirliveConfigOprManager::readEncodeMegapixel(Json::Value& table) {
    Json::Value selection;
    if (!camera().cache().GetCurNVREncoderInfo(selection)) {
        XL_LOG(kLogError, "Get CurNVREncoderInfo failed!\n");
        return false;
    }
    const std::string words[2][2] = {
        {RPC::readString(selection, {"MainFormat"}), RPC::readString(selection, {"MainResolution"})},
        {RPC::readString(selection, {"ExtraFormat"}), RPC::readString(selection, {"ExtraResolution"})}};
    XL_LOG(kLogError,
           "CAirliveConfigOprManager::getConfigEncode>> MainFormat=%s, MainResolution=%s, ExtraForamt=%s, "
           "ExtraResolution=%s\n",
           words[0][0].c_str(), words[0][1].c_str(), words[1][0].c_str(), words[1][1].c_str());
    Json::Value streams[2];
    for (int s = 0; s < 2; ++s) {
        Json::Value& stream = streams[s];
        stream["VideoEnable"] = true;
        Json::Value& video = stream["Video"];
        video["Quality"] = 6;
        video["Compression"] = codecName(words[s][0]);
        const auto size = sizeOfWord(words[s][1]);
        if (!size) {
            XL_LOG(kLogError, s == 0 ? "Resolution2size main failed!\n" : "Resolution2size Extra failed!\n");
            return false;
        }
        video["Width"] = size->first;
        video["Height"] = size->second;
    }
    for (int s = 0; s < 2; ++s) {
        if (!readProfile(words[s][0], words[s][1], streams[s]["Video"])) {
            XL_LOG(kLogError, s == 0 ? "GetStreamBitinfo main failed!\n" : "GetStreamBitinfo Extra failed!\n");
            return false;
        }
    }
    const std::string audioGroup = std::string(kMegapixelList) + "Audio.A0.Enabled";
    const auto audio = get(audioGroup);
    if (!audio)
        XL_LOG(kLogError, "Send strAudioEnable failed! strCgi=%s\n", audioGroup.c_str());
    const bool audioOn = audio && text(Kit::KeyValueReader(*audio), "Audio.A0.Enabled") == "yes";
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    for (int s = 0; s < 2; ++s) {
        streams[s]["AudioEnable"] = audioOn;
        table["Encode"][0][s == 0 ? "MainFormat" : "ExtraFormat"][0] = streams[s];
    }
    XL_LOG(kLogError, "Encode--> %s\n", table.toStyledString().c_str());
    return true;
}

bool CAirliveConfigOprManager::readEncodeVga(Json::Value& table) {
    Json::Value stream;
    stream["VideoEnable"] = true;
    Json::Value& video = stream["Video"];
    video["Quality"] = 6;
    video["Compression"] = "MPEG4";  // what this dialect has always reported
    const auto size = get(std::string(kVgaList) + "Image.I0.Appearance.Resolution");
    if (!size) {
        XL_LOG(kLogError, "Airlive, send http request about get imagesize failed!\n");
        return false;
    }
    int width = 0;
    int height = 0;
    if (std::sscanf(text(Kit::KeyValueReader(*size), "root.Image.I0.Appearance.Resolution").c_str(), "%dx%d", &width,
                    &height) != 2) {
        XL_LOG(kLogError, "sscanf failed!\n");
        return false;
    }
    video["Width"] = width;
    video["Height"] = height;
    const auto rate = get(std::string(kVgaList) + "Image.I0.MPEG4.FPS");
    if (!rate) {
        XL_LOG(kLogError, "Airlive, send http request about get MaxFPS failed!\n");
        return false;
    }
    video["FPS"] = number(Kit::KeyValueReader(*rate), "root.Image.I0.MPEG4.FPS");
    const auto mode = get(std::string(kVgaList) + "Image.I0.RateControl.Mode");
    if (!mode) {
        XL_LOG(kLogError, "Airlive, send http request RateControl failed!\n");
        return false;
    }
    const std::string value = text(Kit::KeyValueReader(*mode), "root.Image.I0.RateControl.Mode");
    if (value == "vbr" || value == "VBR") {
        video["BitRateControl"] = "VBR";
    } else if (value == "cbr" || value == "CBR" || value == "auto" || value == "AUTO") {
        video["BitRateControl"] = "CBR";
    } else {
        XL_LOG(kLogError, "CAirliveConfigOprManager::getConfigEncode_VGA_SDK mode %s wrong!!!\n",
               RPC::peerExcerpt(value).c_str());
        return false;
    }
    const auto target = get(std::string(kVgaList) + "Image.I0.RateControl.TargetBitrate");
    if (!target) {
        XL_LOG(kLogError, "Airlive, send http request RateControl failed!\n");
        return false;
    }
    video["BitRate"] = number(Kit::KeyValueReader(*target), "root.Image.I0.RateControl.TargetBitrate");
    const std::string audioGroup = std::string(kVgaList) + "Properties.Audio.Audio";
    const auto audio = get(audioGroup);
    if (!audio) {
        XL_LOG(kLogError, "Send strAudioEnable failed! strCgi=%s\n", audioGroup.c_str());
        return false;
    }
    // The camera's reply is searched for the other dialect's key, as it always has been.
    stream["AudioEnable"] = text(Kit::KeyValueReader(*audio), "Audio.A0.Enabled") == "yes";
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    table["Encode"][0]["MainFormat"][0] = stream;
    XL_LOG(kLogError, "Encode--> %s\n", table.toStyledString().c_str());
    return true;
}

bool CAirliveConfigOprManager::writeEncodeMegapixel(const Json::Value& table, int& result) {
    Json::Value old;
    if (!camera().cache().GetCurNVREncoderInfo(old)) {
        XL_LOG(kLogError, "Get CurNVREncoderInfo failed!\n");
        return false;
    }
    // A stream keeps its profile unless the camera took its new settings.
    std::array<std::pair<std::string, std::string>, 2> words = {
        {{RPC::readString(old, {"MainFormat"}), RPC::readString(old, {"MainResolution"})},
         {RPC::readString(old, {"ExtraFormat"}), RPC::readString(old, {"ExtraResolution"})}}};
    const auto oldWords = words;
    bool written = false;
    bool failed = false;
    for (int s = 0; s < 2 && !failed; ++s) {
        const bool main = s == 0;
        const Json::Value* stream = RPC::findJson(table, {"Encode", 0, main ? "MainFormat" : "ExtraFormat", 0});
        if (stream == nullptr || !RPC::readBool(*stream, {"VideoEnable"}))
            continue;
        const std::string size = sizeText(*stream);
        const std::string name = ResolveResolution(size);
        if (name == "unsupported") {
            XL_LOG(kLogError, "setConfigEncode(): The resolution[%s] is not supported!\n", size.c_str());
            failed = true;
            break;
        }
        const std::string resolution = wordOfName(name);
        const std::string codec = RPC::readString(*stream, {"Video", "Compression"}) == "H.264" ? "h264" : "mpeg4";
        const char* mode = RPC::readString(*stream, {"Video", "BitRateControl"}) == "CBR" ? "cbr" : "vbr";
        const int profile = FindStreamNum(codec, resolution);
        if (profile < 0) {
            if (main)
                XL_LOG(kLogError, "Main>> setConfigEncode(): streamNum is wrong!\n");
            else
                XL_LOG(kLogError, "Extra>> setConfigEncode(): streamNum is wrong![%s, %s]\n", codec.c_str(),
                       resolution.c_str());
            failed = true;
            break;
        }
        const auto suffix = profileSuffix(profile);
        if (!suffix) {
            failed = true;
            break;
        }
        Kit::Query query("/param.cgi?action=update");
        query.literal("&Image.I0.RateControl" + *suffix + ".Mode=" + mode);
        query.literal("&Image.I0.RateControl" + *suffix +
                      ".TargetBitrate=" + std::to_string(RPC::readInt(*stream, {"Video", "BitRate"})));
        query.literal("&Image.I0.Stream" + *suffix + ".FPS=" + std::to_string(RPC::readInt(*stream, {"Video", "FPS"})));
        if (main)
            XL_LOG(kLogError, "mainStream = %s \n", query.target().c_str());
        if (!Kit::cgiCommand(camera(), query, kWho, Kit::ReplyPolicy::ok)) {
            XL_LOG(kLogError, main ? "Send http request failed when setting mainStream!\n"
                                   : "Send http request failed when setting ExtraStream!\n");
            failed = true;
            continue;
        }
        words[s] = {codec, resolution};
        written = true;
    }
    if (words != oldWords) {
        XL_LOG(kLogError, "CAirliveConfigOprManager::setConfigEncode>>> update the Encode info!!!\n");
        Json::Value selection(Json::objectValue);
        selection["MainFormat"] = words[0].first;
        selection["MainResolution"] = words[0].second;
        selection["ExtraFormat"] = words[1].first;
        selection["ExtraResolution"] = words[1].second;
        if (!camera().cache().UpdateCurNVREncoderInfo(selection)) {
            XL_LOG(kLogError, "Update curNVRResolution failed!\n");
            return false;
        }
        result = 1;
    }
    return written && !failed;
}

bool CAirliveConfigOprManager::writeEncodeVga(const Json::Value& table) {
    const Json::Value* stream = RPC::findJson(table, {"Encode", 0, "MainFormat", 0});
    if (stream == nullptr || !RPC::readBool(*stream, {"VideoEnable"}))
        return false;
    Kit::Query query("/cgi-bin/admin/param?action=update");
    query.add("Image.I0.Appearance.Resolution", sizeText(*stream));
    query.add("Image.I0.RateControl.Mode", RPC::readString(*stream, {"Video", "BitRateControl"}));
    query.add("Image.I0.RateControl.TargetBitrate", RPC::readInt(*stream, {"Video", "BitRate"}));
    query.add("Image.I0.Stream.FPS", RPC::readInt(*stream, {"Video", "FPS"}));
    XL_LOG(kLogError, "mainStream = %s \n", query.target().c_str());
    if (!Kit::cgiCommand(camera(), query, kWho, Kit::ReplyPolicy::ok)) {
        XL_LOG(kLogError, "Send http request failed when setting mainStream!\n");
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
