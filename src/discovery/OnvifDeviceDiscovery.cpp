/*
 * Finds ONVIF devices in two ways: a listener hears the announcements sent to the multicast group,
 * and Probes sent from sockets of their own bring answers back to those sockets. start() opens the
 * listener, sets the repeating timer going and arms a first Probe; each tick arms another through
 * armProbe(), which leads to onProbe() on the probe timer's thread. Both ways end in
 * notifyDevice(). m_mutex guards the listener, the collections and the local address, and is not
 * held while reports are delivered.
 */
#include "discovery/OnvifDeviceDiscovery.h"

#include <algorithm>
#include <string_view>

#include "base/Log.h"
#include "base/Url.h"
#include "discovery/WsDiscovery.h"
#include "platform/runtime/NoThrow.h"
#include "platform/runtime/Random.h"

namespace RPC {

using Discovery::CDatagramReceiver;
using Discovery::Datagram;
using Quelto::Tramnet::CSockAddrIPv4;
using Quelto::Tramnet::CSockDgram;

namespace {

// The multicast address and UDP port that WS-Discovery assigns for IPv4; the listener joins and
// binds them, and Probes are sent there.
constexpr const char* kGroup = "239.255.255.250";
constexpr uint16_t kPort = 3702;
constexpr int kTimeToLive = 64;
constexpr int64_t kReprobeTimeoutSeconds = 30;

// A view into the datagram's own bytes: it is valid only as long as the datagram and has no
// terminating zero.
std::string_view text(const Datagram& datagram) {
    return {reinterpret_cast<const char*>(datagram.bytes.data()), datagram.bytes.size()};
}

}  // namespace

CRPCOnvifDeviceDiscovery::CRPCOnvifDeviceDiscovery()
    : CDiscoverySearcher("OnvifDeviceDiscovery", "RPCOnvifDeviceDiscoveryTimer"), m_reprobe("onvifDeviceDiscovery") {}

CRPCOnvifDeviceDiscovery::~CRPCOnvifDeviceDiscovery() {
    // The order matters: the repeating timer arms the probe timer, and a probe adds to
    // m_collections. Only when both have stopped can no new receiver appear behind the move below.
    m_reprobe.stopAndWait();
    stopProbeTimer();
    // Declared outside the locked block, so the receivers are destroyed with m_mutex free. Their
    // handlers use this object, and a report procedure may still call stop() or configure(), which
    // take the lock.
    std::unique_ptr<CDatagramReceiver> listener;
    std::vector<std::unique_ptr<CDatagramReceiver>> collections;
    {
        std::lock_guard lock(m_mutex);
        listener = std::move(m_listener);
        collections = std::move(m_collections);
    }
}

bool CRPCOnvifDeviceDiscovery::start(int timeoutSeconds) {
    return Quelto::Bascor::answerWithoutThrowing("CRPCOnvifDeviceDiscovery::start", false, [&] {
        // True only if this very call opened the listener; a start while one is running answers
        // false.
        bool opened = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_listener != nullptr) {
                XL_LOG(kLogError, "The Thread of onvif DeviceDiscovery is running\n");
            } else {
                XL_LOG(kLogInfo, "onvif discovery opens its listener on port %u\n", unsigned{kPort});
                CSockDgram socket;
                if (socket.Open(CSockAddrIPv4(nullptr, kPort), true) != 0) {
                    XL_LOG(kLogError, "  udp client bind error\n");
                    XL_LOG(kLogError, "creatUDPServer is failed\n");
                } else if (!socket.JoinGroup(CSockAddrIPv4(kGroup, 0))) {
                    XL_LOG(kLogError, "setsockopt is failued\n");
                    XL_LOG(kLogError, "joinToMulticastAddress is failed\n");
                } else {
                    std::vector<CSockDgram> sockets;
                    sockets.push_back(std::move(socket));
                    auto listener = std::make_unique<CDatagramReceiver>();
                    // The handler holds a bare pointer to this searcher, so the receiver must end
                    // before the searcher does. m_listener is set only after a successful start,
                    // which leaves a later start() free to try again after a failure.
                    if (listener->start(std::move(sockets), [this](const Datagram& d) { return onAnnouncement(d); })) {
                        m_listener = std::move(listener);
                        opened = true;
                        XL_LOG(kLogInfo, "Onvif discovery start success  ^_^\n");
                    } else {
                        XL_LOG(kLogError, "onvif DeviceDiscovery create thread is failed \n");
                    }
                }
            }
        }
        // Repeated Probes go with the listener, and stop() ends both.
        if (opened)
            m_reprobe.start(Quelto::Bascor::CTimer::Procedure(&CRPCOnvifDeviceDiscovery::onReprobe, this), kReprobeMs,
                            kReprobeMs);
        // Runs even when no listener was opened: answers come to the Probe's own socket and do not
        // need it.
        armProbe(timeoutSeconds);
        return opened;
    });
}

