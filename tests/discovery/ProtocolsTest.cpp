// The readers of WS-Discovery, SSDP, UPnP descriptions and mDNS, fed bytes as devices send them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discovery/Mdns.h"
#include "discovery/Ssdp.h"
#include "discovery/WsDiscovery.h"

namespace {

using namespace RPC;

// --- WS-Discovery

std::string envelope(const std::string& header, const std::string& body,
                     const std::string& addressing = "http://schemas.xmlsoap.org/ws/2004/08/addressing") {
    // Binds the prefixes that the message fragments in these tests rely on: e for the SOAP
    // envelope, w for addressing, x for discovery. Passing another addressing namespace leaves the
    // elements spelled the same but gives them a different identity.
    return "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" xmlns:w=\"" +
           addressing + "\" xmlns:x=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><e:Header>" + header +
           "</e:Header><e:Body>" + body + "</e:Body></e:Envelope>";
}

// The last segment of the URI names the kind of message. The w prefix is bound by envelope(), so
// the result is meaningful only inside it.
std::string action(const std::string& name) {
    return "<w:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/" + name + "</w:Action>";
}

// Gives maker "Acme" and model "HX100" in the reports below. The name scope carries an escaped
// blank, at which the maker is cut off.
const std::string kScopes =
    "onvif://www.onvif.org/hardware/HX100 onvif://www.onvif.org/name/Acme%20HX100 "
    "onvif://www.onvif.org/location/city/Bern";

// Looks for the parts separately, so white space between elements is free to change, but each
// listed part must appear exactly as written, down to the prefixes and the order of the namespace
// declarations.
TEST(WsDiscovery, ProbeIsAnEnvelopeForNetworkVideoTransmitters) {
    const std::string probe = WsDiscovery::probeMessage("0a1b2c3d-0000-4000-8000-000000000001");
    for (const char* part : {
             "<?xml version=\"1.0\" ?>",
             "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
             "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
             "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
             "xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\">",
             "<wsa:MessageID>uuid:0a1b2c3d-0000-4000-8000-000000000001</wsa:MessageID>",
             "<wsa:To>urn:schemas-xmlsoap-org:ws:2005:04:discovery</wsa:To>",
             "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/Probe</wsa:Action>",
             "<SOAP-ENV:Body>",
             "<wsd:Probe>",
             "<wsd:Types>dn:NetworkVideoTransmitter</wsd:Types>",
             "<wsd:Scopes />",
         })
        EXPECT_NE(probe.find(part), std::string::npos) << part << "\nin\n" << probe;
    EXPECT_LT(probe.find("</SOAP-ENV:Header>"), probe.find("<SOAP-ENV:Body>"));
}

// The model comes from the hardware scope and the maker from the start of the name scope:
// "Acme%20HX100" and "Acme_HX100" both give "Acme", and "Camera" stays whole. Without a hardware
// scope both fields hold a single blank, even when a name is present. The one tagged row is also
// the one with a location scope.
TEST(WsDiscovery, ScopesGiveMakerAndModelWhereverTheScopesStand) {
    struct Case {
        const char* scopes;
        const char* maker;
        const char* model;
        bool tagged;
    };
    const Case cases[] = {
        {"onvif://www.onvif.org/hardware/HX100 onvif://www.onvif.org/name/Acme%20HX100 onvif://www.onvif.org/type/x",
         "Acme", "HX100", false},
        // A name scope that stands last is cut like any other.
        {"onvif://www.onvif.org/hardware/HX100 onvif://www.onvif.org/name/Acme%20HX100", "Acme", "HX100", false},
        // So is a hardware scope that stands last.
        {"onvif://www.onvif.org/name/Acme%20HX100 onvif://www.onvif.org/hardware/HX100", "Acme", "HX100", false},
        {"onvif://www.onvif.org/hardware/HX100 onvif://www.onvif.org/name/Acme_HX100 onvif://www.onvif.org/type/x",
         "Acme", "HX100", false},
        {"onvif://www.onvif.org/hardware/HX100 onvif://www.onvif.org/name/Camera onvif://www.onvif.org/type/x",
         "Camera", "HX100", false},
        {kScopes.c_str(), "Acme", "HX100", true},
        {"onvif://www.onvif.org/name/Acme onvif://www.onvif.org/type/x", " ", " ", false},
        {"", " ", " ", false},
    };
    for (const Case& c : cases) {
        Json::Value report;
        WsDiscovery::parseScopes(c.scopes, report);
        EXPECT_EQ(report["Manufacturer"].asString(), c.maker) << c.scopes;
        EXPECT_EQ(report["DeviceType"].asString(), c.model) << c.scopes;
        EXPECT_EQ(report["QlTag"].asBool(), c.tagged) << c.scopes;
        // From here on the values are the same for all rows, even for the empty scope list: a host
        // gets these fields whatever the device sent.
        EXPECT_EQ(report["FirmwareVersion"].asString(), " ");
        EXPECT_EQ(report["ProtocolType"].asString(), "Onvif");
        EXPECT_EQ(report["VideoInputChannels"].asInt(), 1);
        EXPECT_TRUE(report["Online"].asBool());
    }
}

TEST(WsDiscovery, PortComesFromTheServiceAddress) {
    // The port counts when the first address has it directly before "/onvif"; otherwise the result
    // is 80. So ":8080/device_service" gives 80, and the 8899 of a second address is not used. An
    // empty port also gives 80, a port that is not a number gives 0, and one too large is held at
    // 2147483647.
    const std::pair<const char*, int> cases[] = {
        {"http://192.168.1.64:8080/onvif/device_service", 8080},
        {"http://192.168.1.64/onvif/device_service", 80},
        {"http://192.168.1.64:8080/device_service", 80},
        {"http://192.168.1.64/onvif/device_service http://10.0.0.1:8899/onvif/device_service", 80},
        {"http://192.168.1.64:/onvif/device_service", 80},
        {"http://192.168.1.64:x/onvif/device_service", 0},
        {"http://192.168.1.64:99999999999999999999/onvif/x", 2147483647},
        {"", 80},
    };
    for (const auto& [xaddrs, port] : cases)
        EXPECT_EQ(WsDiscovery::portFromXAddrs(xaddrs), port) << xaddrs;
}

TEST(WsDiscovery, HelloReportsTheEndpointWithoutUrnAndThePortOfItsAddress) {
    const std::string hello =
        envelope("<w:MessageID>urn:uuid:11111111-2222-4333-8444-555555555555</w:MessageID>" + action("Hello"),
                 "<x:Hello><w:EndpointReference><w:Address>urn:uuid:aaaaaaaa-0000-4000-8000-000000000001</w:Address>"
                 "</w:EndpointReference><x:Types>dn:NetworkVideoTransmitter</x:Types><x:Scopes>" +
                     kScopes +
                     "</x:Scopes><x:XAddrs>http://192.168.1.64:8080/onvif/device_service "
                     "http://10.1.1.1/onvif/device_service</x:XAddrs></x:Hello>");
    const WsDiscovery::Reading reading = WsDiscovery::readAnnouncement(hello);
    ASSERT_EQ(reading.outcome, WsDiscovery::Outcome::report);
    const Json::Value& r = reading.report;
    // The leading "urn:" is removed from a Hello's endpoint. An answer to a probe keeps it, so the
    // same device has two different Uuid values depending on how it was found.
    EXPECT_EQ(r["Uuid"].asString(), "uuid:aaaaaaaa-0000-4000-8000-000000000001");
    // In a Hello report the address sits one level deeper, under IPv4Address and IPAddress; probe
    // answers use the flat keys Address and szIP.
    EXPECT_EQ(r["IPv4Address"]["IPAddress"].asString(), "192.168.1.64");
    EXPECT_EQ(r["Port"].asInt(), 8080);
    EXPECT_EQ(r["HostName"].asString(), "HX100");
    EXPECT_EQ(r["Manufacturer"].asString(), "Acme");
    EXPECT_EQ(r["Protocol"].asString(), "Onvif");
    EXPECT_EQ(r["Mac"].asString(), "FF:FF:FF:FF:FF:FF");
    // This field belongs to probe answers, so its absence tells the two kinds of report apart.
    EXPECT_FALSE(r.isMember("extraName"));

    // Without an endpoint the MessageID stands in, cut the same way.
    const std::string bare = envelope("<w:MessageID>urn:uuid:1234</w:MessageID>" + action("Hello"),
                                      "<x:Hello><x:Scopes>" + kScopes +
                                          "</x:Scopes><x:XAddrs>http://a-host-name-too-long/onvif/x"
                                          "</x:XAddrs></x:Hello>");
    const WsDiscovery::Reading fallback = WsDiscovery::readAnnouncement(bare);
    ASSERT_EQ(fallback.outcome, WsDiscovery::Outcome::report);
    EXPECT_EQ(fallback.report["Uuid"].asString(), "uuid:1234");
    // The host name has 20 characters, more than a dotted IPv4 address can have, and is dropped
    // whole instead of being shortened. The report is still made, with an empty address.
    EXPECT_EQ(fallback.report["IPv4Address"]["IPAddress"].asString(), "");
}

TEST(WsDiscovery, ProbeMatchesReportTheFirstMatchWithTheSendersAddress) {
    // The lambda is called where it is written, so match is the finished element and not a
    // function.
    const std::string match = [](const char* endpoint, const char* xaddrs) {
        return std::string("<x:ProbeMatch><w:EndpointReference><w:Address>") + endpoint +
               "</w:Address></w:EndpointReference><x:Types>dn:NetworkVideoTransmitter</x:Types><x:Scopes>" + kScopes +
               "</x:Scopes><x:XAddrs>" + xaddrs + "</x:XAddrs></x:ProbeMatch>";
    }("urn:uuid:bbbbbbbb-0000-4000-8000-000000000002", "http://192.168.1.65:8899/onvif/device_service");
    // A second match in the same message, with its own endpoint. The Uuid checked below shows that
    // the first one is used.
    const std::string second =
        "<x:ProbeMatch><w:EndpointReference><w:Address>urn:uuid:other</w:Address>"
        "</w:EndpointReference><x:Scopes>" +
        kScopes + "</x:Scopes></x:ProbeMatch>";
    const std::string answer = envelope("<w:MessageID>uuid:answer-1</w:MessageID>" + action("ProbeMatches"),
                                        "<x:ProbeMatches>" + match + second + "</x:ProbeMatches>");
    // The sender's address is passed in separately because it comes from the datagram and not from
    // the XML. It carries no port, so the 8899 expected below has to come from XAddrs.
    const WsDiscovery::Reading reading = WsDiscovery::readAnswer(answer, "192.168.1.65");
    ASSERT_EQ(reading.outcome, WsDiscovery::Outcome::report);
    const Json::Value& r = reading.report;
    EXPECT_EQ(r["Uuid"].asString(), "urn:uuid:bbbbbbbb-0000-4000-8000-000000000002");
    EXPECT_EQ(r["Address"].asString(), "192.168.1.65");
    EXPECT_EQ(r["szIP"].asString(), "192.168.1.65");
    EXPECT_EQ(r["Port"].asInt(), 8899);
    // Here this key holds a number, and the maker's name is under Manufacturer. UPnP and PSIA
    // reports put text under the same key, so a reader must know the protocol first.
    EXPECT_EQ(r["Manufacture"].asInt(), 2);
    EXPECT_EQ(r["extraName"].asString(), "QL");
    EXPECT_EQ(r["szMacAdd"].asString(), "FF:FF:FF:FF:FF:FF");
    EXPECT_EQ(r["HostName"].asString(), "HX100");

    // Without an endpoint, the MessageID, whole.
    const std::string bare =
        envelope("<w:MessageID>urn:uuid:1234</w:MessageID>",
                 "<x:ProbeMatches><x:ProbeMatch><x:Scopes>" + kScopes + "</x:Scopes></x:ProbeMatch></x:ProbeMatches>");
    // This envelope has no Action at all and is still reported: for an answer a missing Action is
    // no reason to ignore it.
    EXPECT_EQ(WsDiscovery::readAnswer(bare, "10.0.0.1").report["Uuid"].asString(), "urn:uuid:1234");
}

TEST(WsDiscovery, MessagesThatReportNothing) {
    using WsDiscovery::Outcome;
    const std::string scopes = "<x:Scopes>" + kScopes + "</x:Scopes>";
    // An announcement gets past the first check only as a Hello in the 2004/08 addressing
    // namespace. A Bye with full scopes, a Probe, a message without a header and a Hello with the
    // later addressing are ignored. A proper Hello without scopes is told apart as noScopes.
    const std::pair<std::string, Outcome> announcements[] = {
        {envelope(action("Bye"), "<x:Bye>" + scopes + "</x:Bye>"), Outcome::ignored},
        {envelope(action("Probe"), "<x:Probe><x:Types>dn:NetworkVideoTransmitter</x:Types></x:Probe>"),
         Outcome::ignored},
        {"<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body/></e:Envelope>", Outcome::ignored},
        {envelope("<w:Action>http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01/Hello</w:Action>",
                  "<x:Hello>" + scopes + "</x:Hello>", "http://www.w3.org/2005/08/addressing"),
         Outcome::ignored},
        {envelope(action("Hello"), "<x:Hello/>"), Outcome::noScopes},
        {"", Outcome::unparsable},
        {"not xml at all", Outcome::unparsable},
        {"<e:Envelope><e:Header>", Outcome::unparsable},
        {std::string(40, '\0'), Outcome::unparsable},
    };
    for (const auto& [message, outcome] : announcements)
        EXPECT_EQ(WsDiscovery::readAnnouncement(message).outcome, outcome) << message;

    // An Action that names something else, such as ResolveMatches, is ignored even though scopes
    // are present. Where the Action is missing, reading goes on and ends at noScopes if no scopes
    // are found under the expected namespace.
    const std::pair<std::string, Outcome> answers[] = {
        {envelope(action("ResolveMatches"),
                  "<x:ResolveMatches><x:ResolveMatch>" + scopes + "</x:ResolveMatch></x:ResolveMatches>"),
         Outcome::ignored},
        {envelope(action("ProbeMatches"), "<x:ProbeMatches><x:ProbeMatch/></x:ProbeMatches>"), Outcome::noScopes},
        // A later WS-Discovery has other namespaces: nothing of it is found.
        {"<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:y=\"http://docs.oasis-open.org/ws-dd/ns/discovery/2009/01\"><e:Body><y:ProbeMatches><y:ProbeMatch>"
         "<y:Scopes>" +
             kScopes + "</y:Scopes></y:ProbeMatch></y:ProbeMatches></e:Body></e:Envelope>",
         Outcome::noScopes},
        {"\x01\x02garbage", Outcome::unparsable},
    };
    for (const auto& [message, outcome] : answers)
        EXPECT_EQ(WsDiscovery::readAnswer(message, "10.0.0.1").outcome, outcome) << message;
}

TEST(WsDiscovery, HostOfTheFirstAddress) {
    EXPECT_EQ(WsDiscovery::extractHost("http://192.168.1.64:80/onvif"), "192.168.1.64");
    EXPECT_EQ(WsDiscovery::extractHost("http://192.168.1.64/onvif"), "192.168.1.64");
    EXPECT_EQ(WsDiscovery::extractHost("http://192.168.1.64"), "192.168.1.64");
    EXPECT_EQ(WsDiscovery::extractHost("https://192.168.1.64/"), "");
    EXPECT_EQ(WsDiscovery::extractHost("http://sixteen-chars-aa/"), "");
}

// --- SSDP and UPnP descriptions

TEST(Ssdp, MSearchIsPaddedTo512Bytes) {
    // The datagram has a fixed size, so its text is followed by 413 zero bytes (512 less 99).
    const std::string search = Ssdp::mSearchDatagram();
    const std::string text =
        "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX:5\r\n"
        "ST:upnp:rootdevice\r\n\r\n";
    ASSERT_EQ(search.size(), 512u);
    EXPECT_EQ(text.size(), 99u);
    EXPECT_EQ(search.substr(0, 99), text);
    // Searching from offset 99 for anything but a zero and finding nothing proves that the whole
    // rest is padding.
    EXPECT_EQ(search.find_first_not_of('\0', 99), std::string::npos);
}

TEST(Ssdp, LocationInAnySpellingAndTrimmed) {
    struct Case {
        std::string datagram;
        bool message;
        bool okReply;
        const char* location;
    };
    // Three results are kept apart: whether the bytes are a message at all, whether it is an
    // "HTTP/1.1 200" reply, and which location it names. An HTTP/1.0 reply, a 404 and a byebye
    // still yield their location, so a caller that wants replies only must look at okReply too. A
    // search datagram is a message with an empty location, and one with a 9000-character header is
    // no message.
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.2:49152/d.xml\r\nST: upnp:rootdevice\r\n\r\n", true, true,
         "http://10.0.0.2:49152/d.xml"},
        {"HTTP/1.1 200 OK\r\nLocation:http://10.0.0.2/d.xml\r\n\r\n", true, true, "http://10.0.0.2/d.xml"},
        {"HTTP/1.1 200 OK\r\nlocation:   http://10.0.0.2/d.xml  \r\n\r\n", true, true, "http://10.0.0.2/d.xml"},
        {"HTTP/1.1 200 OK\nLOCATION: http://10.0.0.2/d.xml\n\n", true, true, "http://10.0.0.2/d.xml"},
        // The last line without its line end holds nothing that can be trusted to be whole.
        {"HTTP/1.1 200 OK\r\nLOCATION: http://10.0.0.2/d.xml", true, true, ""},
        {"HTTP/1.0 200 OK\r\nLOCATION: http://10.0.0.2/d.xml\r\n\r\n", true, false, "http://10.0.0.2/d.xml"},
        {"HTTP/1.1 404 Not Found\r\nLOCATION: http://10.0.0.2/d.xml\r\n\r\n", true, false, "http://10.0.0.2/d.xml"},
        {"NOTIFY * HTTP/1.1\r\nNTS: ssdp:byebye\r\nLOCATION: http://10.0.0.3/d.xml\r\n\r\n", true, false,
         "http://10.0.0.3/d.xml"},
        {Ssdp::mSearchDatagram(), true, false, ""},
        {"HTTP/1.1 200 OK\r\nX: " + std::string(9000, 'a') + "\r\nLOCATION: http://10.0.0.2/d.xml\r\n\r\n", false,
         false, ""},
        {"", false, false, ""},
        {std::string("\x17\x03\x01\x00\xff", 5), false, false, ""},
    };
    for (const Case& c : cases) {
        const std::optional<Ssdp::Message> message = Ssdp::readMessage(c.datagram);
        // Must be an ASSERT: rows that expect no message skip the rest, and the others dereference
        // the optional below.
        ASSERT_EQ(message.has_value(), c.message) << c.datagram.substr(0, 60);
        if (!message)
            continue;
        EXPECT_EQ(message->okReply, c.okReply) << c.datagram.substr(0, 60);
        EXPECT_EQ(message->location, c.location) << c.datagram.substr(0, 60);
    }
}

