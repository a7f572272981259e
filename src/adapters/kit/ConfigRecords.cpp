#include "adapters/kit/ConfigRecords.h"

#include "base/Json.h"

namespace RPC::HttpRtsp::Kit {

namespace {

std::optional<int> optionalInt(const Json::Value& value, const char* key) {
    const Json::Value* member = RPC::findJson(value, {key});
    if (member == nullptr || !member->isNumeric())
        return std::nullopt;
    return RPC::readInt(value, {key});
}

// Digits only, and at most `width` of them.
std::optional<int> digitsOf(const Json::Value& value, RPC::JsonPath path, size_t width) {
    const Json::Value* member = RPC::findJson(value, path);
    if (member == nullptr || !member->isString())
        return std::nullopt;
    const std::string text = member->asString();
    if (text.empty() || text.size() > width)
        return std::nullopt;
    int number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + (c - '0');
    }
    return number;
}

std::string twoDigits(int value) {
    std::string text = std::to_string(value);
    return text.size() < 2 ? "0" + text : text;
}

std::optional<StreamSettings> readStream(const Json::Value& encode, const char* format) {
    const Json::Value* stream = RPC::findJson(encode, {format, 0});
    if (stream == nullptr || !stream->isObject())
        return std::nullopt;
    StreamSettings settings;
    settings.enabled = RPC::readBool(*stream, {"VideoEnable"});
    const Json::Value* video = RPC::findJson(*stream, {"Video"});
    settings.hasVideo = video != nullptr && video->isObject() && !video->empty();
    if (settings.hasVideo)
        settings.video = VideoSettings::read(*video);
    return settings;
}

void writeStream(Json::Value& encode, const char* format, const StreamSettings& settings) {
    Json::Value& stream = encode[format][0];
    stream["VideoEnable"] = settings.enabled;
    stream["Video"] = settings.hasVideo ? settings.video.toJson() : Json::Value(Json::objectValue);
}

Json::Value stringArray(const std::vector<std::string>& items) {
    Json::Value array(Json::arrayValue);
    for (const std::string& item : items)
        array.append(item);
    return array;
}

}  // namespace

void BaseInfo::write(Json::Value& table) const {
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    table["Manufacturer"] = manufacturer;
    table["ModelName"] = model;
}

VideoSettings VideoSettings::read(const Json::Value& video) {
    VideoSettings settings;
    settings.compression = RPC::readString(video, {"Compression"});
    settings.width = RPC::readInt(video, {"Width"});
    settings.height = RPC::readInt(video, {"Height"});
    settings.quality = optionalInt(video, "Quality");
    settings.fps = optionalInt(video, "FPS");
    settings.bitRate = optionalInt(video, "BitRate");
    settings.bitRateControl = RPC::readString(video, {"BitRateControl"});
    settings.gop = optionalInt(video, "GOP");
    settings.iFrameInterval = optionalInt(video, "IFrameInterval");
    settings.profile = RPC::readString(video, {"Profile"});
    return settings;
}

Json::Value VideoSettings::toJson() const {
    Json::Value video(Json::objectValue);
    if (!compression.empty())
        video["Compression"] = compression;
    video["Width"] = width;
    video["Height"] = height;
    if (quality)
        video["Quality"] = *quality;
    if (fps)
        video["FPS"] = *fps;
    if (bitRate)
        video["BitRate"] = *bitRate;
    if (!bitRateControl.empty())
        video["BitRateControl"] = bitRateControl;
    if (gop)
        video["GOP"] = *gop;
    if (iFrameInterval)
        video["IFrameInterval"] = *iFrameInterval;
    if (!profile.empty())
        video["Profile"] = profile;
    return video;
}

std::optional<EncodeTable> EncodeTable::read(const Json::Value& table) {
    const Json::Value* encode = RPC::findJson(table, {"Encode", 0});
    if (encode == nullptr || !encode->isObject())
        return std::nullopt;
    EncodeTable result;
    result.main = readStream(*encode, "MainFormat");
    result.extra = readStream(*encode, "ExtraFormat");
    return result;
}

void EncodeTable::write(Json::Value& table) const {
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    Json::Value encode(Json::objectValue);
    if (main)
        writeStream(encode, "MainFormat", *main);
    if (extra)
        writeStream(encode, "ExtraFormat", *extra);
    table["Encode"] = Json::Value(Json::arrayValue);
    table["Encode"].append(encode);
}

Json::Value StreamCapability::toJson() const {
    Json::Value video(Json::objectValue);
    video["CompressionTypes"] = stringArray(compressionTypes);
    video["FPSMax"] = fpsMax;
    video["ResolutionTypes"] = stringArray(resolutionTypes);
    return video;
}

