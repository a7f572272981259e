#include "DiscoveryDevices.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

namespace xlsim::discovery {

namespace {

using std::chrono::milliseconds;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The value of a header line "NAME: value" in an SSDP request, any letter case; empty when absent.
std::string headerValue(const std::string& message, const std::string& name) {
    const std::string text = lower(message);
    const size_t at = text.find("\r\n" + lower(name) + ":");
    if (at == std::string::npos)
        return {};
    size_t start = at + 3 + name.size();
    const size_t end = message.find("\r\n", start);
    while (start < end && message[start] == ' ')
        ++start;
    return message.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string binary(size_t length, unsigned seed) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((seed * 2654435761u + i * 40503u) >> 13);
    return bytes;
}

// --- WS-Discovery

constexpr const char* kSoap = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kAddressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr const char* kDiscovery = "http://schemas.xmlsoap.org/ws/2005/04/discovery";

std::string envelope(const std::string& addressing, const std::string& header, const std::string& body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<s:Envelope xmlns:s=\"") + kSoap + "\" xmlns:a=\"" +
           addressing + "\" xmlns:d=\"" + kDiscovery +
           "\" xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\"><s:Header>" + header + "</s:Header><s:Body>" +
           body + "</s:Body></s:Envelope>";
}

// The text of the first element whose name ends in `localName`, between its tags; empty when there is none.
std::string elementText(const std::string& xml, const std::string& localName) {
    for (size_t at = xml.find(localName + ">"); at != std::string::npos; at = xml.find(localName + ">", at + 1)) {
        const size_t open = xml.rfind('<', at);
        if (open == std::string::npos || xml[open + 1] == '/')
            continue;
        const size_t start = at + localName.size() + 1;
        const size_t end = xml.find("</", start);
        return end == std::string::npos ? std::string() : xml.substr(start, end - start);
    }
    return {};
}

std::string scopes(int index) {
    return "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/hardware/" + WsdDevices::model(index) +
           " onvif://www.onvif.org/name/Acme%20" + WsdDevices::model(index) +
           " onvif://www.onvif.org/location/country/nowhere";
}

std::string xaddrs(int index) {
    return "http://" + deviceAddress(index) + ":" + std::to_string(8000 + index) + "/onvif/device_service";
}

// --- mDNS

void put16(std::string& out, unsigned value) {
    out += static_cast<char>(value >> 8 & 0xFF);
    out += static_cast<char>(value & 0xFF);
}
void putName(std::string& out, const std::vector<std::string>& labels) {
    for (const std::string& label : labels) {
        out += static_cast<char>(label.size());
        out += label;
    }
    out += '\0';
}
void putRecordHead(std::string& out, unsigned type, unsigned cls, unsigned length) {
    put16(out, type);
    put16(out, cls);
    put16(out, 0);
    put16(out, 120);  // time to live
    put16(out, length);
}

}  // namespace

// --- SsdpDevices

SsdpDevices::SsdpDevices(Options options)
    : m_options(options),
      m_http([this](const xlsim::HttpRequest& request) { return describe(request); }),
      m_hanging([this](const xlsim::HttpRequest& request) {
          {
              std::lock_guard lock(m_hangingMutex);
              ++m_hangingRequests[request.header("Host").value_or("")];
          }
          xlsim::HttpReply reply;
          reply.delivery.silent = true;
          return reply;
      }) {}

SsdpDevices::~SsdpDevices() {
    // The description server reads the device list, which stopping the responder clears.
    m_http.stop();
    m_hanging.stop();
    Responder::stop();
}

bool SsdpDevices::start() {
    return m_http.start("0.0.0.0", 0) && (m_options.hangingAnswers == 0 || m_hanging.start("0.0.0.0", 0)) &&
           Responder::start("239.255.255.250", 1900, m_options.devices);
}

std::map<std::string, int> SsdpDevices::hangingRequests() const {
    std::lock_guard lock(m_hangingMutex);
    return m_hangingRequests;
}

std::string SsdpDevices::uuid(int index) {
    char text[64];
    std::snprintf(text, sizeof text, "5a1d0000-0000-4000-8000-%012d", index);
    return text;
}

std::string SsdpDevices::maker(int index) { return "Maker" + std::to_string(index); }

std::string SsdpDevices::location(int index) const {
    return "http://" + deviceAddress(index) + ":" + std::to_string(m_http.port()) + "/desc/" + std::to_string(index) +
           ".xml";
}

