// The discovery component that a host gets from the "DeviceDiscovery" factory: one process-wide object that
// forwards each call to the searchers that the host's protocol selection allows.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xenolink/IDeviceDiscovery.h"

namespace RPC {

class CDiscoverySearcher;

class CDeviceDiscoveryClient final : public Quelto::NetApp::IDeviceDiscovery {
public:
    // "onvif", "upnp", "psia", "samsung", or "" for all; a null name makes a client without searchers.
    explicit CDeviceDiscoveryClient(const char* protocol);
    ~CDeviceDiscoveryClient() override;

    // The client lives until the library is unloaded, whatever the host releases.
    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // Each answers true, whatever the searchers said; configure answers the WS-Discovery searcher's result.
    bool start(int timeoutSeconds) override;
    bool stop() override;
    bool attach(ReportProc proc, int windowMs) override;
    bool detach(ReportProc proc) override;
    bool probe(const Json::Value& request, int timeoutSeconds) override;
    bool reserved(int32_t, int32_t, int32_t) override;
    bool configure(int32_t, int32_t, int32_t, const Json::Value& options) override;

    // Selects the protocol and makes the searchers that do not exist yet; false for a null name.
    bool setProtocol(const char* protocol);

    // Hands out the client.
    class CFactory final : public IDeviceDiscovery::IFactory {
    public:
        CFactory();
        ~CFactory() override;
        IDeviceDiscovery* instance(const char* protocol) override;

    private:
        std::mutex m_mutex;
        std::unique_ptr<CDeviceDiscoveryClient> m_client;  // guarded by m_mutex
    };

private:
    enum Searcher : size_t { kOnvif, kUpnp, kPsia, kSamsung, kSearcherCount };

    // The searchers that the selection allows, in the order WS-Discovery, UPnP, PSIA, Samsung, with their
    // index. Searchers are never destroyed before the client, so the pointers outlive the lock.
    std::vector<std::pair<Searcher, CDiscoverySearcher*>> available() const;

    mutable std::mutex m_mutex;
    std::string m_selection;
    std::unique_ptr<CDiscoverySearcher> m_searchers[kSearcherCount];
};

namespace Discovery {
// What the library's entry point for discovery does: registers the factory, once.
void initComponentLibrary();
}  // namespace Discovery

}  // namespace RPC