TEST(Ssdp, ALocalLocationIsFetchedOnlyForALocalSender) {
    // Addresses are compared in host byte order: 0x7F000001 is 127.0.0.1.
    constexpr uint32_t kLoopback = 0x7F000001;
    constexpr uint32_t kNetwork = 0xC0A80140;  // 192.168.1.64
    struct Case {
        const char* location;
        uint32_t sender;
        bool fetch;
    };
    const Case cases[] = {
        {"http://192.168.1.64:49152/d.xml", kNetwork, true},
        {"http://127.0.0.1:8080/admin", kNetwork, false},
        {"http://127.12.0.1/x", kNetwork, false},
        {"http://0.0.0.0/x", kNetwork, false},
        {"http://127.0.0.1:8080/d.xml", kLoopback, true},
        {"http://0.0.0.0/x", 0x7F000102, true},
        {"http://192.168.1.64/d.xml", kLoopback, true},
        // What is judged is the address that the fetch connects to, however the location spells it.
        {"HTTP://127.0.0.1:8080/http://192.168.1.64/", kNetwork, false},
        {"http://x@127.0.0.1:8080/admin", kNetwork, false},
        {"http://192.168.1.64:80@127.0.0.1:8080/admin", kNetwork, false},
        {"http://127.0.0.1?:8080/admin", kNetwork, false},
        {"http://127.0.0.1#/admin", kNetwork, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Ssdp::mayFetch(c.location, c.sender), c.fetch) << c.location << " from " << std::hex << c.sender;
}

TEST(Ssdp, DescriptionsAreFetchedOnlyByPlainHttpFromAnAddress) {
    // A location without a path asks for "/", since a request line needs a target.
    const std::pair<const char*, const char*> fetched[] = {
        {"http://192.168.1.64:49152/rootDesc.xml", "/rootDesc.xml"},
        {"http://192.168.1.64", "/"},
    };
    for (const auto& [location, target] : fetched) {
        const std::optional<Quelto::Webtrel::Url> url = Ssdp::descriptionUrl(location);
        ASSERT_TRUE(url) << location;
        EXPECT_EQ(url->host, "192.168.1.64");
        EXPECT_EQ(url->target, target);
    }
    // A blank or control character would go into the request line as it stands.
    for (const char* location :
         {"https://192.168.1.64/d.xml", "http://camera.local/d.xml", "http://192.168.1.64/d.xml\rHost: x",
          "http://192.168.1.64/a b.xml", "http://192.168.1.64/d.xml\x1b[2J", "192.168.1.64/d.xml", ""})
        EXPECT_FALSE(Ssdp::descriptionUrl(location)) << location;
}

// Wraps the given fields in a root and a device element, so that each case lists just what it
// varies.
std::string description(const std::string& device) {
    return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device>" + device +
           "</device></root>";
}

// The first two rows share a manufacturer but end with different maker codes, and the model comes
// from modelNumber in one and from modelName in the other. "General" becomes "Private" while
// "general" is kept, so letter case matters. Without a manufacturer the report says "unkonw",
// without a model "IPC". Maker and model are cut to 16 characters, and the Uuid is what follows
// the colon of the UDN, empty if there is none.
TEST(Upnp, DescriptionsBecomeReports) {
    struct Case {
        std::string device;
        const char* maker;
        const char* model;
        const char* uuid;
        const char* mac;
    };
    const Case cases[] = {
        {"<friendlyName>CP-R 2M</friendlyName><manufacturer>CP PLUS</manufacturer><modelName>Dome</modelName>"
         "<modelNumber>R20</modelNumber><UDN>uuid:abc-1</UDN><MAC>00:11:22:33:44:55</MAC>",
         "CPRNC", "R20", "abc-1", "00:11:22:33:44:55"},
        {"<friendlyName>Cam</friendlyName><manufacturer>CP PLUS</manufacturer><modelName>Dome</modelName>"
         "<modelNumber>7</modelNumber><UDN>uuid:abc-2</UDN>",
         "CPKNC", "Dome", "abc-2", "FF::FF::FF::FF::FF::FF"},
        {"<manufacturer>General</manufacturer><modelName>Box</modelName><UDN>nocolon</UDN>", "Private", "Box", "",
         "FF::FF::FF::FF::FF::FF"},
        {"<manufacturer>general</manufacturer><UDN>uuid:x</UDN>", "general", "IPC", "x", "FF::FF::FF::FF::FF::FF"},
        // An empty model number leaves a model name that is there alone.
        {"<modelName>Bullet</modelName><UDN>uuid:y</UDN>", "unkonw", "Bullet", "y", "FF::FF::FF::FF::FF::FF"},
        {"<manufacturer>A Maker Of Twenty Ch</manufacturer><modelName>A model name longer than sixteen</modelName>",
         "A Maker Of Twent", "A model name lon", "", "FF::FF::FF::FF::FF::FF"},
    };
    for (const Case& c : cases) {
        // The second argument is the host the description was fetched from. It becomes
        // IPv4Address, as the XML itself holds no address.
        const Ssdp::Description d = Ssdp::readDescription(description(c.device), "192.168.1.70");
        ASSERT_EQ(d.outcome, Ssdp::DescriptionOutcome::report) << c.device;
        EXPECT_EQ(d.report["Manufacture"].asString(), c.maker) << c.device;
        EXPECT_EQ(d.report["HostName"].asString(), c.model) << c.device;
        EXPECT_EQ(d.report["Uuid"].asString(), c.uuid) << c.device;
        // The value for a missing MAC has doubled colons here, unlike the single ones in the
        // WS-Discovery and PSIA reports; a host that tests for "no MAC" has to know both.
        EXPECT_EQ(d.report["Mac"].asString(), c.mac) << c.device;
        EXPECT_EQ(d.report["IPv4Address"].asString(), "192.168.1.70");
        // The port is 80 for each of these devices; neither the description nor the host passed in
        // supplies one.
        EXPECT_EQ(d.report["Port"].asUInt(), 80u);
        EXPECT_EQ(d.report["Protocol"].asString(), "UPNP");
    }
}

TEST(Upnp, DescriptionsThatReportNothing) {
    // Well-formed XML without a device element has an outcome of its own, apart from text that
    // cannot be parsed.
    EXPECT_EQ(Ssdp::readDescription("<?xml version=\"1.0\"?><root><specVersion/></root>", "h").outcome,
              Ssdp::DescriptionOutcome::noDevice);
    EXPECT_EQ(Ssdp::readDescription("<root><device>", "h").outcome, Ssdp::DescriptionOutcome::unparsable);
    EXPECT_EQ(Ssdp::readDescription("", "h").outcome, Ssdp::DescriptionOutcome::unparsable);
    // This document is well formed, so its size is what gets it refused.
    const std::string large = description("<friendlyName>" + std::string(16400, 'x') + "</friendlyName>");
    EXPECT_EQ(Ssdp::readDescription(large, "h").outcome, Ssdp::DescriptionOutcome::unparsable);
    std::string deep;
    // Two thousand levels take just 6000 bytes, far fewer than the oversized text above, so this
    // input tests depth and not length.
    for (int i = 0; i < 2000; ++i)
        deep += "<a>";
    EXPECT_EQ(Ssdp::readDescription(deep, "h").outcome, Ssdp::DescriptionOutcome::unparsable);
}

TEST(Upnp, HostOfALocation) {
    EXPECT_EQ(Ssdp::locationHost("http://192.168.1.64:49152/rootDesc.xml"), "192.168.1.64");
    EXPECT_EQ(Ssdp::locationHost("http://192.168.1.64/rootDesc.xml"), "192.168.1.64");
    EXPECT_EQ(Ssdp::locationHost("http://192.168.1.64"), "");
    EXPECT_EQ(Ssdp::locationHost("192.168.1.64:80/x"), "");
}

// --- mDNS

std::vector<uint8_t> bytes(std::initializer_list<int> values) {
    // The list holds ints so that expressions such as port >> 8 can stand in braces without a
    // narrowing error. Each value is then cut to its low byte.
    std::vector<uint8_t> out;
    for (const int v : values)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}
void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}
// Appends the bare characters, with neither a length in front nor a zero behind; callers that
// build DNS names add both themselves.
void append(std::vector<uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

TEST(Mdns, QueryAsksForPsiaPointersWithAUnicastAnswer) {
    // Twelve header bytes with an ID of zero and a question count of one, then the 5 that is the
    // length of the first label.
    std::vector<uint8_t> expected = bytes({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 5});
    append(expected, std::string("_psia"));
    expected.push_back(4);
    append(expected, std::string("_tcp"));
    expected.push_back(5);
    append(expected, std::string("local"));
    // The zero ends the name, 0x000C is the type PTR, and 0x8001 is class IN with the top bit set,
    // which in mDNS asks for a unicast answer.
    append(expected, bytes({0, 0, 0x0C, 0x80, 0x01}));
    EXPECT_EQ(Mdns::psiaQuery(), expected);
    EXPECT_EQ(Mdns::psiaQuery().size(), 34u);
}

// A response: the question repeated when asked, a PTR whose name is written in full or compressed, then SRV and
// TXT records named by pointers to the instance, and A records named by a pointer to the SRV's host.
std::vector<uint8_t> response(bool question, const std::vector<std::vector<int>>& addresses, uint16_t port = 80,
                              const std::string& service = "_psia") {
    // The header says response (0x84), one answer and, as additional records, the SRV, the TXT and
    // one A record for each address. The counts must match what is appended below, or the reader
    // would look for records that are not there.
    std::vector<uint8_t> m =
        bytes({0, 0, 0x84, 0, 0, question ? 1 : 0, 0, 1, 0, 0, 0, static_cast<int>(2 + addresses.size())});
    // The offset at which the service name starts, 12, right behind the header. Later names point
    // to it. A pointer is written as 0xC0 and one byte, so each offset used here has to stay below
    // 256.
    const size_t name = m.size();
    m.push_back(static_cast<uint8_t>(service.size()));
    append(m, service);
    append(m, bytes({4}));
    append(m, std::string("_tcp"));
    append(m, bytes({5}));
    append(m, std::string("local"));
    m.push_back(0);
    if (question)
        append(m, bytes({0, 12, 0x80, 1, 0xC0, static_cast<int>(name)}));
    // The PTR record. Its data is six bytes long: the label "cam" with its length byte, then a
    // pointer to the service name, together cam._psia._tcp.local.
    append(m, bytes({0, 12, 0, 1, 0, 0, 0x11, 0x94, 0, 6, 3, 'c', 'a', 'm', 0xC0, static_cast<int>(name)}));
    // The six bytes just written are the instance name, so it starts six back from the end: at
    // offset 40 without a question, or 46 with one.
    const int instance = static_cast<int>(m.size()) - 6;
    // The SRV record: priority and weight zero, the port with its high byte first, then the
    // target. The target ends in a pointer to name + 11, which skips the 6 bytes of "_psia" and
    // the 5 of "_tcp" with their lengths and lands on "local". This works only for a service of
    // five characters; "_http" fits as well.
    append(m,
           bytes({0xC0, instance, 0, 33, 0x80,      1,           0, 0,   0,   120, 0,    12,
                  0,    0,        0, 0,  port >> 8, port & 0xFF, 3, 'c', 'a', 'm', 0xC0, static_cast<int>(name) + 11}));
    // Found the same way as the instance: the target cam.local fills the last six bytes, and the A
    // records below point to it.
    const int host = static_cast<int>(m.size()) - 6;
    // A TXT record with one empty string. It yields no device data, but the reader has to step
    // over it to reach the addresses.
    append(m, bytes({0xC0, instance, 0, 16, 0x80, 1, 0, 0, 0, 120, 0, 1, 0}));
    for (const std::vector<int>& a : addresses)
        append(m, bytes({0xC0, host, 0, 1, 0x80, 1, 0, 0, 0, 120, 0, 4, a[0], a[1], a[2], a[3]}));
    return m;
}

TEST(Mdns, ResponsesForThePsiaServiceGiveAddressAndPort) {
    const std::vector<Mdns::Device> plain = Mdns::readResponse(response(false, {{192, 168, 1, 64}}));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].address, "192.168.1.64");
    EXPECT_EQ(plain[0].port, 80);

    // A unicast answer repeats the question, and its names point back into it. Of two addresses of the host,
    // the last counts.
    const std::vector<Mdns::Device> repeated =
        Mdns::readResponse(response(true, {{192, 168, 1, 64}, {192, 168, 1, 65}}, 8080));
    ASSERT_EQ(repeated.size(), 1u);
    EXPECT_EQ(repeated[0].address, "192.168.1.65");
    EXPECT_EQ(repeated[0].port, 8080);

    // Carries on with the device read above, so the address and port in the report can be followed
    // back to the message.
    const Json::Value r = Mdns::report(repeated[0]);
    EXPECT_EQ(r["Protocol"].asString(), "PSIA");
    EXPECT_EQ(r["IPv4Address"].asString(), "192.168.1.65");
    EXPECT_EQ(r["Port"].asUInt(), 8080u);
    // The spelling is part of the value that hosts receive, and it differs from the "unkonw" of
    // the UPnP reports.
    EXPECT_EQ(r["HostName"].asString(), "unkonwn");
    EXPECT_EQ(r["Manufacture"].asString(), "unkonwn");
    EXPECT_EQ(r["Mac"].asString(), "FF:FF:FF:FF:FF:FF");
    // mDNS supplies no Uuid here, so a host has to tell these devices apart by their address.
    EXPECT_FALSE(r.isMember("Uuid"));
}