xlsim::HttpReply SsdpDevices::describe(const xlsim::HttpRequest& request) {
    xlsim::HttpReply reply;
    reply.contentType = "text/xml";
    const std::string path = request.path();
    if (path == "/silent.xml") {
        reply.delivery.silent = true;
        return reply;
    }
    if (path == "/rubbish.xml") {
        reply.body = "<root><device><friendlyName>never closed";
        return reply;
    }
    int index = -1;
    if (std::sscanf(path.c_str(), "/desc/%d.xml", &index) != 1 || index < 0 || index >= devices()) {
        reply.status = 404;
        return reply;
    }
    ++m_served;
    reply.body =
        "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1"
        "</major><minor>0</minor></specVersion><device><deviceType>urn:schemas-upnp-org:device:Basic:1"
        "</deviceType><friendlyName>Camera " +
        std::to_string(index) + "</friendlyName><manufacturer>" + maker(index) + "</manufacturer><modelName>Cam" +
        std::to_string(index) + "</modelName><modelNumber>" + std::to_string(index) +
        "</modelNumber><UDN>uuid:" + uuid(index) + "</UDN></device></root>";
    return reply;
}

void SsdpDevices::onRequest(const std::string& datagram, const sockaddr_in& from) {
    if (datagram.rfind("M-SEARCH * HTTP/1.1\r\n", 0) != 0 || lower(headerValue(datagram, "MAN")) != "\"ssdp:discover\"")
        return;
    const std::string st = headerValue(datagram, "ST");
    if (st != "upnp:rootdevice" && st != "ssdp:all")
        return;
    countRequest();
    // A device waits a random time up to MX seconds before it answers (UPnP Device Architecture 1.1, 1.3.3).
    const int mx = std::clamp(std::atoi(headerValue(datagram, "MX").c_str()), 1, 5);
    const milliseconds within = std::min(m_options.answerWithin, milliseconds(mx * 1000));
    // Four hosts of four LOCATIONs each, all on the hanging server, ahead of every device.
    for (int i = 0; i < m_options.hangingAnswers; ++i) {
        const std::string location = "http://127.0.0." + std::to_string(200 + i % 4) + ":" +
                                     std::to_string(m_hanging.port()) + "/hang/" + std::to_string(i / 4 % 4) + ".xml";
        sendLater(std::chrono::microseconds(0), -1,
                  "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nLOCATION: " + location +
                      "\r\nST: upnp:rootdevice\r\n\r\n",
                  from);
    }
    for (int i = 0; i < devices(); ++i) {
        // Devices spell and space the header each their own way.
        static const char* const spellings[] = {"LOCATION: ", "Location:", "location:    "};
        const std::string answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\n" +
                                   std::string(spellings[i % 3]) + location(i) + (i % 3 == 2 ? "  " : "") +
                                   "\r\nSERVER: Sim/1.0 UPnP/1.1 Cam/1.0\r\nST: " + st + "\r\nUSN: uuid:" + uuid(i) +
                                   "::upnp:rootdevice\r\n\r\n";
        sendLater(randomDelay(within), i, answer, from);
    }
    if (!m_options.rubbish)
        return;
    const std::string base = "http://" + deviceAddress(0) + ":" + std::to_string(m_http.port());
    // The broken descriptions are on a host of their own, beside the devices'.
    const std::string elsewhere = "http://127.0.0.199:" + std::to_string(m_http.port());
    const std::vector<std::string> rubbish = {
        "",
        binary(300, 1),
        "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(9000, 'a') + "\r\n\r\n",
        "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n\r\n",
        "HTTP/1.0 200 OK\r\nLOCATION: " + base + "/desc/0.xml\r\n\r\n",
        "HTTP/1.1 200 OK\r\nLOCATION: http://127.0.0.1:9/refused.xml\r\n\r\n",
        "HTTP/1.1 200 OK\r\nLOCATION: " + elsewhere + "/rubbish.xml\r\n\r\n",
        "HTTP/1.1 200 OK\r\nLOCATION: " + elsewhere + "/silent.xml\r\n\r\n",
        "HTTP/1.1 200 OK\r\nLOCATION: " + elsewhere + "/silent.xml\r\n\r\n",
        "HTTP/1.1 200 OK\r\nLOCATION: no-scheme/desc.xml\r\n\r\n",
    };
    for (int round = 0; round < 5; ++round)
        for (const std::string& junk : rubbish)
            sendLater(randomDelay(within), round, junk, from);
}

