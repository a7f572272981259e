/*
 * Turns SSDP datagrams and UPnP descriptions into plain values and JSON reports, and opens no
 * socket itself. A datagram goes through readMessage, which yields its LOCATION; mayFetch then
 * judges that LOCATION by the same URL reading, descriptionUrl, that says where a description may
 * come from. A description's body goes through readDescription, which fills in defaults, lets
 * mapManufacturer rewrite maker and model, and cuts each text to its reported length. Apart from
 * the log limiter for unreadable descriptions, nothing is kept between calls.
 */
#include "discovery/Ssdp.h"

#include <cstdio>
#include <memory>

#include "base/Log.h"
#include "base/RPCXmlPdu.h"
#include "base/Url.h"
#include "platform/http/HttpMessageParser.h"
#include "platform/http/HttpSyntax.h"
#include "platform/net/SockAddrIPv4.h"
#include "platform/runtime/LogLimiter.h"

namespace RPC::Ssdp {

namespace {

constexpr size_t kSearchLength = 512;
constexpr size_t kLargestHead = 8192;
// The limits on report texts count bytes: a model name of 20 bytes is reported by its first 16.
constexpr size_t kModelLength = 16;
constexpr size_t kMakerLength = 16;
constexpr size_t kIdentifierLength = 63;
constexpr size_t kAddressLength = 63;
constexpr size_t kMacLength = 23;
// Reported for each device, whatever port its LOCATION names.
constexpr int kReportedPort = 80;

// A description that is no document, from whichever server a LOCATION names.
Quelto::Bascor::CLogLimiter& g_unreadable =
    *new Quelto::Bascor::CLogLimiter("discovery: descriptions that are no document");

bool isLoopbackOrAny(uint32_t ip) { return ip == 0 || (ip >> 24) == 127; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string cut(const std::string& text, size_t length) { return text.substr(0, length); }

}  // namespace

std::string mSearchDatagram() {
    char text[160];
    // snprintf returns the length of the whole text even when it had to cut it, so the buffer must
    // stay larger than the text. With kMx at 5 the text has 99 bytes, and 413 zero bytes then pad
    // it to 512.
    const int length = std::snprintf(text, sizeof text,
                                     "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\n"
                                     "MX:%d\r\nST:upnp:rootdevice\r\n\r\n",
                                     kMx);
    std::string datagram(text, static_cast<size_t>(length));
    datagram.resize(kSearchLength, '\0');
    return datagram;
}

std::optional<Message> readMessage(std::string_view datagram) {
    // The body limit is zero, and bodyTooLarge is the one parse error let through, because only
    // the head is wanted.
    Quelto::Webtrel::HttpMessageParser parser({kLargestHead, 0});
    if (parser.feed(datagram) == Quelto::Webtrel::HttpParseStatus::error &&
        parser.error() != Quelto::Webtrel::HttpParseError::bodyTooLarge)
        return std::nullopt;
    // A datagram is the whole message: what came before a missing blank line still counts, and a reply's
    // body, which SSDP never has, is not waited for.
    const Quelto::Webtrel::HttpMessage& head = parser.message();
    // Without a version no start line was read, so the datagram is not HTTP at all.
    if (head.version.empty())
        return std::nullopt;
    Message message;
    // Only noted, not demanded: a NOTIFY request gives false here and still yields its LOCATION,
    // which the announcement listener relies on.
    message.okReply = !head.request && head.statusCode == 200 && head.version == "HTTP/1.1";
    if (const std::string* location = head.header("LOCATION"))
        message.location = std::string(trim(*location));
    return message;
}

std::string locationHost(std::string_view location) {
    const size_t scheme = location.find("http://");
    if (scheme == std::string_view::npos)
        return {};
    const std::string_view rest = location.substr(scheme + 7);
    // With "host:49152/desc.xml" after the scheme the colon ends the host; with "host/desc.xml"
    // the slash does.
    size_t end = rest.find(':');
    if (end == std::string_view::npos)
        end = rest.find('/');
    if (end == std::string_view::npos)
        return {};
    return std::string(rest.substr(0, end));
}

std::optional<Quelto::Webtrel::Url> descriptionUrl(std::string_view location) {
    if (!Quelto::Webtrel::fitsRequestTarget(location))
        return std::nullopt;
    std::optional<Quelto::Webtrel::Url> url = Quelto::Webtrel::splitUrl(location, 80);
    // A host name is refused too, so the host is an address that mayFetch can judge without a name
    // lookup.
    if (!url || url->scheme != "http" || !isDottedIpv4(url->host))
        return std::nullopt;
    return url;
}

bool mayFetch(std::string_view location, uint32_t sender) {
    const std::optional<Quelto::Webtrel::Url> url = descriptionUrl(location);
    if (!url)
        return true;  // nothing would be fetched
    const Quelto::Tramnet::CSockAddrIPv4 address(url->host.c_str(), 0);
    return !isLoopbackOrAny(address.GetIp()) || (sender >> 24) == 127;
}

// Rewrites maker and model in place. "CP-R" in the friendly name wins over whatever the maker
// says, and only that case replaces the model name, with the model number.
void mapManufacturer(std::string& manufacturer, const std::string& friendlyName, std::string& modelName,
                     const std::string& modelNumber) {
    if (manufacturer.empty())
        return;
    if (friendlyName.find("CP-R") != std::string::npos) {
        manufacturer = "CPRNC";
        modelName = modelNumber;
    } else if (manufacturer == "CP PLUS") {
        manufacturer = "CPKNC";
    } else if (manufacturer == "General") {
        manufacturer = "Private";
    }
}

Description readDescription(std::string_view body, const std::string& host) {
    // The body as text: up to its first zero byte.
    body = body.substr(0, body.find('\0'));
    // Measured after the cut at the zero byte, so padding behind the text does not count. It also
    // keeps the size well within the int that parseBody takes.
    if (body.size() > kLargestDescription) {
        XL_LOG_LIMITED(g_unreadable, host, XL_LOG(kLogError, "buffLength is too large!\n"));
        return {};
    }
    CRPCXmlPdu pdu;
    if (body.empty() || !pdu.parseBody(body.data(), static_cast<int>(body.size()))) {
        XL_LOG_LIMITED(g_unreadable, host, XL_LOG(kLogError, "parseBody is error,straddr=%s\n", host.c_str()));
        return {};
    }
    // The values below are read relative to the device element, so this move has to come first.
    // Its failure has an outcome of its own, apart from a body that does not parse.
    if (!pdu.changeRoot("device", false))
        return {DescriptionOutcome::noDevice, {}};

    const std::string friendlyName = pdu.getValue("friendlyName");
    std::string manufacturer = pdu.getValue("manufacturer");
    // Filled in before mapManufacturer, which leaves an empty maker alone: a description without a
    // maker but with "CP-R" in its friendly name still becomes "CPRNC".
    if (manufacturer.empty())
        manufacturer = "unkonw";
    std::string modelName = pdu.getValue("modelName");
    if (modelName.empty())
        modelName = "IPC";
    const std::string modelNumber = pdu.getValue("modelNumber");
    mapManufacturer(manufacturer, friendlyName, modelName, modelNumber);
    std::string mac = pdu.getValue("MAC");
    if (mac.empty())
        mac = "FF::FF::FF::FF::FF::FF";
    const std::string udn = pdu.getValue("UDN");
    std::string identifier;
    // "uuid:1234-ab" gives "1234-ab"; a UDN without a colon leaves the identifier empty.
    if (const size_t colon = udn.find(':'); colon != std::string::npos)
        identifier = udn.substr(colon + 1);

    Description description{DescriptionOutcome::report, Json::Value(Json::objectValue)};
    Json::Value& report = description.report;
    report["Uuid"] = cut(identifier, kIdentifierLength);
    report["Protocol"] = "UPNP";
    // The address is the host the caller passed, not anything the description says of itself.
    report["IPv4Address"] = cut(host, kAddressLength);
    report["Mac"] = cut(mac, kMacLength);
    // The host name is the model after mapping, so for a "CP-R" device it is the model number.
    report["HostName"] = cut(modelName, kModelLength);
    report["Port"] = Json::UInt(kReportedPort);
    report["Manufacture"] = cut(manufacturer, kMakerLength);
    return description;
}

}  // namespace RPC::Ssdp