namespace {

// A step of the layout may be missing (null) or of its own kind.
bool fits(const Json::Value* value, Json::ValueType kind) {
    return value == nullptr || value->isNull() || value->type() == kind;
}

}  // namespace

std::optional<EncodeSlots> encodeSlots(Json::Value& table) {
    const Json::Value& view = table;
    if (!fits(&view, Json::objectValue) || !fits(RPC::findJson(view, {"Encode"}), Json::arrayValue) ||
        !fits(RPC::findJson(view, {"Encode", 0}), Json::objectValue))
        return std::nullopt;
    for (const char* stream : {"MainFormat", "ExtraFormat"})
        if (!fits(RPC::findJson(view, {"Encode", 0, stream}), Json::arrayValue) ||
            !fits(RPC::findJson(view, {"Encode", 0, stream, 0}), Json::objectValue))
            return std::nullopt;
    Json::Value& channel = table["Encode"][0];
    return EncodeSlots{.main = &channel["MainFormat"][0], .extra = &channel["ExtraFormat"][0]};
}

void CapabilityTable::write(Json::Value& table) const {
    Json::Value record(Json::objectValue);
    if (table.isArray() && !table.empty() && table[0].isObject())
        record = table[0];  // the host's input keys stay
    // The first stream of a format; a member of another shape is replaced, as indexing it would throw.
    const auto stream = [&record](const char* format) -> Json::Value& {
        Json::Value& streams = record[format];
        if (!streams.isArray())
            streams = Json::Value(Json::arrayValue);
        if (!streams[0].isObject())
            streams[0] = Json::Value(Json::objectValue);
        return streams[0];
    };
    record["VideoFormat"] = videoFormat;
    stream("MainFormat")["Video"] = main.toJson();
    if (mainAudio)
        stream("MainFormat")["AudioEnable"] = *mainAudio;
    if (extra)
        stream("ExtraFormat")["Video"] = extra->toJson();
    table = Json::Value(Json::arrayValue);
    table.append(record);
}

std::optional<TimeSync> TimeSync::read(const Json::Value& table) {
    const auto year = digitsOf(table, {"Date", "Year"}, 4);
    const auto month = digitsOf(table, {"Date", "Month"}, 2);
    const auto day = digitsOf(table, {"Date", "Day"}, 2);
    const auto hour = digitsOf(table, {"Time", "Hour"}, 2);
    const auto minute = digitsOf(table, {"Time", "Minute"}, 2);
    const auto second = digitsOf(table, {"Time", "Second"}, 2);
    if (!year || !month || !day || !hour || !minute || !second)
        return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60)
        return std::nullopt;
    return TimeSync{*year, *month, *day, *hour, *minute, *second};
}

Json::Value TimeSync::toJson() const {
    Json::Value table(Json::objectValue);
    table["Date"]["Year"] = std::to_string(year);
    table["Date"]["Month"] = twoDigits(month);
    table["Date"]["Day"] = twoDigits(day);
    table["Time"]["Hour"] = twoDigits(hour);
    table["Time"]["Minute"] = twoDigits(minute);
    table["Time"]["Second"] = twoDigits(second);
    return table;
}

std::optional<std::string> readChannelTitle(const Json::Value& table) {
    const Json::Value* name = RPC::findJson(table, {"ChannelTitle", 0, "Name"});
    if (name == nullptr || !name->isString())
        return std::nullopt;
    return name->asString();
}

void writeChannelTitle(Json::Value& table, const std::string& name) {
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    table["ChannelTitle"] = Json::Value(Json::arrayValue);
    table["ChannelTitle"][0]["Name"] = name;
}

std::optional<MotionDetect> MotionDetect::read(const Json::Value& table) {
    const Json::Value* enable = RPC::findJson(table, {"Enable"});
    const Json::Value* levels = RPC::findJson(table, {"Level"});
    if (enable == nullptr || !enable->isBool() || (levels != nullptr && !levels->isArray()))
        return std::nullopt;
    MotionDetect motion;
    motion.enabled = enable->asBool();
    if (levels != nullptr) {
        for (const Json::Value& level : *levels) {
            if (!level.isNumeric())
                return std::nullopt;
            motion.levels.push_back(RPC::readInt(level, {}));
        }
    }
    return motion;
}

void MotionDetect::write(Json::Value& table) const {
    if (!table.isObject())
        table = Json::Value(Json::objectValue);
    table["Enable"] = enabled;
    table["Level"] = Json::Value(Json::arrayValue);
    for (const int level : levels)
        table["Level"].append(level);
}

}  // namespace RPC::HttpRtsp::Kit
