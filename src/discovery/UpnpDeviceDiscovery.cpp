/*
 * Searches for UPnP devices with two kinds of receiver: one lasting listener on the SSDP port, and
 * a short collection for each M-SEARCH, reading the very socket that sent it. Their datagrams go
 * to onAnnouncement or onAnswer, which meet in fetchFor; the fetcher then takes the LOCATION, and
 * its reports leave through notifyDevice. The mutex guards only the pointers to the receivers. A
 * receiver's stop waits for its procedure, so receivers are taken out under the lock and stopped
 * or destroyed after it is released.
 */
#include "discovery/UpnpDeviceDiscovery.h"

#include <algorithm>
#include <string_view>

#include "base/Log.h"
#include "base/Url.h"
#include "discovery/Ssdp.h"
#include "platform/runtime/NoThrow.h"

namespace RPC {

using Discovery::CDatagramReceiver;
using Discovery::Datagram;
using Quelto::Tramnet::CSockAddrIPv4;
using Quelto::Tramnet::CSockDgram;

namespace {

constexpr const char* kGroup = "239.255.255.250";
constexpr uint16_t kPort = 1900;
// Multicast normally leaves with a time to live of 1, which ends at the first router; this lets
// the search go further where routers forward it.
constexpr int kTimeToLive = 64;

// A view into the datagram's own bytes, valid only as long as the datagram; readMessage copies the
// LOCATION out of it.
std::string_view text(const Datagram& datagram) {
    return {reinterpret_cast<const char*>(datagram.bytes.data()), datagram.bytes.size()};
}

}  // namespace

// The fetcher is declared before the receivers and so is destroyed after them; their procedures
// call it, so that order has to stay.
CRPCUpnpDeviceDiscovery::CRPCUpnpDeviceDiscovery()
    : CDiscoverySearcher("UpnpDeviceDiscovery", "RPCUpnpDeviceDiscoveryTimer"),
      m_fetcher("upnpDeviceDiscovery", [this](const Json::Value& report) { notifyDevice(report); }) {}

CRPCUpnpDeviceDiscovery::~CRPCUpnpDeviceDiscovery() {
    // The timer goes first: a probe still to come could otherwise add a collection after the list
    // has been emptied below.
    stopProbeTimer();
    if (!stop())
        XL_LOG(kLogError, "UpnpDiscoveryStop is failued\n");
    std::vector<std::unique_ptr<CDatagramReceiver>> collections;
    {
        std::lock_guard lock(m_mutex);
        collections = std::move(m_collections);
    }
    collections.clear();  // each stops, outside the lock that its procedure may want
}

bool CRPCUpnpDeviceDiscovery::start(int timeoutSeconds) {
    return Quelto::Bascor::answerWithoutThrowing("CRPCUpnpDeviceDiscovery::start", false, [&] {
        {
            std::lock_guard lock(m_mutex);
            // A listener that runs already is no failure: the call goes on to probe and returns
            // true. One that has ended by itself is replaced by a new one.
            if (m_listener != nullptr && m_listener->running()) {
                XL_LOG(kLogError, "The Thread of upnp DeviceDiscovery is running\n");
            } else {
                CSockDgram socket;
                if (socket.Open(CSockAddrIPv4(nullptr, kPort), true) != 0) {
                    XL_LOG(kLogError, "udp client bind error\n");
                    XL_LOG(kLogError, "StartMulticastSrv is failed\n");
                    return false;
                }
                // Without joining the group the socket would get only datagrams sent to this host
                // itself, not the multicast announcements.
                if (!socket.JoinGroup(CSockAddrIPv4(kGroup, 0))) {
                    XL_LOG(kLogError, "setsockopt  failued\n");
                    XL_LOG(kLogError, "StartMulticastSrv is failed\n");
                    return false;
                }
                std::vector<CSockDgram> sockets;
                sockets.push_back(std::move(socket));
                auto listener = std::make_unique<CDatagramReceiver>();
                if (!listener->start(std::move(sockets), [this](const Datagram& d) { return onAnnouncement(d); })) {
                    XL_LOG(kLogError, "upnp DeviceDiscovery creat thread is failed \n");
                    return false;
                }
                // Stored only once it has started, so a failed start leaves m_listener as it was.
                m_listener = std::move(listener);
                XL_LOG(kLogInfo, " upnp DeviceDiscovery start ok \n");
            }
        }
        XL_LOG(kLogError, "UpnpDiscoveryStart::Start is sucess\n");
        // Reached only with a listener in place, since each failure above returns first. The lock
        // is released by now; onProbe takes it for itself.
        armProbe(timeoutSeconds);
        return true;
    });
}

bool CRPCUpnpDeviceDiscovery::stop() {
    std::unique_ptr<CDatagramReceiver> listener;
    {
        std::lock_guard lock(m_mutex);
        // Taking the pointer under the lock gives the listener to one caller only, and a start
        // meanwhile finds the place free.
        listener = std::move(m_listener);
    }
    // Nothing to stop still counts as success. A listener that had already ended is destroyed on
    // return.
    if (listener == nullptr || !listener->running()) {
        XL_LOG(kLogError, "upnp DeviceDiscovery hace no running\n");
        return true;
    }
    listener->stop();  // not under the lock: stopping waits for the listener's procedure
    return true;
}

void CRPCUpnpDeviceDiscovery::onProbe() {
    const std::string search = Ssdp::mSearchDatagram();
    // Opened without a port of its own choosing, so the system picks one. Devices answer an
    // M-SEARCH to its source port, which is why this socket is kept for the collection.
    CSockDgram socket;
    if (socket.Open(CSockAddrIPv4()) != 0) {
        XL_LOG(kLogError, "creat socket is failed\n");
        XL_LOG(kLogError, "sendMulticastMsg is failed\n");
        return;
    }
    if (!socket.SetMulticastSend(kTimeToLive)) {
        XL_LOG(kLogError, "sendMulticastMsg\n%s\n", search.c_str());
        XL_LOG(kLogError, "sendMulticastMsg is failed\n");
        return;
    }
    // A datagram sent in part is a failure too: all 512 bytes, padding included, must be taken.
    if (socket.SendTo(search.data(), search.size(), CSockAddrIPv4(kGroup, kPort)) != static_cast<int>(search.size())) {
        XL_LOG(kLogError, "sendto is failed\n");
        XL_LOG(kLogError, "sendMulticastMsg is failed\n");
        return;
    }
    markProbeSent();

    // The socket was open before the search left, so answers that arrive before the receiver runs
    // wait in its buffer.
    auto collection = std::make_unique<CDatagramReceiver>();
    std::vector<CSockDgram> sockets;
    sockets.push_back(std::move(socket));
    if (!collection->start(std::move(sockets), [this](const Datagram& d) { return onAnswer(d); },
                           {.lifetime = kCollection})) {
        XL_LOG(kLogError, "sendMulticastMsg is failed\n");
        return;
    }
    // Declared outside the locked block so that the ended receivers are destroyed after the lock
    // is released.
    std::vector<std::unique_ptr<CDatagramReceiver>> ended;
    {
        std::lock_guard lock(m_mutex);
        // Collections that have ended leave the list; a later probe's collection runs beside those still on.
        const auto done = std::stable_partition(m_collections.begin(), m_collections.end(),
                                                [](const auto& c) { return c->running(); });
        std::move(done, m_collections.end(), std::back_inserter(ended));
        // Drops the emptied places. From A running, B ended and C running, the list keeps A and C
        // in order, B moves to `ended`, and the new collection goes to the back.
        m_collections.erase(done, m_collections.end());
        m_collections.push_back(std::move(collection));
    }
}

// Takes requests and replies alike and does not look at okReply. Other hosts' M-SEARCH datagrams
// reach this port too; they carry no LOCATION and end at the check below.
bool CRPCUpnpDeviceDiscovery::onAnnouncement(const Datagram& datagram) {
    const std::optional<Ssdp::Message> message = Ssdp::readMessage(text(datagram));
    if (!message || message->location.empty()) {
        XL_LOG_LIMITED(Discovery::strangerDatagramLines(), datagram.sender.GetIpStr(),
                       XL_LOG(kLogError, "can't find  LOCATION value\n"));
        return false;
    }
    fetchFor(message->location, datagram.sender);
    return true;
}

bool CRPCUpnpDeviceDiscovery::onAnswer(const Datagram& datagram) {
    const std::optional<Ssdp::Message> message = Ssdp::readMessage(text(datagram));
    // Stricter than the listener: a NOTIFY that strays to this socket is dropped without a log
    // line, even with a LOCATION.
    if (!message || !message->okReply)
        return false;
    if (message->location.empty()) {
        XL_LOG_LIMITED(Discovery::strangerDatagramLines(), datagram.sender.GetIpStr(),
                       XL_LOG(kLogError, "can't find  LOCATION value\n"));
        return false;
    }
    fetchFor(message->location, datagram.sender);
    return true;
}

// Both datagram procedures come through here, so the check against the sender precedes each fetch
// that a datagram causes. The LOCATION and the sender must come from the same datagram, or the
// check judges the wrong pair.
void CRPCUpnpDeviceDiscovery::fetchFor(const std::string& location, const CSockAddrIPv4& sender) {
    const std::string from = sender.GetIpStr();
    if (!Ssdp::mayFetch(location, sender.GetIp())) {
        XL_LOG_LIMITED(Discovery::strangerDatagramLines(), from,
                       XL_LOG(kLogWarning, "%s names a local address but came from %s: not fetched\n",
                              urlForLog(location).c_str(), from.c_str()));
        return;
    }
    // Also reached with a LOCATION that descriptionUrl cannot use, as mayFetch answers true for
    // those.
    m_fetcher.fetch(location, from);
}

}  // namespace RPC