// A message of records whose names are written in full, in any order and mix, as a responder announces all
// that its machine offers.
class Records {
public:
    Records& answer(const std::string& owner, uint16_t type, const std::vector<uint8_t>& data) {
        return add(m_answers, owner, type, data);
    }
    Records& additional(const std::string& owner, uint16_t type, const std::vector<uint8_t>& data) {
        return add(m_additionals, owner, type, data);
    }
    std::vector<uint8_t> message() const {
        // Each count is written as one byte, which limits a section to 255 records. The question
        // count is zero, and answers must precede additionals as the header's order demands.
        std::vector<uint8_t> m = bytes({0, 0, 0x84, 0, 0, 0, 0, m_answerCount, 0, 0, 0, m_additionalCount});
        append(m, m_answers);
        append(m, m_additionals);
        return m;
    }

    // Writes each label behind its length and ends with a zero: "cam.local" becomes 3 cam 5 local
    // 0. For the last label find() gives npos, which min() turns into the text's size, 9; from
    // then becomes 10 and the loop ends. An empty label would write a zero and end the name early,
    // so the text must not be empty or end in a dot.
    static std::vector<uint8_t> name(const std::string& dotted) {
        std::vector<uint8_t> out;
        for (size_t from = 0; from <= dotted.size();) {
            const size_t dot = std::min(dotted.find('.', from), dotted.size());
            out.push_back(static_cast<uint8_t>(dot - from));
            append(out, dotted.substr(from, dot - from));
            from = dot + 1;
        }
        out.push_back(0);
        return out;
    }
    // Record data as SRV lays it out: two bytes each of priority and weight, both zero, the port
    // with its high byte first, then the target written in full.
    static std::vector<uint8_t> srv(uint16_t port, const std::string& host) {
        std::vector<uint8_t> out = bytes({0, 0, 0, 0, port >> 8, port & 0xFF});
        append(out, name(host));
        return out;
    }

private:
    // Which count grows is decided by comparing addresses, so section must be one of this object's
    // two vectors; any other one would count as additional.
    Records& add(std::vector<uint8_t>& section, const std::string& owner, uint16_t type,
                 const std::vector<uint8_t>& data) {
        (&section == &m_answers ? m_answerCount : m_additionalCount)++;
        append(section, name(owner));
        // The type and the data length get one byte each, under a leading zero, so both must stay
        // below 256. The class is IN with the cache-flush bit and the time to live is 120 seconds.
        append(section, bytes({0, type, 0x80, 1, 0, 0, 0, 120, 0, static_cast<int>(data.size())}));
        append(section, data);
        return *this;
    }

