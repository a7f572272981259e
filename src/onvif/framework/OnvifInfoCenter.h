// What each ONVIF camera has told the framework, kept once per address and port for every component of that
// camera: its information, service addresses, profiles, encoder options and configurations, imaging options,
// settings and move options. A reader answers from memory while the entry is fresh and asks the camera only
// when it is not, never holding the cache's lock while it does, so that a camera that does not answer delays
// nobody but its own callers.
//
// Each entry keeps the framework's own form under "Local" and, where the framework converts the camera's reply,
// that reply under "Remote"; readers choose a side with `local`.
#pragma once

#include <json/value.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/ClosedBeforeDestruction.h"
#include "xenolink/Mutex.h"
#include "xenolink/ServerInfo.h"
#include "xenolink/Thread.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

enum InfoType : int {
    DeviceInformation = 0,
    Capabilities = 1,
    Profiles = 2,
    EncoderOptions = 3,        // by VideoConfigurationToken
    EncoderConfiguration = 4,  // by VideoConfigurationToken, each token stamped with its own store time
    ImagingOptions = 7,        // by VideoSourceToken
    ImagingSettings = 8,       // by VideoSourceToken
    MoveOptions = 9,           // by VideoSourceToken
    AllInfoTypes = 10,         // modInfoState: every entry
};

inline constexpr int kInfoEntryCount = 10;

struct InfoEntry {
    int index = 0;
    int state = 0;          // 0 nothing valid, 1 stored
    uint32_t validity = 0;  // ms after which the entry is stale; 0 never by age
    uint64_t timeLast = 0;  // the monotonic ms of the last store
    Json::Value data{Json::objectValue};
};

struct DeviceInfoRecord {
    std::string key;  // "address:port"
    std::array<InfoEntry, kInfoEntryCount> entries;
    // The profiles held were read from the camera, not made up for its maker.
    bool profilesFromDevice = false;
};

class COnvifInfoCenter final : public CClosedBeforeDestruction, public Quelto::Bascor::CThread {
public:
    static COnvifInfoCenter& instance();

    // ---- the record and its entries
    DeviceInfoRecord& getDeviceRecord(const ServerInfo& device);
    // A whole-entry entry (information, capabilities, profiles): stored, not too old, and the side not empty.
    bool isEntryValid(const InfoEntry& entry, bool local) const;
    // A keyed entry: stored, not too old, the side holding `token`, and the token's own stamp young enough.
    bool infoValidityCheck(const InfoEntry& entry, const std::string& token, bool local) const;

    // ---- stores; each marks its entry stored now. Always true but for a token that cannot be found.
    bool setDeviceInformation(const ServerInfo& device, Json::Value value, bool local);
    bool setDeviceCapsInfo(const ServerInfo& device, Json::Value value, bool local);
    // Profiles read from the camera ("Local" only, whatever `local` says).
    bool setProfiles(const ServerInfo& device, Json::Value value, bool local);
    bool setEncodeCapsInfo(const ServerInfo& device, Json::Value value, bool local);
    bool setVideoEncodeCfgInfo(const ServerInfo& device, Json::Value value, bool local);
    bool setImagingCapsInfo(const ServerInfo& device, Json::Value value, bool local);
    bool setImagingSettingsInfo(const ServerInfo& device, Json::Value value, bool local);
    bool setMoveOptionsInfo(const ServerInfo& device, Json::Value value, bool local);

    // Sets the state of one entry, or of all for AllInfoTypes. State 0 invalidates: the entry's data goes with
    // it, so that a later store cannot bring back what was dropped. Always true.
    bool modInfoState(const ServerInfo& device, int type, int state);

    // ---- readers
    // The service address of `request`["ServiceAddrType"] into its "XAddr"; without a word, or with "All", the
    // whole capabilities replace `request`. An unknown or unreported service leaves "XAddr" out and puts the
    // capabilities under "XAddr_ALL". False when the capabilities cannot be had.
    bool getDeviceCapsInfo(const ServerInfo& device, Json::Value& request, bool local);
    bool getDeviceInformation(const ServerInfo& device, Json::Value& out, bool local);
    // "Manufacturer" or "Model"; "" when unknown.
    std::string getDeviceInfoItem(const ServerInfo& device, const std::string& key);

