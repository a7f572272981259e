// Patro cameras: MPEG-4 streams on the default RTSP port, and alarms read from a connection to the camera's
// port 8091 that lasts as long as the event handle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"
#include "xenolink/Thread.h"

namespace RPC::HttpRtsp {

// "rtsp://address/mpeg4" for the main stream and "/mpeg4cif" for the extra stream, with no port in the URL
// and no keep-alive; another stream type plays the bare address.
class CPatroMediaSession final : public Kit::CRtspMediaSession {
public:
    CPatroMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                       Quelto::Media::StreamType type);
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CPatroMediaSession) = default;
};

// The message frame of the camera's alarm port: a magic, a little-endian body length and an XML body.
namespace PatroWire {
inline constexpr uint8_t kMagic[4] = {0x58, 0x91, 0x58, 0x51};
inline constexpr size_t kHeadSize = 8;
// The camera's own limits: its login buffer leaves 1,016 bytes for a body, and it reads at most 4,999.
inline constexpr size_t kMaxLoginBody = 1016;
inline constexpr size_t kMaxBody = 4999;

// The login message for these credentials; nothing for credentials that the camera's XML cannot carry (a
// double quote or a control character) or that make the body too long.
std::optional<std::string> loginMessage(std::string_view user, std::string_view password);

// What one message from the camera says.
enum class Reading { alarm, quiet, broken };
Reading judge(std::string_view body);
}  // namespace PatroWire

// The connection is made when the handle is made and ends when it goes, whether procedures are attached or
// not; each alarm message is a "MoveDetection" pulse of 3000 ms on index 0. The connection is made again no
// sooner than 5000 ms after the last attempt.
class CPatroEventHandle final : public Kit::CEventHandle, private Quelto::Bascor::CThread {
public:
    explicit CPatroEventHandle(CHttpClient& http);

    bool notify(const std::string& code, int index, Action action, const Json::Value* data,
                const Json::Value* extra) override;

    static constexpr uint16_t kAlarmPort = 8091;
    static constexpr uint32_t kRetryMs = 5000;
    static constexpr uint32_t kPulseMs = 3000;

private:
    void threadProc() override;
    // Connects and logs in; false when either fails.
    bool connectLogin();
    // Reads what has arrived and judges every whole message in it; false when the connection is lost.
    bool readMessages();

    Kit::PulseReporter m_pulse;
    struct Connection;
    std::unique_ptr<Connection> m_connection;  // the thread's alone

    XL_CLOSED_BY_DELETE(CPatroEventHandle);
};

}  // namespace RPC::HttpRtsp
