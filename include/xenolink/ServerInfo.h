// The host's record of one device. Every client copies it whole and hands it on unchanged.
#pragma once

#include <cstdint>
#include <string>

#include "xenolink/Export.h"

namespace Quelto::Component {

struct XL_PLATFORM_API ServerInfo {
    std::string address;  // dotted IPv4 text
    int port = 0;
    std::string userName;
    std::string password;
    std::string url;  // a device given by its URL rather than its address (the "General" brand)

    // The stream transport: 0 RTSP interleaved over TCP, 1 RTP over UDP, 2 multicast. GB28181 reads it as its
    // transport flag.
    uint8_t socketType = 0;
    // The RTSP port that replaces the one in a stream URL the device reports; 0 leaves the URL alone.
    int rtspPort = 0;

    unsigned loginSession = 0;  // 0 is the main login
    int loginMode = 0;
    int loginTimeoutMs = 0;

    std::string deviceId;               // the GB28181 device ID
    bool encoderCompletionOff = false;  // do not complete a partial encoder table from the device's own

    // The empty record that lookups pass to mean "the current user's client".
    static const ServerInfo none;

    bool isNone() const { return address.empty() && deviceId.empty() && url.empty() && port == 0; }
    bool operator==(const ServerInfo&) const = default;
};

}  // namespace Quelto::Component