    std::vector<uint8_t> m_answers, m_additionals;
    int m_answerCount = 0, m_additionalCount = 0;
};

TEST(Mdns, ThePsiaPointerLeadsToItsInstanceAndTheInstanceToItsHost) {
    using R = Records;
    const std::vector<uint8_t> camera = bytes({127, 0, 0, 10}), printer = bytes({127, 0, 0, 99});
    struct Case {
        const char* what;
        std::vector<uint8_t> message;
        std::vector<std::pair<std::string, uint16_t>> devices;
    };
    // Types are 12 for PTR, 33 for SRV and 1 for A. A device needs the whole chain: an instance of
    // the PSIA service, that instance's SRV, and the address of the host it names. In the row with
    // the missing SRV, the printer's record points to cam.local on purpose, so a reader that
    // matched by host alone would report port 8000.
    const Case cases[] = {
        {"another service and its host after the camera's",
         R().answer("_psia._tcp.local", 12, R::name("Cam._psia._tcp.local"))
             .answer("_http._tcp.local", 12, R::name("Printer._http._tcp.local"))
             .additional("Cam._psia._tcp.local", 33, R::srv(8080, "cam.local"))
             .additional("cam.local", 1, camera)
             .additional("Printer._http._tcp.local", 33, R::srv(8000, "printer.local"))
             .additional("printer.local", 1, printer)
             .message(),
         {{"127.0.0.10", 8080}}},
        {"the camera's records after the others, names in another letter case",
         R().answer("_http._tcp.local", 12, R::name("Printer._http._tcp.local"))
             .answer("_PSIA._tcp.local", 12, R::name("Cam._psia._tcp.local"))
             .additional("printer.local", 1, printer)
             .additional("CAM.local", 1, camera)
             .additional("cam._psia._tcp.local", 33, R::srv(8080, "cam.local"))
             .additional("Printer._http._tcp.local", 33, R::srv(8000, "printer.local"))
             .message(),
         {{"127.0.0.10", 8080}}},
        {"two cameras in one announcement",
         R().answer("_psia._tcp.local", 12, R::name("A._psia._tcp.local"))
             .answer("_psia._tcp.local", 12, R::name("B._psia._tcp.local"))
             .additional("B._psia._tcp.local", 33, R::srv(81, "b.local"))
             .additional("A._psia._tcp.local", 33, R::srv(80, "a.local"))
             .additional("a.local", 1, bytes({127, 0, 0, 11}))
             .additional("b.local", 1, bytes({127, 0, 0, 12}))
             .message(),
         {{"127.0.0.11", 80}, {"127.0.0.12", 81}}},
        {"an instance announced by its SRV alone",
         R().answer("Cam._psia._tcp.local", 33, R::srv(8080, "cam.local")).answer("cam.local", 1, camera).message(),
         {{"127.0.0.10", 8080}}},
        {"the instance's SRV missing: another's port is not borrowed",
         R().answer("_psia._tcp.local", 12, R::name("Cam._psia._tcp.local"))
             .additional("Printer._http._tcp.local", 33, R::srv(8000, "cam.local"))
             .additional("cam.local", 1, camera)
             .message(),
         {}},
        {"the host's address missing: another's is not borrowed",
         R().answer("_psia._tcp.local", 12, R::name("Cam._psia._tcp.local"))
             .additional("Cam._psia._tcp.local", 33, R::srv(8080, "cam.local"))
             .additional("printer.local", 1, printer)
             .message(),
         {}},
        {"another service alone",
         R().answer("_http._tcp.local", 12, R::name("Printer._http._tcp.local"))
             .additional("Printer._http._tcp.local", 33, R::srv(8000, "printer.local"))
             .additional("printer.local", 1, printer)
             .message(),
         {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, uint16_t>> found;
        for (const Mdns::Device& d : Mdns::readResponse(c.message))
            found.emplace_back(d.address, d.port);
        // Whole lists are compared, so an extra device or a different order fails as well: of the
        // two cameras, A is expected first although B's SRV precedes it.
        EXPECT_EQ(found, c.devices) << c.what;
    }
}

TEST(Mdns, OtherMessagesGiveNoDevice) {
    // A query contains the PSIA service name but no records, as other searchers on the network
    // send it.
    std::vector<uint8_t> query = Mdns::psiaQuery();
    std::vector<uint8_t> truncated = response(true, {{192, 168, 1, 64}});
    // Leaves one of the last address's four bytes, so the record's stated length runs past the end
    // of the message.
    truncated.resize(truncated.size() - 3);
    // The name at offset 12 is a pointer to offset 12, that is to itself; a reader that follows
    // pointers without a limit would hang.
    std::vector<uint8_t> loop = bytes({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xC0, 12});
    // Points to offset 40 in a message of 14 bytes, so following it would read out of bounds.
    std::vector<uint8_t> forward = bytes({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0xC0, 40});
    // The rest are a complete answer for another service, a PSIA answer without an address, a
    // header with no records, a header cut short and an empty message. In the last one the counts
    // claim 49344 records each, and a name read as the pointer 0xC0C0 leads to offset 192, where
    // the same pointer stands again.
    const std::vector<std::vector<uint8_t>> messages = {
        query,
        response(false, {{192, 168, 1, 64}}, 80, "_http"),
        response(false, {}),
        truncated,
        bytes({0, 0, 0x84, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
        bytes({0, 0, 0x84}),
        {},
        loop,
        forward,
        std::vector<uint8_t>(600, 0xC0),
    };
    for (size_t i = 0; i < messages.size(); ++i)
        EXPECT_TRUE(Mdns::readResponse(messages[i]).empty()) << "message " << i;
}

}  // namespace
