// Discovery of devices on the local network by SSDP/UPnP, WS-Discovery and mDNS probes.
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

#include "xenolink/Component.h"
#include "xenolink/Function.h"

namespace Quelto::NetApp {

// Every operation that an object does not offer sets the thread's last error to kErrorNotSupported and answers
// false.
class XL_PLATFORM_API IDeviceDiscovery : public Component::IUnknown {
public:
    // Receives one report per device found: a JSON object whose "Protocol" names the probe that found it
    // ("UPNP", "PSIA", "Onvif") and whose "Uuid" identifies the device where the protocol gives it; the other
    // members ("IPv4Address", "Port", "Mac", "HostName", "Manufacture", ...) depend on the protocol. It runs on
    // a library thread and must return promptly: the search waits for it.
    using ReportProc = Bascor::TFunction1<void, const Json::Value&>;

    // Hands out the discovery client. Its factory registers under iid() for the class ID
    // "RPCDeviceDiscoveryClient".
    class XL_PLATFORM_API IFactory : public Component::IFactoryUnknown {
    public:
        // Registers this factory under "DeviceDiscovery" for `classID`; the destructor unregisters it. A null or empty
        // class ID registers nothing.
        explicit IFactory(const char* classID);
        ~IFactory() override;

        // The name it registers under.
        static const char* iid() { return IDeviceDiscovery::iid(); }
        // The class ID it answers for, as given to the constructor.
        const char* getClassID() final;

        // The process-wide discovery client, searching with the protocol named ("onvif", "upnp", "psia",
        // "samsung", or "" for all of them).
        virtual IDeviceDiscovery* instance(const char* protocol) = 0;

    private:
        std::string m_classID;
    };

    // "DeviceDiscovery", the name that the discovery factory registers under.
    static const char* iid() { return "DeviceDiscovery"; }

    ~IDeviceDiscovery() override;

    // Starts the searches that listen all the time (SSDP, WS-Discovery) and their first probe.
    virtual bool start(int timeoutSeconds);
    // Stops them.
    virtual bool stop();
    // Attaches a report procedure. With a window above 0 (milliseconds) the procedure gets only the reports
    // that arrive within that time after the latest probe. False for a negative window or a procedure that is
    // attached already.
    virtual bool attach(ReportProc proc, int windowMs);
    // Detaches it.
    virtual bool detach(ReportProc proc);
    // Sends a probe, whose answers are awaited for `timeoutSeconds`. `request` may hold "device", an array of
    // device identifiers: until the next probe, procedures with a window then get only the reports whose
    // "Uuid" is one of them. False when `request` is not an object or the time-out is negative.
    virtual bool probe(const Json::Value& request, int timeoutSeconds);
    // Reserved; the library's searchers answer false.
    virtual bool reserved(int32_t, int32_t, int32_t);
    // Configures the WS-Discovery search: "IPAddress" in `options` names the local address that its probes
    // leave from. The three numbers are not read.
    virtual bool configure(int32_t, int32_t, int32_t, const Json::Value& options);
};

}  // namespace Quelto::NetApp
