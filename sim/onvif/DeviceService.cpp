// The device service: identity, clock, capabilities and service addresses, network names, firmware, reboot,
// relay outputs, and the maker's video-format extension.
#include <algorithm>
#include <cctype>

#include "Crypto.h"
#include "Service.h"
#include "TimeText.h"

namespace xlsim {

namespace {

// The offset of a POSIX TZ text such as "CST-8" or "EST5EDT", in seconds east of UTC; 0 when unreadable.
int zoneOffset(std::string_view tz) {
    std::size_t i = 0;
    while (i < tz.size() && std::isalpha(static_cast<unsigned char>(tz[i])))
        ++i;
    if (i == 0 || i == tz.size())
        return 0;
    const int sign = tz[i] == '-' ? 1 : -1;  // POSIX counts west of UTC as positive
    if (tz[i] == '-' || tz[i] == '+')
        ++i;
    int hours = 0;
    while (i < tz.size() && std::isdigit(static_cast<unsigned char>(tz[i])))
        hours = hours * 10 + (tz[i++] - '0');
    return hours > 24 ? 0 : sign * hours * 3600;
}

void writeDateTime(XmlWriter& w, std::string_view qname, Clock::time_point t) {
    const CivilTime c = toCivil(t);
    w.open(qname);
    w.open("sch:Time").leaf("sch:Hour", c.hour).leaf("sch:Minute", c.minute).leaf("sch:Second", c.second).close();
    w.open("sch:Date").leaf("sch:Year", c.year).leaf("sch:Month", c.month).leaf("sch:Day", c.day).close();
    w.close();
}

void getDeviceInformation(Call& c) {
    const auto& i = c.state.info;
    c.out.open("dm:GetDeviceInformationResponse")
        .leaf("dm:Manufacturer", i.manufacturer)
        .leaf("dm:Model", i.model)
        .leaf("dm:FirmwareVersion", i.firmwareVersion)
        .leaf("dm:SerialNumber", i.serialNumber)
        .leaf("dm:HardwareId", i.hardwareId)
        .close();
}

void getSystemDateAndTime(Call& c) {
    const auto& clock = c.state.clock;
    const auto now = c.state.now();
    c.out.open("dm:GetSystemDateAndTimeResponse").open("dm:SystemDateAndTime");
    c.out.leaf("sch:DateTimeType", clock.dateTimeType).leafBool("sch:DaylightSavings", clock.daylightSavings);
    c.out.open("sch:TimeZone").leaf("sch:TZ", clock.timeZone).close();
    writeDateTime(c.out, "sch:UTCDateTime", now);
    writeDateTime(c.out, "sch:LocalDateTime", now + std::chrono::seconds(zoneOffset(clock.timeZone)));
    c.out.close().close();
}

void setSystemDateAndTime(Call& c) {
    auto& clock = c.state.clock;
    const std::string type = c.op.childText(ns::tds, "DateTimeType").value_or("Manual");
    if (trim(type) != "Manual" && trim(type) != "NTP")
        throw SoapFault::invalidArg("", "unknown DateTimeType");
    const auto daylight = c.boolean(c.op, ns::tds, "DaylightSavings");
    std::optional<std::string> tz;
    if (const XmlNode zone = c.op.child(ns::tds, "TimeZone")) {
        tz = std::string(trim(c.required(zone, ns::tt, "TZ")));
        if (tz->empty())
            throw SoapFault::invalidArg("ter:InvalidTimeZone", "empty time zone");
    }
    std::optional<Clock::time_point> utc;
    if (const XmlNode dt = c.op.child(ns::tds, "UTCDateTime"); dt && trim(type) == "Manual") {
        const XmlNode time = dt.child(ns::tt, "Time"), date = dt.child(ns::tt, "Date");
        auto part = [&](const XmlNode& parent, std::string_view name) {
            const auto v = c.integer(parent, ns::tt, name);
            if (!v)
                throw SoapFault::invalidArg("ter:InvalidDateTime", "missing " + std::string(name));
            return *v;
        };
        utc = fromCivil({part(date, "Year"), part(date, "Month"), part(date, "Day"), part(time, "Hour"),
                         part(time, "Minute"), part(time, "Second")});
        if (!utc)
            throw SoapFault::invalidArg("ter:InvalidDateTime", "no such date and time");
    }
    clock.dateTimeType = std::string(trim(type));
    if (daylight)
        clock.daylightSavings = *daylight;
    if (tz)
        clock.timeZone = *tz;
    if (utc)
        clock.offset = std::chrono::duration_cast<std::chrono::seconds>(*utc - Clock::now());
    c.out.empty("dm:SetSystemDateAndTimeResponse");
}

void getCapabilities(Call& c) {
    std::vector<std::string> categories;
    for (const XmlNode& category : c.op.children(ns::tds, "Category"))
        categories.emplace_back(trim(category.text()));
    if (categories.empty())
        categories.emplace_back("All");
    auto wanted = [&](std::string_view name) {
        for (const auto& k : categories)
            if (k == "All" || k == name)
                return true;
        return false;
    };
    static constexpr std::string_view kKnown[] = {"All", "Analytics", "Device", "Events", "Imaging", "Media", "PTZ"};
    for (const auto& k : categories)
        if (std::find(std::begin(kKnown), std::end(kKnown), k) == std::end(kKnown))
            throw SoapFault::receiver("ter:ActionNotSupported", "ter:NoSuchService", "no category " + k);

    auto& w = c.out;
    const int channels = static_cast<int>(c.state.media.videoSources.size());
    w.open("dm:GetCapabilitiesResponse").open("dm:Capabilities");
    if (wanted("Analytics"))
        w.open("sch:Analytics")
            .leaf("sch:XAddr", c.serviceUrl(Service::analytics))
            .leafBool("sch:RuleSupport", true)
            .leafBool("sch:AnalyticsModuleSupport", true)
            .close();
    if (wanted("Device")) {
        w.open("sch:Device").leaf("sch:XAddr", c.serviceUrl(Service::device));
        w.open("sch:Network")
            .leafBool("sch:IPFilter", false)
            .leafBool("sch:ZeroConfiguration", false)
            .leafBool("sch:IPVersion6", false)
            .leafBool("sch:DynDNS", false)
            .close();
        w.open("sch:System");
        for (auto name : {"DiscoveryResolve", "DiscoveryBye", "RemoteDiscovery", "SystemBackup", "SystemLogging"})
            w.leafBool(std::string("sch:") + name, false);
        w.leafBool("sch:FirmwareUpgrade", true);
        w.open("sch:SupportedVersions").leaf("sch:Major", 2).leaf("sch:Minor", 40).close();
        w.close();
        w.open("sch:IO")
            .leaf("sch:InputConnectors", static_cast<int>(c.state.digitalInputs.size()))
            .leaf("sch:RelayOutputs", static_cast<int>(c.state.relayOutputs.size()))
            .close();
        w.open("sch:Security");
        for (auto name : {"TLS1.1", "TLS1.2", "OnboardKeyGeneration", "AccessPolicyConfig", "X.509Token", "SAMLToken",
                          "KerberosToken", "RELToken"})
            w.leafBool(std::string("sch:") + name, false);
        w.close().close();
    }
    if (wanted("Events"))
        w.open("sch:Events")
            .leaf("sch:XAddr", c.serviceUrl(Service::events))
            .leafBool("sch:WSSubscriptionPolicySupport", false)
            .leafBool("sch:WSPullPointSupport", true)
            .leafBool("sch:WSPausableSubscriptionManagerInterfaceSupport", false)
            .close();
    if (wanted("Imaging"))
        w.open("sch:Imaging").leaf("sch:XAddr", c.serviceUrl(Service::imaging)).close();
    if (wanted("Media"))
        w.open("sch:Media")
            .leaf("sch:XAddr", c.serviceUrl(Service::media))
            .open("sch:StreamingCapabilities")
            .leafBool("sch:RTPMulticast", true)
            .leafBool("sch:RTP_TCP", true)
            .leafBool("sch:RTP_RTSP_TCP", true)
            .close()
            .close();
    if (wanted("PTZ"))
        w.open("sch:PTZ").leaf("sch:XAddr", c.serviceUrl(Service::ptz)).close();
    if (std::find(categories.begin(), categories.end(), "All") != categories.end()) {
        w.open("sch:Extension");
        w.open("sch:DeviceIO")
            .leaf("sch:XAddr", c.serviceUrl(Service::deviceIO))
            .leaf("sch:VideoSources", channels)
            .leaf("sch:VideoOutputs", 0)
            .leaf("sch:AudioSources", static_cast<int>(c.state.media.audioSources.size()))
            .leaf("sch:AudioOutputs", 0)
            .leaf("sch:RelayOutputs", static_cast<int>(c.state.relayOutputs.size()))
            .close();
        w.open("sch:Recording")
            .leaf("sch:XAddr", c.serviceUrl(Service::recording))
            .leafBool("sch:ReceiverSource", false)
            .leafBool("sch:MediaProfileSource", true)
            .leafBool("sch:DynamicRecordings", true)
            .leafBool("sch:DynamicTracks", true)
            .leaf("sch:MaxStringLength", 64)
            .close();
        w.open("sch:Search")
            .leaf("sch:XAddr", c.serviceUrl(Service::search))
            .leafBool("sch:MetadataSearch", false)
            .close();
        w.open("sch:Replay").leaf("sch:XAddr", c.serviceUrl(Service::replay)).close();
        w.close();
    }
    w.close().close();
}

void getServices(Call& c) {
    const bool withCapabilities = c.boolean(c.op, ns::tds, "IncludeCapability").value_or(false);
    struct Entry {
        Service service;
        std::string_view ns, capabilities;
    };
    static constexpr Entry kEntries[] = {
        {Service::device, ns::tds, "dm:Capabilities"},   {Service::media, ns::trt, "md:Capabilities"},
        {Service::ptz, ns::tptz, "pz:Capabilities"},     {Service::imaging, ns::timg, "im:Capabilities"},
        {Service::events, ns::tev, "ev:Capabilities"},   {Service::analytics, ns::tan, "an:Capabilities"},
        {Service::deviceIO, ns::tmd, "io:Capabilities"}, {Service::recording, ns::trc, "rc:Capabilities"},
        {Service::search, ns::tse, "sr:Capabilities"},   {Service::replay, ns::trp, "rp:Capabilities"},
    };
    c.out.open("dm:GetServicesResponse");
    for (const auto& e : kEntries) {
        c.out.open("dm:Service").leaf("dm:Namespace", e.ns).leaf("dm:XAddr", c.serviceUrl(e.service));
        if (withCapabilities)
            c.out.open("dm:Capabilities").empty(e.capabilities).close();
        c.out.open("dm:Version").leaf("sch:Major", 2).leaf("sch:Minor", 40).close().close();
    }
    c.out.close();
}

void getHostname(Call& c) {
    c.out.open("dm:GetHostnameResponse")
        .open("dm:HostnameInformation")
        .leafBool("sch:FromDHCP", c.state.network.hostnameFromDhcp)
        .leaf("sch:Name", c.state.network.hostname)
        .close()
        .close();
}

void getNtp(Call& c) {
    const auto& n = c.state.network;
    c.out.open("dm:GetNTPResponse").open("dm:NTPInformation").leafBool("sch:FromDHCP", n.ntpFromDhcp);
    c.out.open("sch:NTPManual").leaf("sch:Type", n.ntpType);
    if (n.ntpType == "IPv4")
        c.out.leaf("sch:IPv4Address", n.ntpAddress);
    if (n.ntpType == "IPv6")
        c.out.leaf("sch:IPv6Address", n.ntpAddress);
    if (n.ntpType == "DNS")
        c.out.leaf("sch:DNSname", n.ntpAddress);
    c.out.close().close().close();
}

void startFirmwareUpgrade(Call& c) {
    Firmware& f = c.state.firmware;
    c.out.open("dm:StartFirmwareUpgradeResponse");
    if (f.httpUpload) {
        std::string uri = f.uploadUri;
        if (uri.empty()) {
            const std::string path = "/onvif/firmware_upload/" + std::to_string(f.nextUpload++);
            f.uploadPaths.push_back(path);
            uri = c.baseUrl() + path;
        }
        c.out.leaf("dm:UploadUri", uri);
    }
    c.out.leaf("dm:UploadDelay", f.uploadDelay).leaf("dm:ExpectedDownTime", "PT60S").close();
}

void upgradeSystemFirmware(Call& c) {
    const XmlNode firmware = c.op.child(ns::tds, "Firmware");
    if (!firmware)
        throw SoapFault::sender("ter:InvalidArgs", "", "missing Firmware");
    const XmlNode include = firmware.child(ns::xop, "Include");
    std::string image, type;
    if (include) {
        const auto href = include.attr("href");
        const MimePart* part = href && c.package ? c.package->find(bareContentId(*href)) : nullptr;
        if (!part)
            throw SoapFault::invalidArg("ter:InvalidFirmware", "the firmware attachment is missing");
        image = part->data;
        type = part->contentType;
    } else {
        // Without MTOM the image may travel inline, in Base64.
        auto decoded = base64Decode(firmware.text());
        if (!decoded || decoded->empty())
            throw SoapFault::invalidArg("ter:InvalidFirmware", "no firmware image");
        image = std::move(*decoded);
        type = firmware.attr("contentType").value_or("application/octet-stream");
    }
    c.state.firmware.image = std::move(image);
    c.state.firmware.contentType = type;
    ++c.state.firmware.upgrades;
    c.out.open("dm:UpgradeSystemFirmwareResponse")
        .leaf("dm:Message", "Upgrade successful, rebooting in 10 seconds")
        .close();
}

void systemReboot(Call& c) {
    ++c.state.reboots;
    c.out.open("dm:SystemRebootResponse").leaf("dm:Message", "Rebooting in 5 seconds").close();
}

void getVideoFormat(Call& c) {
    c.out.open("vf:GetVideoFormatResponse").leaf("vf:Mode", c.state.media.videoFormat).close();
}

void setVideoFormat(Call& c) {
    const std::string mode = c.required(c.op, ns::videoFormat, "Mode");
    if (mode != "PAL" && mode != "NTSC")
        throw SoapFault::invalidArg("", "unknown video format " + mode);
    c.state.media.videoFormat = mode;
    c.out.empty("vf:SetVideoFormatResponse");
}

}  // namespace

// Relay outputs belong to the device service and, by the same messages, to the device IO service.
void getRelayOutputs(Call& c) {
    c.out.open("dm:GetRelayOutputsResponse");
    for (const auto& r : c.state.relayOutputs)
        c.out.open("dm:RelayOutputs")
            .attr("token", r.token)
            .open("sch:Properties")
            .leaf("sch:Mode", r.mode)
            .leaf("sch:DelayTime", r.delayTime)
            .leaf("sch:IdleState", r.idleState)
            .close()
            .close();
    c.out.close();
}

void setRelayOutputState(Call& c) {
    RelayOutput* relay = findToken(c.state.relayOutputs, c.required(c.op, ns::tds, "RelayOutputToken"));
    if (!relay)
        throw SoapFault::invalidArg("ter:RelayToken", "no such relay output");
    const std::string state = c.required(c.op, ns::tds, "LogicalState");
    if (state != "active" && state != "inactive")
        throw SoapFault::invalidArg("", "LogicalState is active or inactive");
    relay->logicalState = state;
    c.out.empty("dm:SetRelayOutputStateResponse");
}

std::vector<Operation> deviceOperations() {
    return {
        {ns::tds, "GetDeviceInformation", getDeviceInformation},
        {ns::tds, "GetSystemDateAndTime", getSystemDateAndTime},
        {ns::tds, "SetSystemDateAndTime", setSystemDateAndTime},
        {ns::tds, "GetCapabilities", getCapabilities},
        {ns::tds, "GetServices", getServices},
        {ns::tds, "GetHostname", getHostname},
        {ns::tds, "GetNTP", getNtp},
        {ns::tds, "StartFirmwareUpgrade", startFirmwareUpgrade},
        {ns::tds, "UpgradeSystemFirmware", upgradeSystemFirmware},
        {ns::tds, "SystemReboot", systemReboot},
        {ns::tds, "GetRelayOutputs", getRelayOutputs},
        {ns::tds, "SetRelayOutputState", setRelayOutputState},
        {ns::videoFormat, "GetVideoFormat", getVideoFormat},
        {ns::videoFormat, "SetVideoFormat", setVideoFormat},
    };
}

}  // namespace xlsim