void SsdpDevices::announce(int index) {
    const std::string notify =
        "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
        "LOCATION: " +
        location(index) +
        "\r\nNT: upnp:rootdevice\r\nNTS: ssdp:alive\r\nSERVER: Sim/1.0 UPnP/1.1 Cam/1.0\r\n"
        "USN: uuid:" +
        uuid(index) + "::upnp:rootdevice\r\n\r\n";
    sendLater(std::chrono::microseconds(0), index, notify, groupAddress());
}

// --- WsdDevices

WsdDevices::WsdDevices(Options options) : m_options(options) {}

bool WsdDevices::start() { return Responder::start("239.255.255.250", 3702, m_options.devices); }

std::string WsdDevices::endpoint(int index) {
    char text[64];
    std::snprintf(text, sizeof text, "urn:uuid:0bf10000-0000-4000-8000-%012d", index);
    return text;
}

std::string WsdDevices::probeMatches(int index, const std::string& relatesTo) const {
    char messageId[64];
    std::snprintf(messageId, sizeof messageId, "uuid:7e570000-0000-4000-8000-%012d", index);
    const std::string header = std::string("<a:MessageID>") + messageId + "</a:MessageID><a:RelatesTo>" + relatesTo +
                               "</a:RelatesTo><a:To>" + std::string(kAddressing) + "/role/anonymous</a:To><a:Action>" +
                               kDiscovery + "/ProbeMatches</a:Action>";
    const std::string match = "<d:ProbeMatch><a:EndpointReference><a:Address>" + endpoint(index) +
                              "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types>"
                              "<d:Scopes>" +
                              scopes(index) + "</d:Scopes><d:XAddrs>" + xaddrs(index) +
                              "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:ProbeMatch>";
    return envelope(kAddressing, header, "<d:ProbeMatches>" + match + "</d:ProbeMatches>");
}

void WsdDevices::onRequest(const std::string& datagram, const sockaddr_in& from) {
    if (datagram.find(kDiscovery) == std::string::npos ||
        elementText(datagram, "Action") != std::string(kDiscovery) + "/Probe")
        return;
    const std::string types = elementText(datagram, "Types");
    if (!types.empty() && types.find("NetworkVideoTransmitter") == std::string::npos)
        return;
    countRequest();
    const std::string relatesTo = elementText(datagram, "MessageID");
    for (int i = 0; i < devices(); ++i)
        sendLater(randomDelay(m_options.answerWithin), i, probeMatches(i, relatesTo), from);
    if (!m_options.rubbish)
        return;
    const std::string noScopes = envelope(
        kAddressing, "<a:Action>" + std::string(kDiscovery) + "/ProbeMatches</a:Action>",
        "<d:ProbeMatches><d:ProbeMatch><d:XAddrs>http://127.0.0.1/onvif/x</d:XAddrs></d:ProbeMatch></d:ProbeMatches>");
    const std::vector<std::string> rubbish = {
        "",
        binary(500, 2),
        "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"x\"><s:Body>" + std::string(9000, 'z') + "</s:Body></s:Envelope>",
        "<s:Envelope><s:Header><a:Action>unclosed",
        noScopes,
        envelope("http://www.w3.org/2005/08/addressing",
                 "<a:Action>http://docs.oasis-open.org/ws-dd/ns/discovery/"
                 "2009/01/ProbeMatches</a:Action>",
                 "<d:ProbeMatches/>"),
    };
    for (int round = 0; round < 5; ++round)
        for (const std::string& junk : rubbish)
            sendLater(randomDelay(m_options.answerWithin), round, junk, from);
}

void WsdDevices::hello(int index) {
    char messageId[64];
    std::snprintf(messageId, sizeof messageId, "urn:uuid:4e110000-0000-4000-8000-%012d", index);
    const std::string header = std::string("<a:MessageID>") + messageId + "</a:MessageID><a:To>" +
                               "urn:schemas-xmlsoap-org:ws:2005:04:discovery" + "</a:To><a:Action>" + kDiscovery +
                               "/Hello</a:Action>";
    const std::string body = "<d:Hello><a:EndpointReference><a:Address>" + endpoint(index) +
                             "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types>"
                             "<d:Scopes>" +
                             scopes(index) + "</d:Scopes><d:XAddrs>" + xaddrs(index) +
                             "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion></d:Hello>";
    sendLater(std::chrono::microseconds(0), index, envelope(kAddressing, header, body), groupAddress());
}

// --- MdnsDevices

MdnsDevices::MdnsDevices(Options options) : m_options(options) {}

bool MdnsDevices::start() { return Responder::start("224.0.0.251", 5353, m_options.devices); }

