// RTSP/1.0 messages (RFC 2326) as the client writes and reads them: the request text, the reply head, and the
// Session, Transport and RTP-Info values that cameras spell in their own ways.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtsp/RtspTypes.h"
#include "xenolink/Export.h"

namespace Quelto::Rivosvr {

struct RtspHeader {
    std::string name;
    std::string value;
};

// One message that came from the server: a reply, or now and then a request of its own.
struct RtspMessage {
    bool request = false;
    std::string method;  // of a request
    std::string target;  // of a request
    int status = 0;      // of a reply
    std::string reason;
    std::vector<RtspHeader> headers;  // in order, duplicates kept
    std::string body;

    // The first header of that name, in any letter case.
    const std::string* header(std::string_view name) const;
    std::vector<std::string_view> headerValues(std::string_view name) const;
    std::optional<uint32_t> cseq() const;
};

// Reads a message head: the start line and the header lines, up to and without the empty line. Line ends may
// be CRLF or LF; header names match in any letter case; folded lines continue the header before them; a line
// without ":" is skipped. Nothing when the start line is neither a status line nor a request line.
XL_PLATFORM_API std::optional<RtspMessage> parseRtspHead(std::string_view head);

// The announced body length; 0 without a Content-Length, nothing when it is not a number.
std::optional<size_t> contentLength(const RtspMessage& message);

// A request as it goes out. Header names are unique: setting one again replaces it, in any letter case.
class XL_PLATFORM_API RtspRequest {
public:
    RtspRequest(std::string method, std::string url) : m_method(std::move(method)), m_url(std::move(url)) {}

    const std::string& method() const { return m_method; }
    const std::string& url() const { return m_url; }

    void set(std::string_view name, std::string value);
    void remove(std::string_view name);
    const std::string* get(std::string_view name) const;
    void setBody(std::string contentType, std::string body);

    // The request line carries the URL byte for byte; CSeq comes first, the body's length last.
    std::string serialize(uint32_t cseq) const;

private:
    std::string m_method;
    std::string m_url;
    std::vector<RtspHeader> m_headers;
    std::string m_body;
};

// A header that a request can carry as it stands: a name, and no line end in the name or the value, which
// would let the text write requests of its own.
bool fitsRequestHeader(std::string_view name, std::string_view value);

// "Session: 9a90de54; timeout=120": the identifier and the time-out in seconds, 0 when none is given.
struct SessionHeader {
    std::string id;
    uint32_t timeoutSeconds = 0;
};
XL_PLATFORM_API std::optional<SessionHeader> parseSessionHeader(std::string_view value);

struct PortRange {
    uint16_t first = 0;
    uint16_t second = 0;
};

struct TransportHeader {
    std::string profile;  // "RTP/AVP/TCP", "RTP/AVP"
    bool multicast = false;
    std::optional<PortRange> interleaved;
    std::optional<PortRange> clientPort;
    std::optional<PortRange> serverPort;
    std::optional<PortRange> port;  // of a multicast group
    std::string destination;
    std::string source;
    std::optional<uint32_t> ssrc;
    int ttl = 0;
};
// The first transport of a Transport value. Parameters in any letter case, blanks around values, a quoted
// mode and a lone port where a pair is expected are accepted.
XL_PLATFORM_API TransportHeader parseTransportHeader(std::string_view value);

// Range values for PLAY. A normal play time range in seconds, "npt=0.000-" for live and an end of 0 open.
XL_PLATFORM_API std::string nptRange(double start, double end);
// An absolute clock range of calendar times taken as they are, with no zone conversion; an end of all zeros,
// or none, leaves the range open.
XL_PLATFORM_API std::string clockRange(const UtcTime& start, const UtcTime* end);

}  // namespace Quelto::Rivosvr
