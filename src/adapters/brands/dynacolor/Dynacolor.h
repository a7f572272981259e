// Dynacolor cameras: motion pushed to port 8686 once the camera's event server H0 points here, and settings
// through "/cgi-bin/admin/param.cgi" and "/cgi-bin/admin/date.cgi". Their streams and PTZ are the CPKNC
// classes'; CDynacolorPtzCtrl and the device control have no behaviour of their own.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "adapters/core/HttpRtspPtzCtrlBase.h"
#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/Camera.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/SideObjects.h"

namespace RPC::HttpRtsp {

// Every push from the camera's address, whatever it says, is one "MoveDetection" on index 0: a start at once
// and a stop 3000 ms later, from a timer; a push during that time prolongs it.
class CDynacolorEventHandle final : public Kit::CEventHandle {
public:
    explicit CDynacolorEventHandle(CHttpClient& http);

    static constexpr uint32_t kPulseMs = 3000;

private:
    // Points the camera's event server H0 at `localAddress`:8686 and makes its event E1 notify H0 with the
    // custom parameter "DYNA_MT_SIG_" and the camera's address. False only without a local address.
    bool HttpAlarmSetup(const std::string& localAddress);
    void AlarmHandle(const std::string& uri);

    Kit::PulseReporter m_pulse;

    XL_CLOSED_BY_DELETE(CDynacolorEventHandle) = default;
};

// Offers nothing: each operation answers false, without asking the camera.
class CDynacolorDeviceCtrlManager final : public Kit::CInertDeviceControl {
public:
    using CInertDeviceControl::CInertDeviceControl;
};

// No manager makes it: Dynacolor moves through the CPKNC PTZ control. Its commands answer false.
class CDynacolorPtzCtrl final : public CHttpRtspPtzCtrlBase {
public:
    explicit CDynacolorPtzCtrl(CHttpClient&) {}
    bool start(int, Json::Value&) override { return false; }
    bool stop(int, Json::Value&) override { return false; }
};

// "Base" (and "ALL"), "Capability", "Encode", "ChannelTitle" and "TimeSync". The camera has three streams: its
// first is not the host's, the second is "MainFormat" and the third "ExtraFormat"; a stream whose resolution
// reads "disable" is switched off.
class CDynacolorConfigOprManager final : public Kit::CConfigManager {
public:
    struct WH {
        int width = 0;
        int height = 0;
        bool operator==(const WH&) const = default;
    };

    // Reads "Base", "Encode" and "ChannelTitle" once, so that the device cache holds them.
    explicit CDynacolorConfigOprManager(CHttpClient& http);

    // Forward: the host's name of a camera resolution, recording it as a name the camera offers; "unsupported"
    // for one the host has no name for, empty for an unknown one. Reverse: the recorded name to send for a
    // "WxH", one that really is that size first, else the first whose table size it is; empty for none.
    std::string ResolveResolution(const std::string& resolution, bool reverse);
    // The size the table gives a camera resolution (its 16:9 sizes read as the 4:3 size of their name); 0x0
    // for a name it does not know.
    WH ConvertRes2WH(const std::string& resolution) const;

private:
    using Formats = std::array<std::string, 3>;

    bool getBaseInformation(Json::Value& table);
    bool getDeviceInformation(Json::Value& table);
    bool getStreamServiceInformation();
    bool getCapabilityInformation(Json::Value& table);
    bool getConfigEncode(Json::Value& table);
    bool setConfigEncode(const Json::Value& table);
    bool getConfigChannelTitle(Json::Value& table);
    bool setConfigChannelTitle(const Json::Value& table);
    bool setTimeToIPC(const Json::Value& table);
    // The body of a list request answered with 200.
    std::optional<std::string> sendGetRequest(const std::string& target);
    // The resolution setting of the camera's three streams; missing entries stay empty.
    std::optional<Formats> getEncodeFormats();
    // The camera's name to send for a stream of `size` whose current name is `current`.
    std::optional<std::string> nameForSize(const WH& size, const std::string& current);

    std::mutex m_mutex;                                          // the map and the flag
    std::map<std::string, std::string> m_mapDynacolorRes2QLRes;  // the camera's names to the table's "WxH"
    bool m_capabilityRead = false;
};

}  // namespace RPC::HttpRtsp
