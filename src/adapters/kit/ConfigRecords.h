// The configuration tables as typed records, read from and written to the host's JSON layout. Readers never
// throw and refuse a table of the wrong shape with nothing; writers fill only what a record holds.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

namespace RPC::HttpRtsp::Kit {

// "Base": the camera's identity, filled into the table itself.
struct BaseInfo {
    std::string manufacturer{};
    std::string model{};
    void write(Json::Value& table) const;  // "Manufacturer", "ModelName"
};

// One stream's "Video" settings of "Encode". A member the table lacks stays empty.
struct VideoSettings {
    std::string compression{};  // "H.264", "MJPEG", "MPEG4" or the camera's own word
    int width = 0;
    int height = 0;
    std::optional<int> quality{};  // 1 (lowest) to 6
    std::optional<int> fps{};
    std::optional<int> bitRate{};  // kbit/s
    std::string bitRateControl{};  // "CBR" or "VBR"
    std::optional<int> gop{};
    std::optional<int> iFrameInterval{};
    std::string profile{};

    static VideoSettings read(const Json::Value& video);
    Json::Value toJson() const;
};

struct StreamSettings {
    bool enabled = false;  // "VideoEnable"
    VideoSettings video{};
    bool hasVideo = true;  // false: the table's "Video" was missing or empty, and is written so
};

// "Encode": {"Encode": [{"MainFormat": [stream], "ExtraFormat": [stream]}]}.
struct EncodeTable {
    std::optional<StreamSettings> main{};
    std::optional<StreamSettings> extra{};

    // Nothing when "Encode"[0] is missing or not an object.
    static std::optional<EncodeTable> read(const Json::Value& table);
    // Adds "Encode" to `table`, keeping the host's other keys.
    void write(Json::Value& table) const;
};

// The stream objects of an "Encode" table that a brand fills in place: table["Encode"][0]["MainFormat"][0] and
// ["ExtraFormat"][0], made where missing. Nothing, and `table` untouched, when a step holds a value of
// another kind than the layout's.
struct EncodeSlots {
    Json::Value* main = nullptr;
    Json::Value* extra = nullptr;
};
std::optional<EncodeSlots> encodeSlots(Json::Value& table);

struct StreamCapability {
    std::vector<std::string> compressionTypes{};
    int fpsMax = 0;
    std::vector<std::string> resolutionTypes{};
    Json::Value toJson() const;  // the "Video" object
};

// "Capability": [{"VideoFormat": "PAL", "MainFormat": [{"Video": ...}], "ExtraFormat": [{"Video": ...}]}].
struct CapabilityTable {
    std::string videoFormat = "PAL";
    StreamCapability main{};
    std::optional<StreamCapability> extra{};
    std::optional<bool> mainAudio{};  // "MainFormat"[0]."AudioEnable"
    void write(Json::Value& table) const;
};

// "TimeSync": "Date" {"Year", "Month", "Day"} and "Time" {"Hour", "Minute", "Second"}, texts of digits.
struct TimeSync {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // Nothing when a member is missing, not all digits, or out of its calendar range.
    static std::optional<TimeSync> read(const Json::Value& table);
    Json::Value toJson() const;
};

// "ChannelTitle": [{"Name": text}].
std::optional<std::string> readChannelTitle(const Json::Value& table);
void writeChannelTitle(Json::Value& table, const std::string& name);

// "MotionDetect" of the brands: "Enable" and "Level", one sensitivity per window.
struct MotionDetect {
    bool enabled = false;
    std::vector<int> levels{};
    static std::optional<MotionDetect> read(const Json::Value& table);
    void write(Json::Value& table) const;
};

}  // namespace RPC::HttpRtsp::Kit