bool CRPCOnvifDeviceDiscovery::stop() {
    std::unique_ptr<CDatagramReceiver> listener;
    {
        std::lock_guard lock(m_mutex);
        // Taking the listener out under the lock lets only one of two concurrent stops get it; the
        // other finds null and answers false. The waiting below then happens without the lock.
        listener = std::move(m_listener);
    }
    if (listener == nullptr) {
        XL_LOG(kLogError, "onvif DeviceDiscovery hace no running\n");
        return false;
    }
    // Only the repetition and the listener end here. A Probe already armed still goes out, and
    // running collections last until their lifetime is over.
    m_reprobe.stopAndWait();
    listener->stop();
    return true;
}

bool CRPCOnvifDeviceDiscovery::probe(const Json::Value& request, int timeoutSeconds) {
    if (!request.isObject())
        return false;
    takeFilter(request);
    // Unlike the base class, this accepts negative seconds, which armProbe() raises to 0.
    armProbe(timeoutSeconds);
    return true;
}

bool CRPCOnvifDeviceDiscovery::configure(int32_t, int32_t, int32_t, const Json::Value& options) {
    // Takes effect with the next Probe, as onProbe() reads the address anew each time. Options
    // without a text "IPAddress" change nothing and are still answered with true.
    if (options.isObject() && options["IPAddress"].isString()) {
        std::lock_guard lock(m_mutex);
        m_localAddress = options["IPAddress"].asString();
    }
    return true;
}

void CRPCOnvifDeviceDiscovery::onReprobe(unsigned long) {
    // A Probe still under way counts as armed, so the warning appears only when the timer did not
    // start.
    if (!armProbe(kReprobeTimeoutSeconds))
        XL_LOG(kLogWarning, "%s:%d CRPCOnvifDeviceDiscovery::threadProc() run is failed\n", __FILE__, __LINE__);
}

