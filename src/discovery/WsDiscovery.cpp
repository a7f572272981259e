/*
 * Writes the WS-Discovery Probe and turns the datagrams of ONVIF devices into JSON reports;
 * sockets are the callers' business. readAnnouncement reads a Hello and readAnswer a ProbeMatch,
 * and both take the same way: parse the document, build Names from its prefixes, gather the values
 * with readMessage, and let parseScopes and portFromXAddrs fill the report. The two reports differ
 * in some keys and in where the address comes from. Each changeRoot moves the document's reading
 * position, so the order of moves and reads matters. A message without scopes gives no report,
 * whatever else it holds.
 */
#include "discovery/WsDiscovery.h"

#include <algorithm>
#include <climits>
#include <memory>

#include "base/Log.h"
#include "base/RPCXmlPdu.h"
#include "discovery/DatagramReceiver.h"

namespace RPC::WsDiscovery {

namespace {

// Counts bytes, and applies to the MessageID and the endpoint address alike.
constexpr size_t kIdentifierLength = 64;
// A single blank, not an empty string, is what the report shows for a text that is not known.
constexpr const char* kNoValue = " ";
// Both reports carry this for each device, since no hardware address is read from the messages.
constexpr const char* kNoMac = "FF:FF:FF:FF:FF:FF";
constexpr int kDefaultPort = 80;
constexpr int kProbeMatchMaker = 2;

// Used both to write the Probe's action and to compare the actions received, so the comparison is
// exact to the letter.
std::string action(const char* name) { return std::string(kNamespace) + "/" + name; }

// Names as the document writes them, by the prefixes its root declares.
struct Names {
    // Devices choose their prefixes freely: one writes "s:Header", another "SOAP-ENV:Header", and
    // a fixed name would miss one of them. The initializers use the parameter, not pdu_, because
    // pdu_ is declared last and is bound only after the strings are built.
    explicit Names(const CRPCXmlPdu& pdu)
        : header(pdu.getQualifiedName(CRPCXmlPdu::kSoapEnvelope, "Header")),
          body(pdu.getQualifiedName(CRPCXmlPdu::kSoapEnvelope, "Body")),
          action(pdu.getQualifiedName(CRPCXmlPdu::kAddressing2004, "Action")),
          messageId(pdu.getQualifiedName(CRPCXmlPdu::kAddressing2004, "MessageID")),
          endpoint(pdu.getQualifiedName(CRPCXmlPdu::kAddressing2004, "EndpointReference")),
          address(pdu.getQualifiedName(CRPCXmlPdu::kAddressing2004, "Address")),
          pdu_(pdu) {}
    std::string discovery(const char* name) const { return pdu_.getQualifiedName(CRPCXmlPdu::kDiscovery, name); }

    std::string header, body, action, messageId, endpoint, address;

private:
    // A reference, so the document must outlive the Names; both readers hold the document until
    // they return.
    const CRPCXmlPdu& pdu_;
};

// Null for an empty datagram as well as for one that does not parse. A UDP payload is below 64 KB,
// so the cast to int loses nothing.
std::unique_ptr<CRPCXmlPdu> parse(std::string_view datagram) {
    auto pdu = std::make_unique<CRPCXmlPdu>();
    if (datagram.empty() || !pdu->parseBody(datagram.data(), static_cast<int>(datagram.size())))
        return nullptr;
    return pdu;
}

// What a message says of the device that sent it, each value read once as the document class gives it.
struct Message {
    std::string messageId;
    std::string endpoint;  // the EndpointReference's Address, the device's own lasting identifier
    std::string types, scopes, xaddrs;

