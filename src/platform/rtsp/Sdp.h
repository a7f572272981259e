// Reading the session descriptions (RFC 4566) that cameras answer DESCRIBE with: the media sections, their
// payload formats, the codec parameters that some cameras give only here, and the control URLs that SETUP
// and PLAY go to. It bears what cameras write: session-level lines in any order, LF or CRLF line ends,
// blanks around values, unknown lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xenolink/Export.h"

namespace Quelto::Rivosvr {

struct SdpFormatParam {
    std::string name;  // as written
    std::string value;
};

struct SdpMedia {
    std::string type;  // "video", "audio", "application"
    uint16_t port = 0;
    std::string protocol;      // "RTP/AVP"
    std::vector<int> formats;  // the payload types of the m= line
    std::string connection;    // the address of this section's c= line, or the session's
    std::string control;       // as written; empty when the section has none

    // The first format, as rtpmap describes it. A static payload type without rtpmap takes its name and clock
    // from RFC 3551 (0 PCMU, 8 PCMA, 26 JPEG).
    int payloadType = -1;
    std::string encoding;  // "H264", "MP4V-ES", "PCMA"; empty when unknown
    uint32_t clockRate = 0;
    int channels = 0;  // 0 when the rtpmap names none
    std::vector<SdpFormatParam> formatParams;

    // The value of a format parameter, names in any letter case.
    std::optional<std::string_view> formatParam(std::string_view name) const;
    // H.264 "sprop-parameter-sets", each set decoded (RFC 6184, 8.1); sets that do not decode are skipped.
    std::vector<std::vector<uint8_t>> parameterSets() const;
    // MPEG-4 "config": the decoder configuration written as hexadecimal digits (RFC 6416, 7.1).
    std::vector<uint8_t> config() const;
};

struct SdpSession {
    std::string connection;  // session-level c= address
    std::string control;     // session-level a=control, as written
    std::string range;       // session-level a=range
    std::vector<SdpMedia> media;
};

// Nothing when the text holds no "v=" line or no media section at all.
XL_PLATFORM_API std::optional<SdpSession> parseSdp(std::string_view text);

// The URL a control attribute names: an absolute URL as it stands, "*" or nothing the base, any other text
// the base with "/" and the text behind it (the base keeps its query; cameras expect what common players
// send).
XL_PLATFORM_API std::string resolveControl(std::string_view base, std::string_view control);

// The session's description as the streaming library's callers read it.
class XL_PLATFORM_API CSdpInfo {
public:
    CSdpInfo() = default;
    explicit CSdpInfo(std::string text);

    // The description as the camera sent it, zero-terminated; null before any has arrived.
    const char* GetSdpBuffer() const { return m_text.empty() ? nullptr : m_text.c_str(); }
    const std::string& text() const { return m_text; }
    const SdpSession* session() const { return m_session ? &*m_session : nullptr; }

private:
    std::string m_text;
    std::optional<SdpSession> m_session;
};

}  // namespace Quelto::Rivosvr
