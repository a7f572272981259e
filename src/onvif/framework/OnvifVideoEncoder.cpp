/*
 * Translates video encoder settings between a camera's media service and the host's tables, with
 * COnvifInfoCenter as the store that links the calls. The two getters ask the camera, store its
 * reply with the flag false and the host's form with true, and merge the host's form into `out`.
 * The setter takes the camera's configuration and options from that store, lays the host's values
 * over the configuration and sends it back whole. It finds sizes by the name mapping that the
 * options getter stored.
 */
#include "onvif/framework/OnvifVideoEncoder.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "base/Log.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifOperations.h"
#include "onvif/framework/OnvifResolution.h"

namespace RPC::Onvif {

namespace {

struct Codec {
    const char* device;  // the options' member and the configuration's "Encoding"
    const char* host;    // "Compression" and "CompressionTypes"
};

// In the order in which the host lists them.
constexpr Codec kCodecs[] = {{"H264", "H.264"}, {"MPEG4", "MPEG4"}, {"JPEG", "MJPEG"}};

// The elements that carry a codec's GOP length and profile.
struct CodecElement {
    const char* name;       // in the configuration and the options
    const char* profile;    // the configuration's profile member
    const char* supported;  // the options' profiles
};

// JPEG has no row, since its configuration carries neither a GOP length nor a profile; the getter
// therefore reports no "GOP" or "Profile" for a JPEG stream.
constexpr CodecElement kCodecElements[] = {
    {"MPEG4", "MPEG4Profile", "Mpeg4ProfilesSupported"},
    {"H264", "H264Profile", "H264ProfilesSupported"},
};

// The host's quality runs from 1, the camera's lowest, to 6, its highest.
constexpr int kHostQualitySteps = 5;
// Six values lie five steps apart, so this stays kHostQualitySteps + 1; changing one alone would
// break the round trip between hostQuality and cameraQuality.
constexpr int kHostQualityMax = 6;

bool isTable(const Json::Value& value) { return value.isObject() || value.isNull(); }

bool media(const ServerInfo& device, Json::Value& in, Json::Value& out, const char* operation) {
    return commonOpList(device, in, out, "MediaService", "MediaCfg", operation);
}

// Other names pass unchanged, so a name already in the camera's spelling, such as "H264", stays as
// it is. The setter relies on this for the camera's own "Encoding".
std::string deviceCodec(const std::string& name) {
    if (name == "H.264")
        return "H264";
    if (name == "MJPEG")
        return "JPEG";
    return name;
}

std::string hostCodec(const std::string& encoding) {
    if (encoding == "H264")
        return "H.264";
    if (encoding == "JPEG")
        return "MJPEG";
    return encoding;
}

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

// A number given as a number; a text or anything else is not believed.
std::optional<int> intAt(const Json::Value& value, JsonPath path) {
    const Json::Value* found = findJson(value, path);
    // The empty result keeps a missing number apart from a real 0, so callers can leave a value
    // alone instead of forcing it to 0.
    if (found == nullptr || !found->isNumeric())
        return std::nullopt;
    return readInt(*found, {});
}

struct IntRange {
    std::optional<int> min, max;
};

IntRange rangeOf(const Json::Value& range) { return {intAt(range, {"Min"}), intAt(range, {"Max"})}; }

// With a range of 1 to 25, 30 becomes 25 and 0 becomes 1. A missing end leaves its side open. The
// lower end is tested first, so 7 in a reversed range of 10 to 5 gives 10.
int clamp(int value, const IntRange& range) {
    if (range.min && value < *range.min)
        return *range.min;
    if (range.max && value > *range.max)
        return *range.max;
    return value;
}

// The host's quality of a camera quality; nothing without a range that gives a scale. A quality below the
// range, or none that reads as a number, reads as the highest, and so does one above it.
std::optional<int> hostQuality(double quality, const IntRange& range) {
    if (!range.min || !range.max || *range.min == *range.max)
        return std::nullopt;
    const int min = *range.min, max = *range.max;
    // The negated test is also true for NaN, which `quality < min` would let through. A reversed
    // range ends up here too, so it reads as 6 whatever the quality.
    if (!(quality >= min) || max < min)
        quality = max;
    // For a range of 0 to 100, quality 50 gives 50 * 5 / 100 + 1 = 3.5, cut to 3; 99 still reads
    // as 5 and 100 as 6.
    const double steps = (quality - min) * kHostQualitySteps / (max - min) + 1.0;
    return static_cast<int>(std::min(steps, static_cast<double>(kHostQualityMax)));
}

// Within the camera's range, whatever number the host's table holds.
int cameraQuality(double hostQualityValue, int min, int max) {
    // The 0.8 offsets the cut to an integer, which helps the result read back as the same host
    // step. In a range of 1 to 10, host 3 gives 3.6 + 1 + 0.8 = 5.4, cut to 5, which hostQuality
    // reads as 3; without it the result would be 4, which reads as 2.
    const double quality = (max - min) * (hostQualityValue - 1) / static_cast<double>(kHostQualitySteps) + min + 0.8;
    // Host 6 alone would overshoot by 0.8. The ends are ordered because std::clamp needs the lower
    // one first, and clamping before the cast keeps a huge number within an int.
    return static_cast<int>(
        std::clamp(quality, static_cast<double>(std::min(min, max)), static_cast<double>(std::max(min, max))));
}

// The leading decimal number of a text, as atoi reads it.
int leadingNumber(const char* text) {
    // Reading stops after the leading digits, so "1280x720" gives 1280. Text without a number, a
    // negative number and one above 100000 all give 0.
    const long value = std::strtol(text, nullptr, 10);
    return value < 0 || value > 100000 ? 0 : static_cast<int>(value);
}

// "WxH": the width before the "x" and the height after it.
std::pair<int, int> parseSize(const std::string& text) {
    // "1280x720" gives 1280 and 720. A text without an "x" gives its number for both sides, so
    // "720" becomes 720 by 720.
    const std::size_t x = text.find('x');
    return {leadingNumber(text.c_str()), leadingNumber(x == std::string::npos ? text.c_str() : text.c_str() + x + 1)};
}

// The cameras' media core gives a codec's profiles as the first one it lists; the host takes a list.
Json::Value profileList(const Json::Value& supported) {
    Json::Value list(Json::arrayValue);
    if (supported.isArray()) {
        for (const Json::Value& profile : supported)
            list.append(profile);
    } else if (supported.isString() && !supported.asString().empty()) {
        list.append(supported);
    }
    return list;
}

// The profile text that a new codec element takes from the options.
Json::Value firstProfile(const Json::Value& supported) {
    if (supported.isArray())
        return supported.empty() ? Json::Value() : supported[0];
    return supported;
}

// The member as an object, made one when it is not.
Json::Value& objectAt(Json::Value& parent, const char* key) {
    // Whatever else stood in `parent` or under the key is dropped. The returned reference points
    // into `parent` and must not outlive it.
    if (!parent.isObject())
        parent = Json::Value(Json::objectValue);
    Json::Value& value = parent[key];
    if (!value.isObject())
        value = Json::Value(Json::objectValue);
    return value;
}

void mergeTable(Json::Value& out, const Json::Value& from) {
    if (!out.isObject())
        out = Json::Value(Json::objectValue);
    for (const std::string& name : from.getMemberNames())
        out[name] = from[name];
}

}  // namespace

// Builds the host's view in `result` and leaves `out` alone until all is read, so a failure gives
// no half-filled table. The camera's reply is stored too, because the setter needs its ranges.
bool getVideoEncoderCfgOptions(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    if (!isTable(in) || !isTable(out))
        return false;
    Json::Value reply(Json::objectValue);
    if (!media(device, in, reply, "GetVideoEncoderCfgOptions"))
        return false;
    Json::Value result(Json::objectValue);
    for (const char* key : {"ProfileToken", "VideoConfigurationToken"})
        if (!isBlank(member(reply, key)))
            result[key] = reply[key];
    if (!reply.isMember("Options"))
        return false;
    const Json::Value& options = reply["Options"];

    const std::string maker = COnvifInfoCenter::instance().getDeviceInfoItem(device, "Manufacturer");
    std::optional<int> fpsMax;
    Json::Value resolutionNames(Json::arrayValue);
    Json::Value mapping(Json::objectValue);
    for (const Codec& codec : kCodecs) {
        const Json::Value& node = member(options, codec.device);
        // The object test comes first because JsonCpp's isMember is not meant for an array or a
        // text. A codec that is present counts as offered even when it lists no size.
        if (!options.isObject() || !options.isMember(codec.device))
            continue;
        result["CompressionTypes"].append(codec.host);
        // Cameras often give JPEG a lower frame rate than H.264: the host is told the highest that it may ask.
        if (const std::optional<int> max = intAt(node, {"FrameRateRange", "Max"}))
            fpsMax = std::max(fpsMax.value_or(*max), *max);
        const Json::Value& sizes = member(node, "ResolutionsAvailable");
        for (Json::ArrayIndex i = 0; sizes.isArray() && i < sizes.size(); ++i) {
            const int width = readInt(sizes[i], {"Width"});
            const int height = readInt(sizes[i], {"Height"});
            const std::string name = WxH2ImageSizeStr(width, height, maker);
            // Empty stands for a size outside the filter's limits, one dropped for the maker or
            // one that has no host name; none of them reaches the list or the mapping.
            if (name.empty())
                continue;
            resolutionNames.append(name);
            // Keyed by codec first, as one name can stand for different sizes under H264 and JPEG.
            // When two sizes of a codec share a name, the one listed last is kept.
            mapping[codec.device][name] = sizeText(width, height);
        }
    }
    if (fpsMax)
        result["FPSMax"] = *fpsMax;
    if (!resolutionNames.empty())
        result["ResolutionTypes"] = resolutionNames;
    if (const Json::Value* supported = findJson(options, {"H264", "H264ProfilesSupported"}))
        result["H264Profile"] = profileList(*supported);
    if (const Json::Value* supported = findJson(options, {"MPEG4", "Mpeg4ProfilesSupported"}))
        result["Mpeg4Profile"] = profileList(*supported);
    // Must be added before the reply is stored: the setter looks a size up there by "ResMapping",
    // codec and name.
    reply["ResMapping"] = mapping;

    COnvifInfoCenter::instance().setEncodeCapsInfo(device, reply, false);
    COnvifInfoCenter::instance().setEncodeCapsInfo(device, result, true);
    mergeTable(out, result);
    return true;
}

// The stored options serve only for the quality range. A reply without a "Configuration" object
// still succeeds, with an empty result that is stored as well.
bool getVideoEncoderCfg(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    if (!isTable(in) || !isTable(out))
        return false;
    Json::Value options = in;
    Json::Value reply(Json::objectValue);
    if (!media(device, in, reply, "GetVideoEncoderCfg"))
        return false;
    COnvifInfoCenter::instance().setVideoEncodeCfgInfo(device, reply, false);
    COnvifInfoCenter::instance().getEncodeCapsInfo(device, options, false);
    const std::string maker = COnvifInfoCenter::instance().getDeviceInfoItem(device, "Manufacturer");

    Json::Value result(Json::objectValue);
    if (const Json::Value& configuration = member(reply, "Configuration"); configuration.isObject()) {
        result["VideoEnable"] = true;
        result["VideoConfigurationToken"] = member(reply, "VideoConfigurationToken");
        Json::Value& video = result["Video"];
        const Json::Value& encoding = member(configuration, "Encoding");
        video["Compression"] = encoding.isString() ? Json::Value(hostCodec(encoding.asString())) : encoding;
        const Json::Value& resolution = member(configuration, "Resolution");
        video["Width"] = member(resolution, "Width");
        video["Height"] = member(resolution, "Height");
        video["ImageSizeStr"] =
            WxH2ImageSizeStr(readInt(resolution, {"Width"}), readInt(resolution, {"Height"}), maker);
        if (const std::optional<int> quality = hostQuality(readDouble(configuration, {"Quality"}),
                                                           rangeOf(member(member(options, "Options"), "QualityRange"))))
            video["Quality"] = *quality;
        // The mode is told from the presence of "RateControl" alone: with it the host sees CBR and
        // the limits, without it VBR and no rate members.
        if (const Json::Value& rate = member(configuration, "RateControl"); rate.isObject()) {
            video["FPS"] = member(rate, "FrameRateLimit");
            video["EncodingInterval"] = member(rate, "EncodingInterval");
            video["BitRate"] = member(rate, "BitrateLimit");
            video["BitRateControl"] = "CBR";
        } else {
            video["BitRateControl"] = "VBR";
        }
        for (const CodecElement& element : kCodecElements) {
            const Json::Value& block = member(configuration, element.name);
            // A configuration may hold the elements of several codecs, so only the one that
            // "Encoding" names is reported.
            if (!block.isObject() || jsonText(configuration, "Encoding") != element.name)
                continue;
            video["GOP"] = member(block, "GovLength");
            if (block.isMember(element.profile))
                video["Profile"] = block[element.profile];
        }
    }
    COnvifInfoCenter::instance().setVideoEncodeCfgInfo(device, result, true);
    mergeTable(out, result);
    return true;
}

// The codec is settled before the rest, because the size mapping, the frame rate range and the
// interval range are looked up under it. Nothing is sent until the whole request is put together.
bool setVideoEncoderCfg(const ServerInfo& device, Json::Value& in, Json::Value& out) {
    const Json::Value& video = member(in, "Video");
    if (!in.isObject() || !video.isObject() || !isTable(out)) {
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    Json::Value request(Json::objectValue);
    for (const char* key : {"streamType", "RemoteChannel", "VideoConfigurationToken"})
        if (!isBlank(member(in, key)))
            request[key] = in[key];
    // The two lookups fill separate copies, so the options stay out of the request that goes to
    // the camera.
    Json::Value options = request;
    const bool configured = COnvifInfoCenter::instance().getVideoEncodeCfgInfo(device, request, false);
    COnvifInfoCenter::instance().getEncodeCapsInfo(device, options, false);
    // Without the camera's configuration the Set would carry nothing of the host's and reset what it leaves out.
    if (!configured || !member(request, "Configuration").isObject()) {
        XL_LOG(kLogError, "the current video encoder configuration cannot be read\n");
        return false;
    }
    Json::Value& configuration = request["Configuration"];
    const Json::Value& offered = member(options, "Options");

    const std::string configuredCodec = deviceCodec(jsonText(configuration, "Encoding"));
    const std::string compression = jsonText(video, "Compression");
    const std::string target = compression.empty() ? configuredCodec : deviceCodec(compression);
    if (!isBlank(member(in, "VideoConfigurationToken")))
        request["VideoConfigurationToken"] = in["VideoConfigurationToken"];
    configuration["Encoding"] = target;

    // The size. A name stands for several sizes ("D1" for four); a camera already at one of them stays there.
    Json::Value& resolution = objectAt(configuration, "Resolution");
    if (const std::string name = jsonText(video, "ImageSizeStr"); !name.empty()) {
        const std::string maker = COnvifInfoCenter::instance().getDeviceInfoItem(device, "Manufacturer");
        // A codec change rules this out: the size kept would be that of the old codec, which the
        // new one need not offer.
        const bool unchanged =
            target == configuredCodec &&
            WxH2ImageSizeStr(readInt(resolution, {"Width"}), readInt(resolution, {"Height"}), maker) == name;
        // A name missing from the mapping changes nothing: the camera keeps its present size and
        // the call goes on.
        const Json::Value* size = findJson(options, {"ResMapping", target, name});
        if (!unchanged && size != nullptr && size->isString()) {
            const auto [width, height] = parseSize(size->asString());
            resolution["Width"] = width;
            resolution["Height"] = height;
        }
    } else {
        for (const char* key : {"Width", "Height"})
            if (!isBlank(member(video, key)))
                resolution[key] = video[key];
    }

    // The quality. Six host steps cannot name every camera quality: one that already reads as the host's stays.
    const IntRange qualityRange = rangeOf(member(offered, "QualityRange"));
    if (jsonText(video, "BitRateControl") == "CBR" && member(video, "Quality").isNumeric() && qualityRange.min &&
        qualityRange.max) {
        const double wanted = video["Quality"].asDouble();
        const std::optional<int> current = hostQuality(readDouble(configuration, {"Quality"}), qualityRange);
        // In a range of 0 to 100, a camera at 50 reads as 3. A host that sends 3 back leaves it at
        // 50, whereas converting would move it to 40; a host that sends 4 gets 60.
        if (!current || static_cast<double>(*current) != wanted)
            configuration["Quality"] = cameraQuality(wanted, *qualityRange.min, *qualityRange.max);
    }

    const Json::Value& codecOptions = member(offered, target.c_str());
    // Changed only where the camera already has it, not created here. isMember is asked before
    // operator[], which would add a null member to the request. The bit rate goes out as given,
    // without a range.
    if (Json::Value* rate = configuration.isMember("RateControl") ? &configuration["RateControl"] : nullptr;
        rate != nullptr && rate->isObject()) {
        if (const std::optional<int> fps = intAt(video, {"FPS"}))
            (*rate)["FrameRateLimit"] = clamp(*fps, rangeOf(member(codecOptions, "FrameRateRange")));
        if (const std::optional<int> interval = intAt(video, {"IFrameInterval"}))
            (*rate)["EncodingInterval"] = clamp(*interval, rangeOf(member(codecOptions, "EncodingIntervalRange")));
        if (!isBlank(member(video, "BitRate")))
            (*rate)["BitrateLimit"] = video["BitRate"];
    }

    // Both elements are visited whatever the target codec is. A JPEG stream that switches to H264
    // may have no "H264" element yet; with an offered GOP range from 1 it gets "GovLength" 1 and
    // the first profile listed.
    for (const CodecElement& element : kCodecElements) {
        const Json::Value& elementOptions = member(offered, element.name);
        if (Json::Value* block = configuration.isMember(element.name) ? &configuration[element.name] : nullptr;
            block != nullptr && block->isObject()) {
            if (const std::optional<int> gop = intAt(video, {"GOP"}))
                (*block)["GovLength"] = clamp(*gop, rangeOf(member(elementOptions, "GovLengthRange")));
            if (!isBlank(member(video, "Profile")))
                (*block)[element.profile] = video["Profile"];
        } else {
            // A camera that offers the codec is given its element, with the shortest GOP it takes.
            if (const std::optional<int> shortest = intAt(elementOptions, {"GovLengthRange", "Min"}))
                objectAt(configuration, element.name)["GovLength"] = *shortest;
            if (const Json::Value* supported = findJson(elementOptions, {element.supported}))
                objectAt(configuration, element.name)[element.profile] = firstProfile(*supported);
        }
    }

    if (const Json::Value& multicast = member(video, "Multicast"); multicast.isObject()) {
        Json::Value& destination = objectAt(configuration, "Multicast");
        if (!isBlank(member(multicast, "IPv4Address")))
            objectAt(destination, "Address")["IPv4Address"] = multicast["IPv4Address"];
        for (const char* key : {"Port", "AutoStart", "TTL"})
            if (!isBlank(member(multicast, key)))
                destination[key] = multicast[key];
    }
    request["ForcePersistence"] = true;

    if (!media(device, request, out, "SetVideoEncoderCfg"))
        return false;
    // Reached only after the Set succeeded, so a failed one leaves this state as it was.
    COnvifInfoCenter::instance().modInfoState(device, EncoderConfiguration, 0);
    return true;
}

}  // namespace RPC::Onvif