    // The identifier that the filter compares: the endpoint address, or the MessageID where that is absent.
    std::string identifier() const { return (endpoint.empty() ? messageId : endpoint).substr(0, kIdentifierLength); }
};

// Leaves a value empty when its part of the document is absent, and the callers decide what that
// means. The document's position has moved when this returns, so the header's Action is read
// before the call.
Message readMessage(CRPCXmlPdu& pdu, const Names& names, const std::string& bodyPath) {
    Message m;
    if (pdu.changeRoot(names.header, true))
        m.messageId = pdu.getValue(names.messageId).substr(0, kIdentifierLength);
    if (pdu.changeRoot(bodyPath, true)) {
        m.types = pdu.getValue(names.discovery("Types"));
        m.xaddrs = pdu.getValue(names.discovery("XAddrs"));
        m.scopes = pdu.getValue(names.discovery("Scopes"));
    }
    // The Address lies one level below the Hello or ProbeMatch, so it needs a move of its own
    // after the other values are read.
    if (pdu.changeRoot(bodyPath + "/" + names.endpoint, true))
        m.endpoint = pdu.getValue(names.address);
    return m;
}

// The value of a scope that `text` begins with: up to the blank before the next "onvif:" scope, or to the
// end of the text.
std::string_view scopeValue(std::string_view text) {
    // For "HX100 onvif:..." the next scope is found at 6 and the value is the first 5 characters.
    // A scope found at 0 means an empty value, and that case is kept apart because next - 1 would
    // wrap.
    const size_t next = text.find("onvif:");
    std::string_view value = next == std::string_view::npos ? text : text.substr(0, next == 0 ? 0 : next - 1);
    while (!value.empty() &&
           (value.back() == ' ' || value.back() == '\t' || value.back() == '\r' || value.back() == '\n'))
        value.remove_suffix(1);
    return value;
}

// The text behind a mark found at `at`, where `skip` is the mark's length. A mark that was not
// found needs its own case: npos + 10 wraps round to 9 and would yield text from near the start.
std::string_view after(std::string_view text, size_t at, size_t skip) {
    return at == std::string_view::npos ? std::string_view() : text.substr(at + skip);
}

}  // namespace

// An empty string is the answer when any step of the building fails, so the caller has to check
// before sending.
std::string probeMessage(const std::string& uuid) {
    auto pdu = CRPCXmlPdu::createPdu("Envelope");
    if (pdu == nullptr)
        return {};
    CRPCXmlPdu::Header header;
    header.messageId = "uuid:" + uuid;
    header.destination = kWellKnownTarget;
    header.action = action("Probe");
    if (!pdu->setHeader(header))
        return {};
    const std::string probePath = pdu->getQualifiedName(CRPCXmlPdu::kSoapEnvelope, "Body") + "/" +
                                  pdu->getQualifiedName(CRPCXmlPdu::kDiscovery, "Probe");
    // The "dn" prefix stands inside the value, where getQualifiedName does not reach, so the
    // envelope has to declare that very prefix. The element names, by contrast, are looked up.
    if (!pdu->changeRoot(probePath, true) ||
        !pdu->setValue(pdu->getQualifiedName(CRPCXmlPdu::kDiscovery, "Types"), "dn:NetworkVideoTransmitter") ||
        !pdu->setValue(pdu->getQualifiedName(CRPCXmlPdu::kDiscovery, "Scopes"), ""))
        return {};
    return pdu->packetBody();
}

// Adds to the report it is given and leaves other keys alone. DeviceType must be set here before
// the readers copy it to HostName.
void parseScopes(std::string_view scopes, Json::Value& report) {
    std::string maker = kNoValue;
    std::string model = kNoValue;
    bool tagged = false;
    const size_t hardware = scopes.find("/hardware/");
    const size_t name = scopes.find("/name/");
    // Both scopes are needed; with only one, maker and model stay a blank and the tag stays false.
    if (hardware != std::string_view::npos && name != std::string_view::npos) {
        tagged = scopes.find("/location/city/") != std::string_view::npos;
        // The numbers are the lengths of the marks: 10 for "/hardware/" and "/location/", 6 for
        // "/name/".
        const std::string_view hardwareText = after(scopes, hardware, 10);
        const std::string_view nameText = after(scopes, name, 6);
        const std::string_view locationText = after(scopes, scopes.find("/location/"), 10);
        model = std::string(scopeValue(hardwareText));
        const std::string_view nameValue = scopeValue(nameText);
        if (!model.empty()) {
            // Makers write their name and the model into the name scope: "Acme%20HX100", "Acme_HX100".
            if (const size_t blank = nameValue.find("%20"); blank != std::string_view::npos) {
                // The first "%20" decides, before the model is looked for: "Acme%20Pro%20HX100"
                // gives "Acme".
                maker = std::string(nameValue.substr(0, blank));
            } else if (const size_t at = nameValue.find(model); at != std::string_view::npos && at > 0) {
                // In "Acme_HX100" the model is found at 5 and the maker is the first 4 characters,
                // without the separator. A name that begins with the model takes the branch below,
                // since at - 1 would wrap for 0.
                maker = std::string(nameValue.substr(0, at - 1));
            } else {
                maker = std::string(nameValue);
            }
        } else {
            maker = std::string(locationText);
            // With an empty hardware scope the name scope serves as the model.
            model = std::string(nameValue);
        }
    }
    report["Manufacturer"] = maker;
    report["DeviceType"] = model;
    report["FirmwareVersion"] = kNoValue;
    report["SerialNo"] = kNoValue;
    report["HardwareId"] = kNoValue;
    report["ProtocolType"] = "Onvif";
    report["AudioInputChannels"] = 1;
    report["VideoInputChannels"] = 1;
    report["CentralizationManager"] = false;
    report["Definition"] = "IPC";
    report["MachineAddress"] = "";
    report["MachineGroup"] = "";
    report["ManagedCMS"] = "";
    report["Name"] = "";
    report["Online"] = true;
    // True for a "/location/city/" scope; readAnswer reads it back to add its extraName.
    report["QlTag"] = tagged;
}

int portFromXAddrs(std::string_view xaddrs) {
    const size_t scheme = xaddrs.find("http://");
    if (scheme == std::string_view::npos)
        return kDefaultPort;
    // Starts behind the scheme, or the colon of "http:" itself would be taken for the port's.
    const size_t colon = xaddrs.find(':', scheme + 7);
    const size_t service = xaddrs.find("/onvif");
    // A colon behind "/onvif" belongs to a later address in the list: for "host/onvif/a" followed
    // by a second address, the first colon found is that of the second one's scheme, and the
    // answer is 80.
    if (colon == std::string_view::npos || service == std::string_view::npos || colon > service)
        return kDefaultPort;
    // What stands between the colon and "/onvif": "8080" for "host:8080/onvif/device_service".
    const std::string_view text = xaddrs.substr(colon + 1, service - colon - 1);
    if (text.empty())
        return kDefaultPort;
    long long port = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        // Held at INT_MAX on each round, so a long run of digits neither overflows the long long
        // nor the int returned.
        port = std::min<long long>(port * 10 + (c - '0'), INT_MAX);
    }
    return static_cast<int>(port);
}

