/*
 * Forwards the host's calls to up to four protocol searchers and hands out the one client that
 * owns them. Each forwarded call asks available() for the searchers that the current selection
 * allows and then runs them in turn, with m_mutex already released. The factory makes the client
 * at the first request; later requests set the protocol on that same object, so everyone who holds
 * it shares one selection.
 */
#include "discovery/DeviceDiscoveryClient.h"

#include "base/Log.h"
#include "discovery/OnvifDeviceDiscovery.h"
#include "discovery/PsiaDeviceDiscovery.h"
#include "discovery/UpnpDeviceDiscovery.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"

namespace RPC {

namespace {

constexpr const char* kClassId = "RPCDeviceDiscoveryClient";
// Indexed by Searcher, like kTakesWindow below: a new searcher needs its entry at the same place
// in the enum and in both tables.
constexpr const char* kProtocolNames[] = {"onvif", "upnp", "psia", "samsung"};
// Every searcher but WS-Discovery's and UPnP's reports to all its procedures, whatever window they asked for.
constexpr bool kTakesWindow[] = {true, true, false, false};

}  // namespace

CDeviceDiscoveryClient::CDeviceDiscoveryClient(const char* protocol)
    : m_selection(protocol != nullptr ? protocol : "") {
    // For a null name this returns at once, so m_searchers stays empty and available() finds
    // nothing, although the empty selection would allow all.
    setProtocol(protocol);
}

CDeviceDiscoveryClient::~CDeviceDiscoveryClient() = default;

Quelto::Bascor::CVersion CDeviceDiscoveryClient::getVersion() {
    return Quelto::Component::makeVersion(kClassId, Quelto::Component::Versions::kUndated);
}

bool CDeviceDiscoveryClient::setProtocol(const char* protocol) {
    // A null name leaves the previous selection in force.
    if (protocol == nullptr)
        return false;
    std::lock_guard lock(m_mutex);
    m_selection = protocol;
    // All four searchers are made whatever the selection is, since it only filters in available().
    // Changing it later therefore keeps the existing objects, with their attached procedures and
    // running threads.
    if (!m_searchers[kOnvif])
        m_searchers[kOnvif] = std::make_unique<CRPCOnvifDeviceDiscovery>();
    if (!m_searchers[kUpnp])
        m_searchers[kUpnp] = std::make_unique<CRPCUpnpDeviceDiscovery>();
    if (!m_searchers[kPsia])
        m_searchers[kPsia] = std::make_unique<CRPCPsiaDeviceDiscovery>();
    if (!m_searchers[kSamsung])
        m_searchers[kSamsung] = std::make_unique<CRPCSamsungDeviceDiscovery>();
    return true;
}

// Names are compared exactly: "upnp" gives only index 1, while "UPnP" matches nothing and gives an
// empty list, for which start() and its like still answer true.
std::vector<std::pair<CDeviceDiscoveryClient::Searcher, CDiscoverySearcher*>> CDeviceDiscoveryClient::available()
    const {
    std::vector<std::pair<Searcher, CDiscoverySearcher*>> searchers;
    std::lock_guard lock(m_mutex);
    for (size_t i = 0; i < kSearcherCount; ++i)
        if ((m_selection.empty() || m_selection == kProtocolNames[i]) && m_searchers[i])
            searchers.emplace_back(static_cast<Searcher>(i), m_searchers[i].get());
    return searchers;
}

bool CDeviceDiscoveryClient::start(int) {
    return Quelto::Bascor::answerWithoutThrowing("CDeviceDiscoveryClient::start", false, [&] {
        // The searchers start with a fixed probe time-out; the host's is not theirs.
        for (const auto& [which, searcher] : available())
            searcher->start(1);
        return true;
    });
}

bool CDeviceDiscoveryClient::stop() {
    return Quelto::Bascor::answerWithoutThrowing("CDeviceDiscoveryClient::stop", false, [&] {
        for (const auto& [which, searcher] : available())
            searcher->stop();
        return true;
    });
}

bool CDeviceDiscoveryClient::attach(ReportProc proc, int windowMs) {
    return Quelto::Bascor::answerWithoutThrowing("CDeviceDiscoveryClient::attach", false, [&] {
        // The searchers take a window of 0 as one that never closes; only a value above 0 turns on
        // windowed delivery in CDiscoverySearcher::attach().
        for (const auto& [which, searcher] : available())
            searcher->attach(proc, kTakesWindow[which] ? windowMs : 0);
        return true;
    });
}

bool CDeviceDiscoveryClient::detach(ReportProc proc) {
    return Quelto::Bascor::answerWithoutThrowing("CDeviceDiscoveryClient::detach", false, [&] {
        for (const auto& [which, searcher] : available())
            searcher->detach(proc);
        return true;
    });
}

bool CDeviceDiscoveryClient::probe(const Json::Value& request, int timeoutSeconds) {
    return Quelto::Bascor::answerWithoutThrowing("CDeviceDiscoveryClient::probe", false, [&] {
        for (const auto& [which, searcher] : available())
            searcher->probe(request, timeoutSeconds);
        return true;
    });
}

bool CDeviceDiscoveryClient::reserved(int32_t, int32_t, int32_t) { return false; }

bool CDeviceDiscoveryClient::configure(int32_t a, int32_t b, int32_t c, const Json::Value& options) {
    return Quelto::Bascor::answerWithoutThrowing("CDeviceDiscoveryClient::configure", false, [&] {
        for (const auto& [which, searcher] : available())
            if (which == kOnvif)
                return searcher->configure(a, b, c, options);
        // Reached when the selection leaves out "onvif" or the client has no searchers.
        return false;
    });
}

CDeviceDiscoveryClient::CFactory::CFactory() : IFactory(kClassId) {}

CDeviceDiscoveryClient::CFactory::~CFactory() = default;

// The lock makes the check and the creation one step, so two first callers get the same client.
// The pointer stays owned by the factory. A null name on a later call is logged, and the client is
// still returned with its old selection.
Quelto::NetApp::IDeviceDiscovery* CDeviceDiscoveryClient::CFactory::instance(const char* protocol) {
    std::lock_guard lock(m_mutex);
    if (m_client) {
        if (!m_client->setProtocol(protocol))
            XL_LOG(kLogError, "CDeviceDiscoveryClient factory instance set protocol failed...\n");
    } else {
        m_client = std::make_unique<CDeviceDiscoveryClient>(protocol);
    }
    return m_client.get();
}

namespace Discovery {

void initComponentLibrary() {
    XL_LOG(kLogInfo, "%s()! [Compiled at %s-%s]\n", "initDeviceDiscoveryComponentLibrary", __DATE__, __TIME__);
    // A function-local static is built once even under concurrent calls; a repeated call only
    // logs. It owns the client, which therefore lives as long as the factory.
    static CDeviceDiscoveryClient::CFactory factory;
}

}  // namespace Discovery

}  // namespace RPC