    // `query`: "RemoteChannel" with "streamType" "Main", "Extra" or "All", or a "ProfileToken"; replaced by the
    // profile found ("All", or neither: {"Profiles": all of them} added).
    bool getProfile(const ServerInfo& device, Json::Value& query);
    // `query`: "VideoSourceToken", or what getProfile takes; replaced by the cached options.
    bool getMoveOptionsInfo(const ServerInfo& device, Json::Value& query, bool local);
    bool getImagingCapsInfo(const ServerInfo& device, Json::Value& query, bool local);
    // `query`: "VideoConfigurationToken", or what getProfile takes; filled with the cached options or
    // configuration, which the encoder routines fetch when stale. Keys of the caller's that the answer does not
    // carry ("RemoteChannel", "streamType") stay.
    bool getEncodeCapsInfo(const ServerInfo& device, Json::Value& query, bool local);
    bool getVideoEncodeCfgInfo(const ServerInfo& device, Json::Value& query, bool local);

    // Stream 0 is the main stream, any other the extra one.
    bool startMulticastStream(const ServerInfo& device, int channel, int stream);
    // The channel's main-stream snapshot URI, or "".
    std::string getSnapUrl(const ServerInfo& device, int channel);
    // The stream URI (with the device's RTSP port when its record gives one), or "". `setup` goes to
    // GetStreamUri as it is ({"StreamSetup": {"Stream", "Transport": {"Protocol"}}}).
    std::string getStreamUrl(const ServerInfo& device, int channel, int stream, const Json::Value& setup);

    // For a camera that does not give its profiles: a main and an extra profile on channel 0, with the tokens
    // that its maker uses. False, storing nothing, for an unknown maker and while profiles read from the camera
    // are held.
    bool generateDefProfileToken(const ServerInfo& device, const std::string& maker);

    COnvifInfoCenter();

protected:
    // Never started: freshness is decided at each read.
    void threadProc() override;

private:
    void closeBeforeDestruction() override { destroyThread(); }

    using Store = bool (COnvifInfoCenter::*)(const ServerInfo&, Json::Value, bool);
    using Fetch = bool (*)(const ServerInfo&, Json::Value&, Json::Value&);

    // Whole entries: the entry's side, fetched first when stale; false when it cannot be had or is empty.
    bool readWhole(const ServerInfo& device, InfoType type, bool local, Fetch fetch, Json::Value& out);
    // Keyed entries: side[token], fetched with `request` first when stale.
    bool readKeyed(const ServerInfo& device, InfoType type, const std::string& token, bool local, Fetch fetch,
                   Json::Value request, Json::Value& out);
    bool storeKeyed(const ServerInfo& device, InfoType type, const std::string& token, Json::Value value, bool local,
                    bool stamp);
    bool storeProfiles(const ServerInfo& device, Json::Value value, bool fromDevice);
    bool imagingRead(const ServerInfo& device, Json::Value& query, bool local, InfoType type, Fetch fetch);
    bool encoderRead(const ServerInfo& device, Json::Value& query, bool local, InfoType type, bool configuration);
    std::string mediaUri(const ServerInfo& device, int channel, const char* streamType, Json::Value request,
                         bool snapshot);

    mutable Quelto::Bascor::CMutex m_mutex;
    std::map<std::string, std::unique_ptr<DeviceInfoRecord>> m_records;

    XL_CLOSED_BY_DELETE(COnvifInfoCenter) = default;
};

// Puts the device's address, and its RTSP port unless that is 554, in place of the URI's host and port; a record
// without an RTSP port leaves the URI alone.
std::string adaptUrlToDevice(const ServerInfo& device, const std::string& url);

}  // namespace RPC::Onvif
