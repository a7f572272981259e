// CPRNC cameras: motion read from the alarm port 5656, settings through "/cgi-bin/admin/param.cgi". Their
// streams and PTZ are the CPKNC classes'. The model "CP-RNP-12D" sets its frame rate as a frame-skip index.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"

namespace RPC::HttpRtsp {

// Holds a connection to the camera's alarm port, on which the camera writes "$"-separated fields, and reads
// what has come every 3000 ms: a start when a read shows motion, a stop at the first read after it without.
// A connection the camera closed is made again on the next tick; silence changes nothing.
class CCPRNCEventHandle final : public Kit::CEventHandle {
public:
    explicit CCPRNCEventHandle(CHttpClient& http);

    // Reports nothing to the procedures: true.
    bool notify(const std::string& code, int index, Action action, const Json::Value* data,
                const Json::Value* extra) override;

    // Motion is two fields that begin above the digit 1 (the digits 2 to 9, letters, most punctuation).
    static bool isMotionAlarm(std::string_view text);

    static constexpr uint16_t kAlarmPort = 5656;

private:
    void onData(std::string& buffer);

    Kit::EdgeReporter m_edges;

    XL_CLOSED_BY_DELETE(CCPRNCEventHandle) = default;
};

// "Base", "Capability" (and "ALL"), "Encode"; "Encode" is written with one update request.
class CCPRNCConfigOprManager final : public Kit::CConfigManager {
public:
    // A camera resolution as the table reads it: its size, the host's name, and the camera's tag for it.
    struct Resolution {
        int width = 0;
        int height = 0;
        std::string_view tag;
        std::string_view host;
    };

    // Reads "Base" once, which also reads "Capability", so that the device cache holds them.
    explicit CCPRNCConfigOprManager(CHttpClient& http);

    // The table's row for a camera text, compared exactly; a literal "WxH" of the table keeps its own size.
    static std::optional<Resolution> ResolveResolution(std::string_view text);
    // The frame rate of a frame-skip index of the "CP-RNP-12D"; nothing outside the table.
    static std::optional<int> frameSkipRate(long long index);
    // The index to send for a frame rate: that of the nearest rate, the lower one on a tie.
    static int frameSkipIndex(int rate);

private:
    bool getBaseInformation(Json::Value& table);
    bool getCapabilityInformation(Json::Value& table);
    bool getConfigEncode(Json::Value& table);
    bool setConfigEncode(const Json::Value& table);
    std::optional<std::string> sendGetRequest(const std::string& target, const char* failure);
    bool skipsFrames() const;

    mutable std::mutex m_mutex;
    std::string m_model;  // the product number read by "Base"
};

}  // namespace RPC::HttpRtsp
