// The simulated devices of the soak: each one a real device of its protocol on an address of its own, as the
// host reaches it (its class ID and record), with the alarms it can raise and the faults it can be made to have.
#pragma once

#include <json/value.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "xenolink/ServerInfo.h"

namespace bench::soakdevices {

// What a device can be made to do wrong, as cameras in the field do.
enum class Fault {
    hang,     // it takes requests and answers none of them, or stops sending its stream for a while
    reset,    // it closes every connection at once
    reboot,   // it goes off the network and comes back a few seconds later
    rubbish,  // it answers with bytes that are not what the protocol says
};
const char* faultName(Fault fault);

// The content that every streaming device sends, made once: four seconds at 25 frames a second.
struct Content {
    std::vector<std::uint8_t> h264;  // Annex B
    std::vector<std::uint8_t> ps;    // the same as an MPEG program stream
    std::vector<std::uint8_t> ts;    // the same as an MPEG transport stream
};
inline constexpr int kContentFrames = 100;

class SimDevice {
public:
    virtual ~SimDevice() = default;

    virtual const char* kind() const = 0;
    virtual const std::string& address() const = 0;
    // The class ID of the device's client and of its streams (".MediaRealStream" follows).
    virtual std::string classId() const = 0;
    virtual Quelto::Component::ServerInfo info() const = 0;
    // Whether the device has a live stream that the host can play and alarms it can raise.
    virtual bool streams() const { return true; }
    // The URL that the host plays the live stream by, for a device known by its URL; empty for the others.
    virtual std::string streamUrl() const { return {}; }
    virtual bool alarms() const { return false; }
    // Whether the host may steer it (a move and its stop), and the table that the host reads and writes back.
    virtual bool ptz() const { return false; }
    virtual const char* configTable() const { return "Encode"; }
    // Whether it is a set of devices that answer a discovery probe, rather than one that a host logs in to,
    // and those that answer now, by the name reportedDevice gives their reports, each with the count of the
    // times it came up: one that went down and came back meanwhile has another.
    virtual bool discovers() const { return false; }
    virtual std::map<std::string, std::uint64_t> answering() const { return {}; }
    // Raises one alarm that a subscribed host must see begin once, and ends it; false when it was not
    // delivered to the host (nobody subscribed, or the device is at fault).
    virtual bool raiseAlarm() { return false; }
    // How long an alarm lasts at the host, so that the next one begins anew.
    virtual std::chrono::milliseconds alarmLength() const { return std::chrono::seconds(3); }
    // Work that the device does once in a while (keepalives).
    virtual void tick() {}
    // Whether the fault takes the device's live stream down, so that the host must be told.
    virtual bool losesStream(Fault fault) const { return fault == Fault::reset || fault == Fault::reboot; }
    // How long the library may take to tell its host that such a stream is gone, by its empty frame; where it
    // tells nothing, how long the host waits in the silence before it starts the stream again.
    virtual std::chrono::seconds tellsWithin() const { return std::chrono::seconds(30); }
    virtual bool tellsOfLoss() const { return true; }
    virtual void fault(Fault fault) = 0;
    virtual void heal() = 0;
    // Forgets what the simulator recorded, so that only the library's memory can grow.
    virtual void forget() {}
};

// Each makes a device on `address`, the `index`th of its protocol; throws std::runtime_error when it cannot
// listen. The GB/T 28181 and KZPL devices register with the SIP servers that the library runs on 127.0.0.1.
std::unique_ptr<SimDevice> makeOnvifDevice(const std::string& address, int index, const Content& content);
std::unique_ptr<SimDevice> makeGbDevice(const std::string& address, int index, const Content& content);
std::unique_ptr<SimDevice> makePsiaDevice(const std::string& address, int index, const Content& content);
// A camera of the "General" HTTP/RTSP brand: an RTSP URL, and a web server that answers whatever it is asked.
std::unique_ptr<SimDevice> makeGeneralDevice(const std::string& address, int index, const Content& content);
// A device of HIKVISION's own protocol, and a KZPL platform device.
std::unique_ptr<SimDevice> makeHikvisionDevice(const std::string& address, int index, const Content& content);
std::unique_ptr<SimDevice> makeKzplDevice(const std::string& address, int index, const Content& content);
// The brands' own interfaces, one of each shape the brands have: an RTSP stream found through CGIs, alarms from
// a connection held open (AXIS), pushed to port 8686 (Panasonic) or to 8181 (Watchnet), or polled (Samsung,
// whose title travels over its on-screen-text protocol), and PTZ through a serial tunnel (JVC).
std::unique_ptr<SimDevice> makeAxisDevice(const std::string& address, int index, const Content& content);
std::unique_ptr<SimDevice> makePanasonicDevice(const std::string& address, int index, const Content& content);
std::unique_ptr<SimDevice> makeWatchnetDevice(const std::string& address, int index, const Content& content);
std::unique_ptr<SimDevice> makeSamsungDevice(const std::string& address, int index, const Content& content);
std::unique_ptr<SimDevice> makeJvcDevice(const std::string& address, int index, const Content& content);
// Devices that answer WS-Discovery probes and SSDP searches, each on a loopback address of its own (127.0.1.x);
// one set per process, since they share the protocols' ports.
std::unique_ptr<SimDevice> makeDiscoveryDevices(const std::string& address, int index, const Content& content);
// The same devices, deaf to every probe while they count as up, for a run that must find discovery broken.
std::unique_ptr<SimDevice> makeDeafDiscoveryDevices(const std::string& address, int index, const Content& content);
// "Onvif 127.0.1.3": the protocol of a discovery report and the address of the device that it tells of.
std::string reportedDevice(const Json::Value& report);

// The library's settings that the devices need (the private logins' keys), set in the environment before the
// library first reads it.
void setLibrarySettings();

// What the library's GB/T 28181 server is started with.
inline constexpr const char* kGbServerId = "34020000002000000001";
inline constexpr const char* kGbPassword = "soak-gb-secret";
inline constexpr std::uint16_t kGbServerPort = 5060;
// And its KZPL server.
inline constexpr const char* kKzplServerId = "31011500002000000001";
inline constexpr const char* kKzplPassword = "soak-kzpl-secret";
inline constexpr std::uint16_t kKzplServerPort = 5070;

}  // namespace bench::soakdevices