std::string MdnsDevices::response(int index, bool repeatQuestion) const {
    const bool other = m_options.otherServices;
    std::string out;
    put16(out, 0);
    put16(out, 0x8400);  // a response, authoritative
    put16(out, repeatQuestion ? 1 : 0);
    put16(out, other ? 2 : 1);
    put16(out, 0);
    put16(out, other ? 5 : 3);
    const unsigned service = static_cast<unsigned>(out.size());  // where "_psia._tcp.local" is written
    putName(out, {"_psia", "_tcp", "local"});
    const unsigned local = service + 11;
    if (repeatQuestion) {
        put16(out, 12);
        put16(out, 0x8001);
        put16(out, 0xC000 | service);  // the answer's name points back at the question's
    }
    // A PTR's data: the instance's own label, then a pointer to the service's name. Answers where its data
    // begins.
    const auto putPointerData = [&](const std::string& label, unsigned serviceName) {
        put16(out, 12);
        put16(out, 1);
        put16(out, 0);
        put16(out, 4500);
        put16(out, static_cast<unsigned>(label.size()) + 3);
        const unsigned at = static_cast<unsigned>(out.size());
        out += static_cast<char>(label.size());
        out += label;
        put16(out, 0xC000 | serviceName);
        return at;
    };
    const unsigned instance = putPointerData("cam" + std::to_string(index), service);
    unsigned printer = 0;
    if (other) {
        // "_http._tcp.local", its first label written and the rest the PSIA service's "_tcp.local".
        const unsigned http = static_cast<unsigned>(out.size());
        out += static_cast<char>(5);
        out += "_http";
        put16(out, 0xC000 | (service + 6));
        printer = putPointerData("printer", http);
    }
    // The instance's SRV naming its host, a TXT if asked, and the host's A record, each named by a pointer.
    const auto putInstance = [&](unsigned name, uint16_t port, const std::string& host, const std::string& address,
                                 bool txt) {
        put16(out, 0xC000 | name);
        putRecordHead(out, 33, 0x8001, 6 + static_cast<unsigned>(host.size()) + 3);
        put16(out, 0);
        put16(out, 0);
        put16(out, port);
        const unsigned hostName = static_cast<unsigned>(out.size());
        out += static_cast<char>(host.size());
        out += host;
        put16(out, 0xC000 | local);
        if (txt) {
            put16(out, 0xC000 | name);
            putRecordHead(out, 16, 0x8001, 10);
            out += '\x09';
            out += "txtvers=1";
        }
        put16(out, 0xC000 | hostName);
        putRecordHead(out, 1, 0x8001, 4);
        in_addr bytes{};
        ::inet_pton(AF_INET, address.c_str(), &bytes);
        out.append(reinterpret_cast<const char*>(&bytes), 4);
    };
    putInstance(instance, port(index), "host" + std::to_string(index), deviceAddress(index), true);
    if (other)
        putInstance(printer, kOtherPort, "printer", kOtherAddress, false);
    return out;
}

void MdnsDevices::onRequest(const std::string& datagram, const sockaddr_in& from) {
    if (datagram.size() < 12 + 18 + 4 || (static_cast<unsigned char>(datagram[2]) & 0x80) != 0)
        return;
    const std::string wanted("\x05_psia\x04_tcp\x05local\x00", 18);
    if (datagram.compare(12, 18, wanted) != 0 || datagram[31] != 12)
        return;
    countRequest();
    const bool unicastAsked = (static_cast<unsigned char>(datagram[32]) & 0x80) != 0;
    for (int i = 0; i < devices(); ++i) {
        // Half of them answer the unicast question to its sender, as asked; the others to the group.
        const bool unicast = unicastAsked && i % 2 == 0;
        sendLater(randomDelay(m_options.answerWithin), i, response(i, unicast), unicast ? from : groupAddress());
    }
    if (!m_options.rubbish)
        return;
    std::string otherService = response(0, false);
    otherService.replace(12, 6, std::string("\x05_http", 6));
    const std::vector<std::string> rubbish = {
        "",
        binary(40, 3),
        response(1, true).substr(0, 40),
        std::string(datagram),
        otherService,
        std::string("\x00\x00\x84\x00\x00\x01\x00\x00\x00\x00\x00\x00\xC0\x0C", 14),  // a pointer to itself
    };
    for (int round = 0; round < 5; ++round)
        for (const std::string& junk : rubbish)
            sendLater(randomDelay(m_options.answerWithin), round, junk, from);
}

}  // namespace xlsim::discovery
