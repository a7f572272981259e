// "Encode" of Samsung cameras, by two roads. The series models answer one fixed video CGI whose "h4_" fields
// are the H.264 stream and "m4_" fields the MPEG-4 stream, with sizes as rows of the series' table. The profile
// models keep each stream in a numbered profile (2 main, 3 second) with sizes as positions in the lists of the
// camera's capability reply, so their "Capability" must be read first.
#include <map>
#include <mutex>
#include <random>
#include <span>

#include "adapters/brands/samsung/Samsung.h"
#include "adapters/brands/samsung/SamsungConfigSupport.h"
#include "adapters/brands/samsung/SamsungModels.h"
#include "base/Json.h"
#include "base/Log.h"
#include "base/Url.h"

namespace RPC::HttpRtsp {

namespace {

using Samsung::Series;

constexpr const char* kView = "/cgi-bin/basic.cgi?msubmenu=video&action=view2";
constexpr const char* kApply = "/cgi-bin/basic.cgi?msubmenu=video&action=apply";

struct Size {
    int width;
    int height;
};

// clang-format off
constexpr Size k7000Rows[] = {{2048, 1536}, {1600, 1200}, {1920, 1080}, {1280, 1024}, {1280, 960}, {1280, 720},
                              {1024, 768}, {800, 600}, {800, 450}, {640, 480}, {640, 360}, {320, 240}, {320, 180}};
constexpr Size k5200Rows[] = {{1280, 1024}, {1280, 720}, {800, 600}, {640, 480}, {320, 240}, {1024, 768},
                              {1280, 960}};
constexpr Size k3120Rows[] = {{704, 576}, {640, 480}, {352, 288}, {320, 240}};
// clang-format on
// The 5080 reads with the first six rows of the 5200 table and writes with all seven.
constexpr std::span<const Size> k5080Rows(k5200Rows, 6);

// The rows a series reads with, and the rows it writes with.
std::span<const Size> readingRows(Series series) {
    switch (series) {
        case Series::s7000:
            return k7000Rows;
        case Series::s5200:
            return k5200Rows;
        case Series::s5080:
            return k5080Rows;
        case Series::s3120:
            return k3120Rows;
        default:
            return {};
    }
}

std::span<const Size> writingRows(Series series) {
    return series == Series::s5080 ? std::span<const Size>(k5200Rows) : readingRows(series);
}

// The first row of the same pixel count: the cameras take any size of that area as that row.
std::optional<int> rowOf(std::span<const Size> rows, int width, int height) {
    const long long pixels = static_cast<long long>(width) * height;
    for (size_t i = 0; i < rows.size(); ++i)
        if (static_cast<long long>(rows[i].width) * rows[i].height == pixels)
            return static_cast<int>(i);
    return std::nullopt;
}

constexpr const char* kH264Fields[] = {"h4_resolution",  "h4_frate",   "h4_compression",
                                       "h4_bit_control", "h4_bitrate", "h4_priority",
                                       "h4_gopsize",     "h4_profile", "h4_entropy_coding"};
constexpr const char* kMpeg4Fields[] = {"m4_resolution", "m4_frate",    "m4_compression", "m4_bit_control",
                                        "m4_bitrate",    "m4_priority", "m4_gopsize"};
constexpr const char* kMjpegFields[] = {"mp_resolution", "mp_frate", "mp_compression", "mp_bitrate"};
constexpr const char* kAudioFields[] = {"audio_input_gain", "audio_output_gain"};

using Fields = std::map<std::string, std::string>;

// Every field of the lists, or nothing when one is missing.
std::optional<Fields> readFields(const std::string& body, std::initializer_list<std::span<const char* const>> lists) {
    const Kit::KeyValueReader reader(body, Samsung::kLines);
    Fields fields;
    for (const auto list : lists) {
        for (const char* name : list) {
            std::optional<std::string> value = reader.value(name);
            if (!value)
                return std::nullopt;
            fields[name] = std::move(*value);
        }
    }
    return fields;
}

int numberOf(const Fields& fields, const std::string& name) {
    const auto found = fields.find(name);
    return found == fields.end() ? 0 : static_cast<int>(Kit::leadingNumber(found->second).value_or(0));
}

// One format entry of a series stream. A row outside the table leaves the size 0 by 0.
Json::Value seriesEntry(const Fields& fields, const std::string& prefix, std::span<const Size> rows) {
    Json::Value video(Json::objectValue);
    video["Compression"] = prefix == "h4_" ? "H.264" : "MPEG4";
    const int row = numberOf(fields, prefix + "resolution");
    const bool known = row >= 0 && static_cast<size_t>(row) < rows.size();
    video["Width"] = known ? rows[static_cast<size_t>(row)].width : 0;
    video["Height"] = known ? rows[static_cast<size_t>(row)].height : 0;
    video["BitRateControl"] = numberOf(fields, prefix + "bit_control") == 0 ? "CBR" : "VBR";
    video["BitRate"] = numberOf(fields, prefix + "bitrate");
    video["FPS"] = numberOf(fields, prefix + "frate");
    video["GOP"] = numberOf(fields, prefix + "gopsize");
    video["Quality"] = 4;
    Json::Value entry(Json::objectValue);
    entry["VideoEnable"] = true;
    entry["Video"] = video;
    entry["AudioEnable"] = false;
    return entry;
}

Json::Value& formats(Json::Value& table, const char* stream) { return table["Encode"][0][stream]; }

// One series reply into `table`.
bool parseSeries(Series series, const std::string& body, Json::Value& table) {
    switch (series) {
        case Series::s3370: {
            // Its codec word ends at a blank.
            const Kit::KeyValueReader reader(body, {.separator = "=", .terminator = " ", .endOfTextEndsValue = false});
            const std::optional<std::string> codec = reader.value("compressionType");
            if (!codec) {
                XL_LOG(kLogError, "3370 compressionType parser failure http respone is:%s\n",
                       RPC::bodyForLog(body).c_str());
                return false;
            }
            table["compressionTypemain"] = table["compressionTypesub"] = *codec == "mpeg" ? "MPEG4" : "H.264";
            return true;
        }
        case Series::s3000: {
            const std::optional<std::string> codec = Kit::KeyValueReader(body, Samsung::kLines).value("codec_select");
            if (!codec) {
                XL_LOG(kLogError, "3000 compressionType parser failure http respone is:%s\n",
                       RPC::bodyForLog(body).c_str());
                return false;
            }
            table["compressionTypemain"] = table["compressionTypesub"] = *codec == "0" ? "MPEG4" : "H.264";
            return true;
        }
        case Series::s5200:
        case Series::s5080:
        case Series::s3120:
            if (const auto fields = readFields(body, {kH264Fields, kMpeg4Fields, kAudioFields})) {
                formats(table, "MainFormat")[0] = seriesEntry(*fields, "h4_", readingRows(series));
                formats(table, "ExtraFormat")[0] = seriesEntry(*fields, "m4_", readingRows(series));
                return true;
            }
            XL_LOG(kLogError, "5200SerialVideo_Audio parser failure http respone is:%s\n",
                   RPC::bodyForLog(body).c_str());
            if (series != Series::s5080)
                return false;
            // The profile-4 reply of the 5080 holds its H.264 stream alone.
            if (const auto fields = readFields(body, {kH264Fields, kAudioFields})) {
                formats(table, "ExtraFormat")[1] = seriesEntry(*fields, "h4_", readingRows(series));
                return true;
            }
            XL_LOG(kLogError, "_5080SerialVideo_Audio parser failure http respone is:%s\n",
                   RPC::bodyForLog(body).c_str());
            return false;
        case Series::s7000:
            if (const auto fields = readFields(body, {kH264Fields, kAudioFields})) {
                formats(table, "MainFormat")[0] = seriesEntry(*fields, "h4_", readingRows(series));
                return true;
            }
            XL_LOG(kLogError, "_7000SerialVideo_Audio parser failure http respone is:%s\n",
                   RPC::bodyForLog(body).c_str());
            return false;
        case Series::none:
            break;
    }
    table["compressionTypemain"] = "H.264";
    table["compressionTypesub"] = "MPEG4";
    return true;
}

int bitControlOf(const std::string& control, int other) { return control == "CBR" ? 0 : control == "VBR" ? 1 : other; }

bool isEmptyEntry(const Json::Value* entry) { return entry == nullptr || entry->empty(); }

// "&h4_resolution=..&h4_frate=..&h4_bit_control=..&h4_bitrate=.." of one entry.
std::string seriesParameters(const char* prefix, int row, const Json::Value& entry) {
    const std::string p = prefix;
    return "&" + p + "resolution=" + std::to_string(row) + "&" + p +
           "frate=" + std::to_string(RPC::readInt(entry, {"Video", "FPS"})) + "&" + p +
           "bit_control=" + std::to_string(bitControlOf(RPC::readString(entry, {"Video", "BitRateControl"}), 0)) + "&" +
           p + "bitrate=" + std::to_string(RPC::readInt(entry, {"Video", "BitRate"}));
}

struct Codec {
    const char* compression;
    const char* prefix;
    int encodingType;
    std::span<const char* const> fields;
};

constexpr Codec kCodecs[] = {
    {"H.264", "h4_", 2, kH264Fields},
    {"MPEG4", "m4_", 1, kMpeg4Fields},
    {"MJPEG", "mp_", 0, kMjpegFields},
};

const Codec* codecByPrefix(const std::string& prefix) {
    for (const Codec& codec : kCodecs)
        if (prefix == codec.prefix)
            return &codec;
    return nullptr;
}

const Codec* codecByName(const std::string& compression) {
    for (const Codec& codec : kCodecs)
        if (compression == codec.compression)
            return &codec;
    return nullptr;
}

// The size list a profile's resolution field counts in: by its "video_select" the 2- or 3-megapixel list,
// else "Video.Resolution". Null when the profile names a list the camera does not give, and before the
// profiles were ever read: a camera not known to keep profiles is not written as if it did.
const Json::Value* profileSizes(int profile, const Json::Value& profiles, const Json::Value& capability) {
    if (profiles.isNull())
        return nullptr;
    const Json::Value* element = RPC::findJson(profiles, {profile});
    const Json::Value* lists = RPC::findJson(capability, {0});
    if (lists == nullptr)
        return nullptr;
    if (element != nullptr && element->isMember("video_select")) {
        const long long select = Kit::leadingNumber(RPC::readString(*element, {"video_select"})).value_or(0);
        const char* key = select == 2 ? "Video.Resolution.2Mega" : select == 3 ? "Video.Resolution.3Mega" : nullptr;
        const Json::Value* list = key != nullptr ? RPC::findJson(*lists, {key}) : nullptr;
        if (list == nullptr || !list->isArray() || list->empty() || RPC::readString(*list, {0}) == "0")
            return nullptr;
        return list;
    }
    const Json::Value* list = RPC::findJson(*lists, {"Video.Resolution"});
    return list != nullptr && list->isArray() ? list : nullptr;
}

}  // namespace

bool CSamsungConfigOprManager::readEncode(Json::Value& table) {
    const std::optional<std::string> name = camera().model();
    if (!name) {
        XL_LOG(kLogError, "update Base information failed\n");
        XL_LOG(kLogError, "get Encode information failed!\n");
        return false;
    }
    const Samsung::ModelRow* row = Samsung::findModel(*name);
    const bool read = row != nullptr && row->profiles ? readProfiles(table) : readSeries(*name, table);
    if (!read)
        XL_LOG(kLogError, "get Encode information failed!\n");
    return read;
}

bool CSamsungConfigOprManager::readSeries(const std::string& name, Json::Value& table) {
    const Series series = Samsung::seriesOf(name);
    const std::optional<std::string> body =
        get(Kit::Query(series == Series::s3370 ? "/public/stw.cgi?function=videoGet" : kView));
    if (!body) {
        XL_LOG(kLogError, "send http request about getConfigEncode failed\n");
        return false;
    }
    Json::Value read(Json::objectValue);
    if (!parseSeries(series, *body, read)) {
        XL_LOG(kLogError, "Parser HttpMsg about EncodeConfig failed\n");
        return false;
    }
    if (series == Series::s5080) {
        // The second H.264 stream; without it the table still holds the first two.
        if (const auto second = get(Kit::Query(std::string(kView) + "&profile_no=4"))) {
            if (!parseSeries(series, *second, read))
                XL_LOG(kLogError, "Parser HttpMsg about EncodeConfig failed\n");
        } else {
            XL_LOG(kLogError, "send http request about getConfigEncode failed\n");
        }
    }
    table = read;
    if (!camera().cache().UpdateCurVideoEncInfo(read)) {
        XL_LOG(kLogError, "update Encode information failed\n");
        return false;
    }
    return true;
}

bool CSamsungConfigOprManager::writeEncode(const Json::Value& table) {
    const std::optional<std::string> name = camera().model();
    if (!name) {
        XL_LOG(kLogError, "update Base information failed\n");
        return false;
    }
    const Series series = Samsung::seriesOf(*name);
    if (series == Series::s5200 || series == Series::s5080 || series == Series::s3120 || series == Series::s7000)
        return writeSeries(*name, table);
    if (!writeProfiles(table))
        return false;
    // A second extra stream goes to profile 4 on any model; one without a size table of its own takes row 1.
    const Json::Value* second = RPC::findJson(table, {"Encode", 0, "ExtraFormat", 1});
    if (isEmptyEntry(second))
        return true;
    if (!get(Kit::Query(std::string(kApply) + "&profile_no=4" + seriesParameters("h4_", 1, *second)))) {
        XL_LOG(kLogError, "send http request about setConfigEncode Substr2 failed\n");
        return false;
    }
    return true;
}

bool CSamsungConfigOprManager::writeSeries(const std::string& name, const Json::Value& table) {
    const Series series = Samsung::seriesOf(name);
    const std::span<const Size> rows = writingRows(series);
    const Json::Value* main = RPC::findJson(table, {"Encode", 0, "MainFormat", 0});
    const Json::Value* extra = RPC::findJson(table, {"Encode", 0, "ExtraFormat", 0});
    const Json::Value* second = RPC::findJson(table, {"Encode", 0, "ExtraFormat", 1});
    const bool mainOnly = series == Series::s7000;
    if (isEmptyEntry(main) || (!mainOnly && isEmptyEntry(extra))) {
        XL_LOG(kLogError, " json table is nullvalue\n");
        return false;
    }
    // Every size must have its row before anything is sent.
    const auto row = [&](const Json::Value& entry) {
        return rowOf(rows, RPC::readInt(entry, {"Video", "Width"}), RPC::readInt(entry, {"Video", "Height"}));
    };
    const std::optional<int> mainRow = row(*main);
    const std::optional<int> extraRow = mainOnly ? std::optional<int>(0) : row(*extra);
    const std::optional<int> secondRow = isEmptyEntry(second) ? std::optional<int>(0) : row(*second);
    if (!mainRow || !extraRow || !secondRow) {
        XL_LOG(kLogError, "setConfigEncode: a size that the camera has no row for\n");
        return false;
    }
    std::string path = kApply + seriesParameters("h4_", *mainRow, *main);
    if (!mainOnly)
        path += seriesParameters("m4_", *extraRow, *extra);
    bool written = true;
    if (!get(Kit::Query(path))) {
        XL_LOG(kLogError, "send http request about setConfigEncode failed\n");
        written = false;
    }
    if (!isEmptyEntry(second) &&
        !get(Kit::Query(std::string(kApply) + "&profile_no=4" + seriesParameters("h4_", *secondRow, *second)))) {
        XL_LOG(kLogError, "send http request about setConfigEncode Substr2 failed\n");
        written = false;
    }
    return written;
}

bool CSamsungConfigOprManager::addProfile4() {
    const std::string path = std::string(kApply) +
                             "&profile_no=4&encoding_type=2&profile_name=subStream2&h4_resolution=3&h4_frate=25"
                             "&h4_bit_control=0&h4_bitrate=2048";
    if (!get(Kit::Query(path))) {
        XL_LOG(kLogError, "send http request about setConfigEncode failed\n");
        return false;
    }
    return true;
}

bool CSamsungConfigOprManager::createProfile(int profile) {
    static std::mt19937 random{std::random_device{}()};
    static std::mutex mutex;
    unsigned name = 0;
    {
        std::lock_guard lock(mutex);
        name = random() % 1000000000u;
    }
    const std::string path = std::string(kApply) + "&profile_no=" + std::to_string(profile) +
                             "&encoding_type=2&profile_name=" + std::to_string(name);
    if (!get(Kit::Query(path))) {
        XL_LOG(kLogError, "send http request about applyProfile failed\n");
        return false;
    }
    return true;
}

bool CSamsungConfigOprManager::readProfiles(Json::Value& table) {
    struct Stream {
        int profile;
        const char* formats;
    };
    static constexpr Stream kStreams[] = {{2, "MainFormat"}, {3, "ExtraFormat"}};
    Json::Value capability;
    camera().cache().GetCurCapabilityInfo(capability);
    Json::Value profiles(Json::arrayValue);
    Json::Value read(Json::objectValue);
    bool mainRead = false;
    for (const Stream& stream : kStreams) {
        const Kit::Query query(std::string(kView) + "&profile_no=" + std::to_string(stream.profile));
        auto reply = Kit::cgiCall(camera(), query, "CSamsungConfigOprManager", Kit::ReplyPolicy::ok);
        if (reply && reply->body == "NG") {
            // The camera has no such profile yet: it is made as an H.264 stream and read again.
            XL_LOG(kLogInfo, "try to create a new profile.\n");
            if (!createProfile(stream.profile)) {
                XL_LOG(kLogError, "create new profile info failed.\n");
                break;
            }
            reply = Kit::cgiCall(camera(), query, "CSamsungConfigOprManager", Kit::ReplyPolicy::ok);
            if (!reply || reply->body.empty() || reply->body == "NG") {
                XL_LOG(kLogError, "obtain new profile info failed.\n");
                break;
            }
        }
        if (!reply || reply->body.empty()) {
            XL_LOG(kLogError, "obtain profile info failed.\n");
            break;
        }

        const Kit::KeyValueReader reader(reply->body, Samsung::kLines);
        Json::Value element(Json::objectValue);
        for (const char* key : {"h4_resolution", "m4_resolution", "mp_resolution", "video_select"})
            if (const auto value = reader.value(key))
                element[key] = *value;
        // The last codec whose size the profile gives is the one it streams.
        for (const char* prefix : {"h4_", "m4_", "mp_"})
            if (element.isMember(std::string(prefix) + "resolution"))
                element["Prefix"] = prefix;
        profiles[stream.profile] = element;

        Json::Value entry;
        if (!profileEntry(stream.profile, reply->body, profiles, capability, entry)) {
            XL_LOG(kLogError, "Parser HttpMsg about Main EncodeConfig failed\n");
            break;
        }
        formats(read, stream.formats).append(entry);
        mainRead = mainRead || stream.profile == 2;
    }
    // A second profile that cannot be read leaves the main stream alone in the table.
    if (!mainRead)
        return false;
    if (!camera().cache().UpdateCurProfileInfo(profiles) || !camera().cache().UpdateCurVideoEncInfo(read)) {
        XL_LOG(kLogError, "update Encode information failed\n");
        return false;
    }
    table = read;
    return true;
}

bool CSamsungConfigOprManager::profileEntry(int profile, const std::string& body, const Json::Value& profiles,
                                            const Json::Value& capability, Json::Value& entry) {
    const Codec* codec = codecByPrefix(RPC::readString(profiles, {profile, "Prefix"}));
    if (codec == nullptr) {
        XL_LOG(kLogError, "Invalid prefix.\n");
        return false;
    }
    const std::optional<Fields> fields = readFields(body, {codec->fields});
    if (!fields) {
        XL_LOG(kLogError, "parse error.\n");
        return false;
    }
    // The size is read from the list that a write of this profile would use.
    const Json::Value* sizes = profileSizes(profile, profiles, capability);
    if (sizes == nullptr)
        sizes = RPC::findJson(capability, {0, "Video.Resolution"});
    if (sizes == nullptr || !sizes->isArray() || sizes->empty()) {
        XL_LOG(kLogError, "Video.Resolution not exist, confirm if it supported.\n");
        return false;
    }
    const std::string p = codec->prefix;
    const int position = numberOf(*fields, p + "resolution");
    const std::string size = position >= 0 ? RPC::readString(*sizes, {position}) : std::string();
    if (size.empty()) {
        XL_LOG(kLogError, "Resolution unavailable.\n");
        return false;
    }
    const size_t x = size.find('x');
    if (x == std::string::npos) {
        XL_LOG(kLogError, "Invalid resolution.\n");
        return false;
    }
    Json::Value video(Json::objectValue);
    video["Compression"] = codec->compression;
    video["Width"] = static_cast<int>(Kit::leadingNumber(size.substr(0, x)).value_or(0));
    video["Height"] = static_cast<int>(Kit::leadingNumber(size.substr(x + 1)).value_or(0));
    if (p == "mp_") {
        video["BitRateControl"] = "CBR";
    } else {
        video["BitRateControl"] = numberOf(*fields, p + "bit_control") == 0 ? "CBR" : "VBR";
        video["GOP"] = numberOf(*fields, p + "gopsize");
    }
    video["FPS"] = numberOf(*fields, p + "frate");
    video["BitRate"] = numberOf(*fields, p + "bitrate");
    video["Quality"] = 4;
    entry = Json::Value(Json::objectValue);
    entry["VideoEnable"] = true;
    entry["Video"] = video;
    entry["AudioEnable"] = false;
    return true;
}

bool CSamsungConfigOprManager::writeProfiles(const Json::Value& table) {
    const Json::Value* main = RPC::findJson(table, {"Encode", 0, "MainFormat", 0});
    const Json::Value* extra = RPC::findJson(table, {"Encode", 0, "ExtraFormat", 0});
    if (isEmptyEntry(main) || isEmptyEntry(extra)) {
        XL_LOG(kLogError, "Json table is nullvalue.\n");
        return false;
    }
    Json::Value profiles;
    if (!camera().cache().GetCurProfileInfo(profiles))
        XL_LOG(kLogError, "GetCurProfileInfo failed\n");
    Json::Value capability;
    camera().cache().GetCurCapabilityInfo(capability);
    // Both profiles are written, also when the first is refused.
    const bool mainWritten = writeProfile(2, *main, profiles, capability);
    const bool extraWritten = writeProfile(3, *extra, profiles, capability);
    return mainWritten && extraWritten;
}

bool CSamsungConfigOprManager::writeProfile(int profile, const Json::Value& entry, const Json::Value& profiles,
                                            const Json::Value& capability) {
    const Json::Value* compression = RPC::findJson(entry, {"Video", "Compression"});
    if (compression == nullptr)
        return false;
    const Codec* codec = codecByName(compression->isString() ? compression->asString() : std::string());
    if (codec == nullptr) {
        XL_LOG(kLogError, "Invalid video codec.\n");
        return false;
    }
    const int width = RPC::readInt(entry, {"Video", "Width"});
    const int height = RPC::readInt(entry, {"Video", "Height"});
    int row = -1;
    if (width >= 1 && height >= 1) {
        if (const Json::Value* sizes = profileSizes(profile, profiles, capability)) {
            const std::string size = std::to_string(width) + "x" + std::to_string(height);
            for (Json::ArrayIndex i = 0; i < sizes->size() && row < 0; ++i)
                if (RPC::readString(*sizes, {i}) == size)
                    row = static_cast<int>(i);
        }
    }
    if (row < 0) {
        XL_LOG(kLogError, "Invalid resolution map.\n");
        return false;
    }
    const std::string p = codec->prefix;
    std::string path = std::string(kApply) + "&profile_no=" + std::to_string(profile) +
                       "&encoding_type=" + std::to_string(codec->encodingType) + "&" + p +
                       "resolution=" + std::to_string(row) + "&" + p +
                       "frate=" + std::to_string(RPC::readInt(entry, {"Video", "FPS"})) + "&" + p +
                       "bitrate=" + std::to_string(RPC::readInt(entry, {"Video", "BitRate"}));
    if (p != "mp_")
        path += "&" + p +
                "bit_control=" + std::to_string(bitControlOf(RPC::readString(entry, {"Video", "BitRateControl"}), -1));
    if (!get(Kit::Query(path))) {
        XL_LOG(kLogError, "send http request about applyVideoAudioSettings failed\n");
        return false;
    }
    return true;
}

}  // namespace RPC::HttpRtsp
