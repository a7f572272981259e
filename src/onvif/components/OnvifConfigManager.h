// The settings of one ONVIF camera as the host's configuration tables: its identity ("Base"), what each stream
// can do ("Capability") and is set to ("Encode"), picture ("Image"), motion and tamper detection
// ("MotionDetect", "VideoCover"), its profiles by channel ("Profiles", "RemoteChnProfiles"), and the on-screen
// channel title and time ("VideoWidget", "ChannelTitle").
#pragma once

#include <json/value.h>

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/ConfigTables.h"
#include "xenolink/IConfigManager.h"
#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

class COnvifConfigManager final : public Quelto::Manager::IConfigManager {
public:
    using Tables = CConfigTables<>;

    explicit COnvifConfigManager(const ServerInfo& info);
    ~COnvifConfigManager() override;
    COnvifConfigManager(const COnvifConfigManager&) = delete;
    COnvifConfigManager& operator=(const COnvifConfigManager&) = delete;

    // The client owns the manager: destroy does nothing.
    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    // A table that concerns one channel names it by "RemoteChannel". A table of the wrong shape is refused with
    // false before the camera is asked anything.
    bool getConfig(const char* name, Json::Value& table) override;
    // `result` is never written.
    bool setConfig(const char* name, const Json::Value& table, int& result, int options) override;

    // Nothing is stored, restored or reported on an ONVIF camera: false, and the last error stays.
    bool config(Json::Value& configuration) override;
    bool deleteFile() override;
    bool saveFile() override;
    bool getDefault(const char* name, Json::Value& table) override;
    bool setDefault(const char* name, const Json::Value& table) override;
    bool attach(const char* name, ChangeProc proc) override;
    bool attachVerify(const char* name, ChangeProc proc) override;
    bool restore(const Json::Value& names, int& result) override;
    bool restoreExcept(const Json::Value& names, int& result) override;

private:
    // One on-screen item that the manager knows on a channel: its channel title (plain text) or its time.
    struct OsdItemRecord {
        std::string token;
        std::string sourceConfigurationToken;
        std::string type;  // "Text" or "Time" for the items the manager made itself
        std::string text;  // the channel title's text
        std::string timeFormat;
        double x = 0, y = 0;  // where the camera has it, each from -1 to 1 (x to the right, y upwards)
        bool present = false;
    };
    enum OsdItem { kChannelTitle = 0, kTimeTitle = 1 };
    using OsdItems = std::array<OsdItemRecord, 2>;
    // What reading a channel's items starts from: its main profile and the camera's list of its items.
    struct OsdChannel {
        int channel = 0;
        Json::Value profile;
        Json::Value osds;
    };

    // ---- the tables
    void addTables();
    bool getCapabilityInfo(Json::Value& table);
    bool getConfigEncode(Json::Value& table);
    bool setConfigEncode(const Json::Value& table);
    bool getConfigProfiles(Json::Value& table);
    bool getRemoteChnProfiles(Json::Value& table);
    bool getConfigRules(Json::Value& table, const char* ruleType, const char* nameKey, std::string& ruleName);
    bool setConfigRules(const Json::Value& table, const char* ruleType, const char* nameKey,
                        const std::string& ruleName);
    // The rule of each kind is written under the name that the last read learnt.
    bool getConfigVideoCover(Json::Value& table);
    bool setConfigVideoCover(const Json::Value& table);
    bool getConfigMotionDetect(Json::Value& table);
    bool setConfigMotionDetect(const Json::Value& table);
    bool getConfigBase(Json::Value& table);
    bool getConfigImage(Json::Value& table);
    bool setConfigImage(const Json::Value& table);
    bool getConfigNetwork(Json::Value& table);
    bool setConfigNetwork(const Json::Value& table);

    // ---- the on-screen items
    bool getConfigVideoWidget(Json::Value& table);
    bool setConfigVideoWidget(const Json::Value& table);
    bool getConfigChannelTitle(Json::Value& table);
    bool setConfigChannelTitle(const Json::Value& table);
    // One camera item into the host's item and the record; false when it lacks what the item needs.
    static bool getChannelTitleCfg(const Json::Value& osd, Json::Value& item, OsdItemRecord& record);
    static bool getTimeTitleCfg(const Json::Value& osd, Json::Value& item, OsdItemRecord& record);
    // Makes an item on the camera, for the channel's video source configuration, at (x, y); only a host's
    // write does so, as the camera burns its items into what it records.
    bool createDefaultChannelTitle(const std::string& source, const std::string& text, double x, double y,
                                   OsdItemRecord& record);
    bool createDefaultTimeTitle(const std::string& source, double x, double y, OsdItemRecord& record);
    // Moves a known item to where the host's item places it, showing `text`; false when the host's item
    // names no place or the camera refuses.
    bool moveOsd(OsdItemRecord& record, const Json::Value& item, const Json::Value& text);
    std::optional<OsdChannel> prepareOsdChannel(const Json::Value& table);
    // The channel a write concerns: its "RemoteChannel", else the one read last.
    std::optional<int> osdChannelOf(const Json::Value& table);
    // Stores the channel's items; a read also makes it the channel that later writes default to.
    void keepOsdItems(int channel, const OsdItems& items, bool read);
    // The channel's items as last known, and the video source configuration they belong to: empty until a read
    // of the channel got the camera's list.
    std::pair<OsdItems, std::string> knownOsdItems(int channel);

    const ServerInfo m_serverInfo;
    Tables m_tables;

    // Guards what follows; never held while the camera is asked.
    std::mutex m_mutex;
    std::map<int, OsdItems> m_osdItems;       // by channel
    std::map<int, std::string> m_osdSources;  // by channel: the video source configuration of its items
    std::optional<int> m_lastOsdChannel;
    std::string m_motionDetectRuleName;
    std::string m_tamperDetectorRuleName;
    std::map<int, std::string> m_remoteChn2VideoSrcToken;
    std::map<std::string, std::vector<std::string>> m_videoSrcToken2ProfileToken;
};

}  // namespace RPC::Onvif
