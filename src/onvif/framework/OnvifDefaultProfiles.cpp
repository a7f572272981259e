// Some cameras do not answer GetProfiles, or answer it with nothing usable, yet accept operations that name a
// profile by the token that their maker always uses. For those makers the framework stands in a main and an
// extra profile of its own.
#include <string_view>

#include "base/Log.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifJson.h"

namespace RPC::Onvif {

namespace {

struct MakerTokens {
    std::string_view maker;   // as the camera reports it, letter case included
    std::string_view tokens;  // the main and the extra stream's profile token, joined by "#"
};

constexpr MakerTokens kMakerTokens[] = {
    {"AXIS", "quality_h264#balanced_h264"},
    {"Arecont Vision", "fixed_profile_0#profile_1"},
    {"BOSCH", "0#1"},
    {"HIKVISION", "Profile_1#profile_2"},
    {"Fine", "pToken_0#pToken_1"},
    {"H.264", "000#001"},
    {"Honeywell", "Primary#Secondary"},
};

Json::Value defaultProfile(std::string_view token) {
    Json::Value profile(Json::objectValue);
    profile["token"] = std::string(token);
    profile["VideoEncoderConfiguration"]["token"] = "VideoEncoderToken_1";
    profile["VideoEncoderConfiguration"]["Encoding"] = "H264";
    profile["VideoSourceConfiguration"]["token"] = "VideoSourceToken";
    profile["VideoSourceConfiguration"]["SourceToken"] = "VideoSource_1";
    profile["Multicast"]["Address"]["IPv4Address"] = "0.0.0.0";
    profile["Multicast"]["Port"] = "8600";
    profile["AudioSourceConfiguration"]["token"] = "AudioSourceConfigToken";
    profile["AudioEncoderConfiguration"]["token"] = "MainAudioEncoderToken";
    profile["AudioEncoderConfiguration"]["Encoding"] = "G711";
    profile["PTZConfiguration"]["token"] = "PTZToken";
    profile["PTZConfiguration"]["NodeToken"] = "PTZNODETOKEN";
    profile["VideoAnalyticsConfiguration"]["token"] = "VideoAnalyticsToken";
    return profile;
}

}  // namespace

bool COnvifInfoCenter::generateDefProfileToken(const ServerInfo& device, const std::string& maker) {
    const MakerTokens* row = nullptr;
    for (const MakerTokens& candidate : kMakerTokens)
        if (candidate.maker == maker) {
            row = &candidate;
            break;
        }
    if (row == nullptr) {
        XL_LOG(kLogInfo, "unmatched manufactury=%s\n", RPC::peerExcerpt(maker).c_str());
        return false;
    }
    const std::size_t hash = row->tokens.find('#');
    if (hash == std::string_view::npos) {
        XL_LOG(kLogInfo, "do not find #,manufacturay=%s\n", RPC::peerExcerpt(maker).c_str());
        return false;
    }
    Json::Value channel(Json::arrayValue);
    channel.append(defaultProfile(row->tokens.substr(0, hash)));
    channel.append(defaultProfile(row->tokens.substr(hash + 1)));
    Json::Value table(Json::objectValue);
    table["Profiles"].append(std::move(channel));

    // One client's failed GetProfiles must not replace the real profiles that another client of the camera uses.
    DeviceInfoRecord& record = getDeviceRecord(device);
    Quelto::Bascor::CMutexGuard guard(m_mutex);
    if (record.profilesFromDevice && isEntryValid(record.entries[Profiles], true)) {
        XL_LOG(kLogInfo, "profiles read from the device are held, no default for %s\n",
               RPC::peerExcerpt(maker).c_str());
        return false;
    }
    return storeProfiles(device, std::move(table), false);
}

}  // namespace RPC::Onvif
