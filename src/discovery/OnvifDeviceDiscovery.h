// The WS-Discovery searcher for ONVIF network video transmitters: a Probe on start, on each host probe and about
// every six seconds while started, the ProbeMatches collected on each Probe's own socket, and the Hello
// announcements heard on the WS-Discovery port.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "discovery/DatagramReceiver.h"
#include "discovery/DiscoverySearcher.h"

namespace RPC {

class CRPCOnvifDeviceDiscovery final : public CDiscoverySearcher {
public:
    // How long the answers to one Probe are collected: devices wait up to half a second before they answer
    // (WS-Discovery, APP_MAX_DELAY), and busy ones take longer.
    static constexpr std::chrono::milliseconds kCollection{2000};
    // The pace of the Probes while started.
    static constexpr uint32_t kReprobeMs = 6000;

    CRPCOnvifDeviceDiscovery();
    ~CRPCOnvifDeviceDiscovery() override;

    // True only when this call opened the listener; probes in any case.
    bool start(int timeoutSeconds) override;
    // True only when this call closed an open listener. Probes that the host asks for still run.
    bool stop() override;
    // Refuses only a request that is not an object.
    bool probe(const Json::Value& request, int timeoutSeconds) override;
    // "IPAddress" in `options` names the local address that Probes leave from; true.
    bool configure(int32_t, int32_t, int32_t, const Json::Value& options) override;

private:
    void onProbe() override;
    void onReprobe(unsigned long);
    bool onAnnouncement(const Discovery::Datagram& datagram);
    bool onAnswer(const Discovery::Datagram& datagram);

    Quelto::Bascor::CTimer m_reprobe;
    std::mutex m_mutex;                                        // guards the receivers and the local address
    std::unique_ptr<Discovery::CDatagramReceiver> m_listener;  // while started
    std::vector<std::unique_ptr<Discovery::CDatagramReceiver>> m_collections;
    std::string m_localAddress;
};

}  // namespace RPC
