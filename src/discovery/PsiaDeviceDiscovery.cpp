#include "discovery/PsiaDeviceDiscovery.h"

#include <vector>

#include "base/Log.h"
#include "discovery/Mdns.h"

namespace RPC {

using Discovery::CDatagramReceiver;
using Discovery::Datagram;
using Quelto::Tramnet::CSockAddrIPv4;
using Quelto::Tramnet::CSockDgram;

namespace {
constexpr int kTimeToLive = 64;
}  // namespace

CRPCPsiaDeviceDiscovery::CRPCPsiaDeviceDiscovery()
    : CDiscoverySearcher("PsiaDeviceDiscovery", "RPCPsiaDeviceDiscoveryTimer") {}

CRPCPsiaDeviceDiscovery::~CRPCPsiaDeviceDiscovery() {
    m_ending = true;
    m_run.stop();  // a run under way on the timer's thread then ends at once
    stopProbeTimer();
}

// The whole run is this timer call: runs never overlap, and a probe meanwhile is refused by the timer.
void CRPCPsiaDeviceDiscovery::onProbe() {
    const std::vector<uint8_t> query = Mdns::psiaQuery();
    // Both sockets are open before the query leaves: responders answer a unicast question to its source port,
    // others to the group's port (RFC 6762, 5.4 and 6).
    CSockDgram mdnsPort;
    if (mdnsPort.Open(CSockAddrIPv4(nullptr, Mdns::kPort), true) != 0)
        XL_LOG(kLogError, " bind is failed\n");
    CSockDgram querySocket;
    if (querySocket.Open(CSockAddrIPv4()) != 0) {
        XL_LOG(kLogError, "socket creat  is  failed\n");
        XL_LOG(kLogError, "send request'msg is failed\n");
        return;
    }
    if (!querySocket.SetMulticastSend(kTimeToLive)) {
        XL_LOG(kLogError, "setsockopt is failed\n");
        XL_LOG(kLogError, "send request'msg is failed\n");
        return;
    }
    if (querySocket.SendTo(query.data(), query.size(), CSockAddrIPv4(Mdns::kGroup, Mdns::kPort)) !=
        static_cast<int>(query.size())) {
        XL_LOG(kLogError, "send multicast data is failed\n");
        XL_LOG(kLogError, "send request'msg is failed\n");
        return;
    }
    markProbeSent();

    std::vector<CSockDgram> sockets;
    sockets.push_back(std::move(querySocket));
    if (mdnsPort.IsOpen())
        sockets.push_back(std::move(mdnsPort));
    if (!m_run.start(std::move(sockets), [this](const Datagram& d) { return onResponse(d); },
                     {.lifetime = kLongestRun, .gap = kGap})) {
        XL_LOG(kLogError, "iSocket is error\n");
        return;
    }
    if (!m_ending)
        m_run.waitEnded(kLongestRun + kGap);
    m_run.stop();
}

bool CRPCPsiaDeviceDiscovery::onResponse(const Datagram& datagram) {
    const std::vector<Mdns::Device> devices = Mdns::readResponse(datagram.bytes);
    for (const Mdns::Device& device : devices)
        notifyDevice(Mdns::report(device));
    return !devices.empty();
}

CRPCSamsungDeviceDiscovery::CRPCSamsungDeviceDiscovery()
    : CDiscoverySearcher("SamsungDeviceDiscovery", "RPCSamsungDeviceDiscoveryTimer") {}

CRPCSamsungDeviceDiscovery::~CRPCSamsungDeviceDiscovery() { stopProbeTimer(); }

}  // namespace RPC