void CRPCOnvifDeviceDiscovery::onProbe() {
    const std::string message = WsDiscovery::probeMessage(Quelto::Utils::newUuid());
    if (message.empty()) {
        XL_LOG(kLogError, "NULL == pSoapPdu\n");
        return;
    }
    if (message.size() > Discovery::kLargestMessage) {
        XL_LOG(kLogError, "msg_len is too long! limit[8x1024]\n");
        return;
    }
    // Copied so that the lock is not held during the socket calls.
    std::string local;
    {
        std::lock_guard lock(m_mutex);
        local = m_localAddress;
    }
    CSockDgram socket;
    // A local address that is not this machine's: the Probe leaves by the system's choice.
    if (local.empty() || socket.Open(CSockAddrIPv4(local.c_str(), 0)) != 0)
        if (socket.Open(CSockAddrIPv4()) != 0) {
            XL_LOG(kLogError, "creat socket is failed\n");
            XL_LOG(kLogError, "sendMulticastMsg is failed\n");
            return;
        }
    if (!socket.SetMulticastSend(kTimeToLive)) {
        XL_LOG(kLogError, "setsockopt is failed\n");
        XL_LOG(kLogError, "sendMulticastMsg is failed\n");
        return;
    }
    const int sent = socket.SendTo(message.data(), message.size(), CSockAddrIPv4(kGroup, kPort));
    // Anything but the full size counts as failure, and then neither the probe time nor a
    // collection is set.
    if (sent != static_cast<int>(message.size())) {
        XL_LOG(kLogError, "sendto is failed![%d]\n", sent);
        XL_LOG(kLogError, "sendMulticastMsg is failed\n");
        return;
    }
    // Set before the collection starts, so that even the first answer is measured against this
    // Probe and not the one before.
    markProbeSent();

    auto collection = std::make_unique<CDatagramReceiver>();
    std::vector<CSockDgram> sockets;
    // Devices answer to the address and port that the Probe came from, so the collection has to
    // read this same socket.
    sockets.push_back(std::move(socket));
    if (!collection->start(std::move(sockets), [this](const Datagram& d) { return onAnswer(d); },
                           {.lifetime = kCollection})) {
        XL_LOG(kLogError, "sendMulticastMsg is failed\n");
        return;
    }
    // Declared before the lock and therefore destroyed after it is released: the ended receivers
    // are taken down with m_mutex free.
    std::vector<std::unique_ptr<CDatagramReceiver>> ended;
    std::lock_guard lock(m_mutex);
    // Moves the running collections to the front. With A ended, B running and C ended the order
    // becomes B, A, C and done points at A; A and C move out, and the list ends as B and the new
    // one. Without this, each Probe would leave a receiver behind.
    const auto done =
        std::stable_partition(m_collections.begin(), m_collections.end(), [](const auto& c) { return c->running(); });
    std::move(done, m_collections.end(), std::back_inserter(ended));
    m_collections.erase(done, m_collections.end());
    m_collections.push_back(std::move(collection));
}

bool CRPCOnvifDeviceDiscovery::onAnnouncement(const Datagram& datagram) {
    const WsDiscovery::Reading reading = WsDiscovery::readAnnouncement(text(datagram));
    switch (reading.outcome) {
        case WsDiscovery::Outcome::report:
            notifyDevice(reading.report);
            return true;
        case WsDiscovery::Outcome::unparsable:
            // The sender is the key for the limit, since any host on the network can send here and
            // could otherwise fill the log.
            XL_LOG_LIMITED(Discovery::strangerDatagramLines(), datagram.sender.GetIpStr(),
                           XL_LOG(kLogError, "parseBody is failed::\n%s\n", RPC::bodyForLog(text(datagram)).c_str()));
            break;
        case WsDiscovery::Outcome::noScopes:
            XL_LOG_LIMITED(Discovery::strangerDatagramLines(), datagram.sender.GetIpStr(), {
                XL_LOG(kLogError, "  strSoap  is NULL");
                XL_LOG(kLogError, "handleHelloMsg is failed\n");
            });
            break;
        case WsDiscovery::Outcome::ignored:
            break;
    }
    return false;
}

bool CRPCOnvifDeviceDiscovery::onAnswer(const Datagram& datagram) {
    const std::string sender = datagram.sender.GetIpStr();
    // The sender's address goes in with the text, which onAnnouncement() does not do.
    const WsDiscovery::Reading reading = WsDiscovery::readAnswer(text(datagram), sender);
    if (reading.outcome == WsDiscovery::Outcome::unparsable)
        XL_LOG_LIMITED(Discovery::strangerDatagramLines(), sender,
                       XL_LOG(kLogError, "parseBody is failed:strIPAddress:%s\n", sender.c_str()));
    // Answers without scopes or of no interest are dropped without a log line; unparsable ones
    // were logged above.
    if (reading.outcome != WsDiscovery::Outcome::report)
        return false;
    notifyDevice(reading.report);
    return true;
}

}  // namespace RPC
