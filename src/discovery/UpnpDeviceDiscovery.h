// The SSDP searcher: M-SEARCH for root devices on start and on each probe, the answers collected for as long as
// devices may wait before answering, the announcements heard on the SSDP port, and a report for each device
// description that an answer or announcement points to.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "discovery/DatagramReceiver.h"
#include "discovery/DescriptionFetcher.h"
#include "discovery/DiscoverySearcher.h"

namespace RPC {

class CRPCUpnpDeviceDiscovery final : public CDiscoverySearcher {
public:
    // How long the answers to one M-SEARCH are collected: its MX and a second for the way.
    static constexpr std::chrono::milliseconds kCollection{6000};

    CRPCUpnpDeviceDiscovery();
    ~CRPCUpnpDeviceDiscovery() override;

    // Opens the listener on the SSDP port, unless it is open, and probes.
    bool start(int timeoutSeconds) override;
    // Closes the listener; a probe under way collects to its end.
    bool stop() override;

    // The description fetch of a LOCATION, on the calling thread: true when it was fetched and read.
    bool GetDeviceInformation(const std::string& location) { return m_fetcher.getDeviceInformation(location); }

private:
    void onProbe() override;
    // What the listener makes of a datagram: any LOCATION it carries is fetched.
    bool onAnnouncement(const Discovery::Datagram& datagram);
    // What a probe's socket makes of a datagram: the LOCATION of a search answer is fetched.
    bool onAnswer(const Discovery::Datagram& datagram);
    void fetchFor(const std::string& location, const Quelto::Tramnet::CSockAddrIPv4& sender);

    Discovery::CDescriptionFetcher m_fetcher;
    std::mutex m_mutex;                                        // guards the receivers
    std::unique_ptr<Discovery::CDatagramReceiver> m_listener;  // while the listener is open
    std::vector<std::unique_ptr<Discovery::CDatagramReceiver>> m_collections;
};

}  // namespace RPC
