// The simulated devices of the soak: each one a real device of its protocol on an address of its own, as the
// host reaches it (its class ID and record), with the alarms it can raise and the faults it can be made to have.
#pragma once

#include <cstdint>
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

// The content that every streaming device sends, made once.
struct Content {
    std::vector<std::uint8_t> h264;  // Annex B, 25 frames a second
    std::vector<std::uint8_t> ps;    // the same as an MPEG program stream
    std::vector<std::uint8_t> ts;    // the same as an MPEG transport stream
};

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
    virtual bool alarms() const { return false; }
    // Raises one alarm that a subscribed host must see begin once, and ends it; false when it was not
    // delivered to the host (nobody subscribed, or the device is at fault).
    virtual bool raiseAlarm() { return false; }
    // Whether the fault takes the device's live stream down, so that the host must be told.
    virtual bool losesStream(Fault fault) const { return fault == Fault::reset || fault == Fault::reboot; }
    virtual void fault(Fault fault) = 0;
    virtual void heal() = 0;
    // Forgets what the simulator recorded, so that only the library's memory can grow.
    virtual void forget() {}
};

// Makes the device of `kind` on `address`; throws std::runtime_error when it cannot listen.
std::unique_ptr<SimDevice> makeOnvifDevice(const std::string& address, const Content& content);

}  // namespace bench::soakdevices