// The limit counts like a buffer with its closing zero: 16 admits at most 15 characters, the
// longest dotted IPv4 address. A longer host gives an empty string, not a shortened one.
std::string extractHost(std::string_view text, size_t limit) {
    const size_t scheme = text.find("http://");
    if (scheme == std::string_view::npos)
        return {};
    std::string_view host = text.substr(scheme + 7);
    if (const size_t colon = host.find(':'); colon != std::string_view::npos)
        host = host.substr(0, colon);
    else if (const size_t slash = host.find('/'); slash != std::string_view::npos)
        host = host.substr(0, slash);
    if (host.size() >= limit)
        return {};
    return std::string(host);
}

Reading readAnnouncement(std::string_view datagram) {
    std::unique_ptr<CRPCXmlPdu> pdu = parse(datagram);
    if (pdu == nullptr)
        return {Outcome::unparsable, {}};
    const Names names(*pdu);
    // No header means no action to judge by, so the message is passed over like one with an action
    // of no interest.
    if (!pdu->changeRoot(names.header, false))
        return {};
    const std::string said = pdu->getValue(names.action);
    if (said == action("Bye"))
        return {};  // nothing is kept of a device, so its leave changes nothing
    if (said != action("Hello"))
        return {};

    // Read only after the action is known, since the path names the Hello element.
    const Message m = readMessage(*pdu, names, names.body + "/" + names.discovery("Hello"));
    if (m.scopes.empty())
        return {Outcome::noScopes, {}};  // the caller says so, within the bounds for the sender
    std::string uuid = m.identifier();
    // "urn:uuid:1234" is reported as "uuid:1234". readAnswer keeps the "urn:", so the two reports
    // can spell one device's identifier differently.
    if (const size_t urn = uuid.find("urn:"); urn != std::string::npos)
        uuid = uuid.substr(urn + 4);

    Reading reading{Outcome::report, Json::Value(Json::objectValue)};
    Json::Value& report = reading.report;
    // XAddrs is a list parted by blanks and only the first address counts; without a blank, find
    // gives npos and substr takes the whole.
    report["IPv4Address"]["IPAddress"] = extractHost(m.xaddrs.substr(0, m.xaddrs.find(' ')));
    report["Uuid"] = uuid;
    parseScopes(m.scopes, report);
    report["HostName"] = report["DeviceType"];
    report["Protocol"] = "Onvif";
    report["Mac"] = kNoMac;
    report["Port"] = portFromXAddrs(m.xaddrs);
    return reading;
}

// Unlike a Hello, an answer need not name its action: only ResolveMatches is turned away by it,
// and any other message is judged by whether its ProbeMatch has scopes.
Reading readAnswer(std::string_view datagram, const std::string& sender) {
    std::unique_ptr<CRPCXmlPdu> pdu = parse(datagram);
    if (pdu == nullptr)
        return {Outcome::unparsable, {}};
    const Names names(*pdu);
    if (pdu->changeRoot(names.header, false) && pdu->getValue(names.action) == action("ResolveMatches"))
        return {};

    const std::string path = names.body + "/" + names.discovery("ProbeMatches") + "/" + names.discovery("ProbeMatch");
    const Message m = readMessage(*pdu, names, path);
    if (m.scopes.empty()) {
        XL_LOG_LIMITED(
            Discovery::strangerDatagramLines(), sender,
            XL_LOG(kLogError, "pStrIPAddress:%s,strKeyWord=%s\n", sender.c_str(), names.discovery("Scopes").c_str()));
        return {Outcome::noScopes, {}};
    }
    Reading reading{Outcome::report, Json::Value(Json::objectValue)};
    Json::Value& report = reading.report;
    // The address is the one the datagram came from, not the one in XAddrs; only the port is taken
    // from there.
    report["Address"] = sender;
    report["szIP"] = sender;
    report["Uuid"] = m.identifier();
    parseScopes(m.scopes, report);
    report["HostName"] = report["DeviceType"];
    if (report["QlTag"].asBool())
        report["extraName"] = "QL";
    report["Protocol"] = "Onvif";
    report["szMacAdd"] = kNoMac;
    report["Port"] = portFromXAddrs(m.xaddrs);
    // A number under "Manufacture", beside the maker's text that parseScopes puts under
    // "Manufacturer"; the two keys differ by one letter and must not be merged.
    report["Manufacture"] = kProbeMatchMaker;
    return reading;
}

}  // namespace RPC::WsDiscovery
