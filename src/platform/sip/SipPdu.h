// The SIP messages that the stack hands to its handlers and takes back from them: a request or a response as
// text headers and a body, with the identifiers by which the stack finds its transaction, its dialog and its
// call again. SDP and XML bodies stay text; nothing here parses them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "xenolink/Export.h"

namespace Quelto::Sipvane {

// Where a message came from, or where a request goes.
struct SipAddress {
    std::string ip;
    uint16_t port = 0;

    bool operator==(const SipAddress&) const = default;
};

class XL_PLATFORM_API CSipPdu {
public:
    virtual ~CSipPdu() = default;

    // Every value of the header `name` (compared without regard to case; the compact forms of RFC 3261, 7.3.3,
    // count as their long names), in the order of the message.
    std::vector<std::string> headerValues(std::string_view name) const;
    // The first value; empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // Appends a header. A name or value with a line break or another control character is refused (false),
    // so that nothing a peer sent can add headers of its own to what we send.
    bool addHeader(std::string_view name, std::string_view value);

    // The body and its type. setBody refuses a content type with control characters.
    bool setBody(std::string_view contentType, std::string_view body);
    const std::string& getBody() const { return m_body; }
    const std::string& getContentType() const { return m_contentType; }

    // The transaction, dialog and call that the message belongs to; 0 for none. The call ID names one of our
    // INVITEs from its building on, so that its answer can be waited for before it leaves.
    int getTid() const { return m_tid; }
    int getDid() const { return m_did; }
    int getCid() const { return m_cid; }

    // For a received message: the address and port of the datagram, which alone says who sent it.
    const SipAddress& source() const { return m_source; }

    // Headers as the message carries them, in order.
    const std::vector<std::pair<std::string, std::string>>& headers() const { return m_headers; }

    // The stack's own: filled when a message is received or built.
    void setIds(int tid, int did, int cid) {
        m_tid = tid;
        m_did = did;
        m_cid = cid;
    }
    void setSource(SipAddress source) { m_source = std::move(source); }
    void setHeaderRaw(std::string name, std::string value) {
        m_headers.emplace_back(std::move(name), std::move(value));
    }
    void removeHeader(std::string_view name);

private:
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::string m_contentType;
    std::string m_body;
    int m_tid = 0;
    int m_did = 0;
    int m_cid = 0;
    SipAddress m_source;
};

class XL_PLATFORM_API CSipRequestPdu : public CSipPdu {
public:
    CSipRequestPdu(std::string method, std::string uri) : m_method(std::move(method)), m_uri(std::move(uri)) {}
    const std::string& getMethod() const { return m_method; }
    const std::string& getUri() const { return m_uri; }

private:
    std::string m_method;
    std::string m_uri;
};

class XL_PLATFORM_API CSipResponsePdu : public CSipPdu {
public:
    CSipResponsePdu(int status, std::string method) : m_status(status), m_method(std::move(method)) {}
    int getStatusCode() const { return m_status; }
    // The method of the request that this answers (its CSeq method).
    const std::string& getMethod() const { return m_method; }

private:
    int m_status;
    std::string m_method;
};

// The values of one header of a message, as the handlers read them.
class XL_PLATFORM_API HeaderValues {
public:
    HeaderValues(const CSipPdu& message, std::string_view name) : m_values(message.headerValues(name)) {}
    // The index-th value; empty when there is none.
    std::string getValue(size_t index) const { return index < m_values.size() ? m_values[index] : std::string(); }
    size_t size() const { return m_values.size(); }

private:
    std::vector<std::string> m_values;
};

// The user part of a SIP URI inside a From, To or Contact value ("Name" <sip:user@host:port>;tag=x gives
// user); without an "@" the URI's host part, without a URI the empty text.
XL_PLATFORM_API std::string sipUriUser(std::string_view headerValue);
// The host of the URI in such a value; empty without one.
XL_PLATFORM_API std::string sipUriHost(std::string_view headerValue);
// A header parameter of such a value (the "tag" of From), outside the angle brackets; empty when absent.
XL_PLATFORM_API std::string sipHeaderParameter(std::string_view headerValue, std::string_view name);

// Reads the first line, the headers and the body of a datagram that oSIP has accepted into `pdu`: folded lines
// joined, the values of one Via line split at their commas, the body cut to its Content-Length. False when the
// first line is empty.
XL_PLATFORM_API bool readSipMessage(std::string_view text, std::string& firstLine, CSipPdu& pdu);

}  // namespace Quelto::Sipvane
