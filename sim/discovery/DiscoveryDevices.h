// Simulated devices for the three discovery protocols, written from SSDP and UPnP Device Architecture 1.1,
// WS-Discovery (April 2005) with the ONVIF scopes, and multicast DNS (RFC 6762, 6763). Each set answers every
// search it hears once per device, at a random moment within the time the protocol gives devices, and can mix
// rubbish among the answers: empty, binary, oversized and malformed datagrams, answers without what a
// searcher needs, and addresses that refuse or never answer.
#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HttpServer.h"
#include "Responder.h"

namespace xlsim::discovery {

struct Options {
    int devices = 200;
    std::chrono::milliseconds answerWithin{1000};
    bool rubbish = false;
    // SSDP: answers sent ahead of the devices' to each M-SEARCH whose LOCATION accepts the connection and never
    // answers: a handful of such LOCATIONs, on a few hosts, each repeated until there are this many.
    int hangingAnswers = 0;
    // mDNS: each answer also carries another service's instance and its host, after the PSIA records, as
    // responders that announce everything a machine offers in one message do.
    bool otherServices = false;
};

// UPnP root devices: answers to M-SEARCH, NOTIFY announcements, and their descriptions over HTTP.
class SsdpDevices final : public Responder {
public:
    explicit SsdpDevices(Options options);
    ~SsdpDevices() override;

    bool start();
    // The UDN of device `index` without its "uuid:".
    static std::string uuid(int index);
    static std::string maker(int index);
    // Device `index` announces itself (ssdp:alive) to the group.
    void announce(int index);
    int descriptionsServed() const { return m_served.load(); }
    // The requests that reached the hanging LOCATIONs, by the host and port they named.
    std::map<std::string, int> hangingRequests() const;

private:
    void onRequest(const std::string& datagram, const sockaddr_in& from) override;
    std::string location(int index) const;
    xlsim::HttpReply describe(const xlsim::HttpRequest& request);

    Options m_options;
    xlsim::HttpServer m_http;
    xlsim::HttpServer m_hanging;
    std::atomic<int> m_served{0};
    mutable std::mutex m_hangingMutex;
    std::map<std::string, int> m_hangingRequests;  // guarded by m_hangingMutex
};

// ONVIF network video transmitters: ProbeMatches to Probes, Hello announcements.
class WsdDevices final : public Responder {
public:
    explicit WsdDevices(Options options);
    ~WsdDevices() override { Responder::stop(); }
    bool start();
    // The EndpointReference address of device `index`: "urn:uuid:...".
    static std::string endpoint(int index);
    static std::string model(int index) { return "HX" + std::to_string(100 + index); }
    void hello(int index);

private:
    void onRequest(const std::string& datagram, const sockaddr_in& from) override;
    std::string probeMatches(int index, const std::string& relatesTo) const;

    Options m_options;
};

// PSIA devices that answer the mDNS PTR query for "_psia._tcp.local".
class MdnsDevices final : public Responder {
public:
    explicit MdnsDevices(Options options);
    ~MdnsDevices() override { Responder::stop(); }
    bool start();
    static uint16_t port(int index) { return static_cast<uint16_t>(8000 + index); }
    // The other service's port and host address, with otherServices.
    static constexpr uint16_t kOtherPort = 631;
    static constexpr const char* kOtherAddress = "127.0.0.99";

private:
    void onRequest(const std::string& datagram, const sockaddr_in& from) override;
    std::string response(int index, bool repeatQuestion) const;

    Options m_options;
};

}  // namespace xlsim::discovery
