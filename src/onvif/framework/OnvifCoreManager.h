// The owner of every protocol core: one core per device, credentials and service type, made the first time it is
// asked for and kept for the life of the process. It also keeps each camera's clock offset and time zone, by
// address and port, so that every core of that camera, whatever login made it, stamps its requests alike.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "onvif/services/OnvifCore.h"
#include "xenolink/Mutex.h"
#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

// The core types, in the order in which a camera's clock offset is handed to them.
inline constexpr const char* kCoreTypes[] = {
    "DeviceManagement", "MediaCfg",        "PtzControl",       "EventHanding",    "ImagingCfg",
    "VideoAnalytics",   "DeviceIOService", "RecordingControl", "RecordingSearch", "ReplayControl",
};

inline constexpr int kDefaultTimeZone = 28800;

// A new core of the key's type, or null for a type that no core has.
std::unique_ptr<COnvifProtoCore> createOperationCore(const OnvifCoreKey& key);

// What the framework knows of one camera's clock.
struct DeviceClock {
    int timeDifference = 0;           // the camera's UTC clock less this computer's, in seconds
    int timeZone = kDefaultTimeZone;  // the camera's zone offset as the host gave it
    std::optional<int> measured;      // the offset last read from the camera itself
};

class COnvifCoreManager {
public:
    static COnvifCoreManager& instance();

    // The core of that type for the device's address, port and credentials; null for an unknown type. The core
    // lives as long as the process, and is used without any lock.
    COnvifProtoCore* getCore(const ServerInfo& device, std::string operType, int qualifier1 = 0, int qualifier2 = 0);

    DeviceClock deviceClock(const ServerInfo& device) const;
    // Hands the offset to every core of the camera, made now or later. `measured` says that it was read from
    // the camera rather than guessed.
    void setTimeDifference(const ServerInfo& device, int seconds, bool measured);
    void setTimeZone(const ServerInfo& device, int seconds);

    // Told by the ONVIF client when it is made and destroyed. The manager keeps nothing per client, so both
    // answer -1 and change nothing.
    int onClientCreated() { return -1; }
    int onClientDestroyed() { return -1; }

    COnvifCoreManager() = default;
    COnvifCoreManager(const COnvifCoreManager&) = delete;
    COnvifCoreManager& operator=(const COnvifCoreManager&) = delete;

private:
    struct KeyLess {
        bool operator()(const OnvifCoreKey& a, const OnvifCoreKey& b) const;
    };
    using Camera = std::pair<std::string, int>;  // address and port

    mutable Quelto::Bascor::CMutex m_mutex;
    std::map<OnvifCoreKey, std::unique_ptr<COnvifProtoCore>, KeyLess> m_cores;
    std::map<Camera, DeviceClock> m_clocks;
};

}  // namespace RPC::Onvif
