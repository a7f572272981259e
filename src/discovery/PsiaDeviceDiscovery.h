// The PSIA searcher: on each probe one mDNS query for "_psia._tcp.local", and a report for each response that
// names a PSIA device, until two seconds pass without one. It has no listener: start and stop do nothing.
#pragma once

#include <atomic>
#include <chrono>

#include "discovery/DatagramReceiver.h"
#include "discovery/DiscoverySearcher.h"

namespace RPC {

class CRPCPsiaDeviceDiscovery final : public CDiscoverySearcher {
public:
    static constexpr std::chrono::milliseconds kGap{2000};
    // However many devices keep answering, a run ends after this.
    static constexpr std::chrono::milliseconds kLongestRun{60000};

    CRPCPsiaDeviceDiscovery();
    ~CRPCPsiaDeviceDiscovery() override;

private:
    void onProbe() override;
    bool onResponse(const Discovery::Datagram& datagram);

    Discovery::CDatagramReceiver m_run;
    std::atomic<bool> m_ending{false};
};

// A searcher that probes nothing and so reports nothing; it keeps a protocol name that hosts select.
class CRPCSamsungDeviceDiscovery final : public CDiscoverySearcher {
public:
    CRPCSamsungDeviceDiscovery();
    ~CRPCSamsungDeviceDiscovery() override;

private:
    void onProbe() override {}
};

}  // namespace RPC
