/*
 * Keeps the host's report procedures, arms the probe and decides who gets each report. A probe
 * request replaces the filter and starts the timer, whose thread runs the derived searcher's
 * onProbe(); that calls markProbeSent(), from which the windows are measured. Procedures are kept
 * twice: m_reports knows who is attached, m_procs holds the windows. notifyDevice() uses the
 * signal alone until a window is first set, and from then on the list, checked against the signal.
 */
#include "discovery/DiscoverySearcher.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "base/Log.h"
#include "xenolink/ComponentVersion.h"
#include "xenolink/Time.h"

namespace RPC {

using Quelto::Bascor::CTime;

CDiscoverySearcher::CDiscoverySearcher(const char* versionName, const char* timerName)
    : m_versionName(versionName), m_probeTimer(timerName) {}

// By now the derived part is gone and onProbe() is pure virtual again, so a probe running this
// late would have nothing to call. That is why derived destructors stop the timer first.
CDiscoverySearcher::~CDiscoverySearcher() { stopProbeTimer(); }

Quelto::Bascor::CVersion CDiscoverySearcher::getVersion() {
    return Quelto::Component::makeVersion(m_versionName, Quelto::Component::Versions::kUndated);
}

bool CDiscoverySearcher::start(int) { return false; }
bool CDiscoverySearcher::stop() { return false; }
bool CDiscoverySearcher::reserved(int32_t, int32_t, int32_t) { return false; }
bool CDiscoverySearcher::configure(int32_t, int32_t, int32_t, const Json::Value&) { return false; }

bool CDiscoverySearcher::attach(ReportProc proc, int windowMs) {
    if (windowMs < 0)
        return false;
    if (m_reports.isAttached(proc)) {
        XL_LOG(kLogDebug, "%s: the report procedure is attached already\n", m_versionName.c_str());
        return false;
    }
    const int attached = m_reports.attach(proc);
    if (attached < 0) {
        XL_LOG(kLogError, "%s: attaching the report procedure failed: %d\n", m_versionName.c_str(), attached);
        return false;
    }
    // Never reset, not even by detach(): one window switches this searcher to the filtered
    // delivery for good.
    if (windowMs > 0)
        m_windowed = true;
    std::lock_guard lock(m_mutex);
    // One entry per procedure, because a second one would deliver each report twice on the
    // windowed path.
    const auto found = std::find_if(m_procs.begin(), m_procs.end(), [&](const ProcEntry& e) { return e.proc == proc; });
    if (found != m_procs.end())
        found->windowMs = windowMs;
    else
        m_procs.push_back({proc, windowMs});
    return true;
}

bool CDiscoverySearcher::detach(ReportProc proc) {
    // The signal goes first: a delivery that already copied m_procs asks isAttached() before each
    // call and so skips this procedure.
    m_reports.detach(proc, false);
    std::lock_guard lock(m_mutex);
    const auto found = std::find_if(m_procs.begin(), m_procs.end(), [&](const ProcEntry& e) { return e.proc == proc; });
    if (found != m_procs.end())
        m_procs.erase(found);
    return true;
}

bool CDiscoverySearcher::probe(const Json::Value& request, int timeoutSeconds) {
    if (!request.isObject() || timeoutSeconds < 0)
        return false;
    takeFilter(request);
    armProbe(timeoutSeconds);
    return true;
}

void CDiscoverySearcher::takeFilter(const Json::Value& request) {
    std::vector<std::string> filter;
    // Callers must have checked that the request is an object. A missing "device" reads as null
    // and clears the filter; entries that are not strings are dropped, so ["a", 7] leaves just
    // "a".
    const Json::Value& devices = request["device"];
    if (devices.isArray())
        for (const Json::Value& device : devices)
            if (device.isString())
                filter.push_back(device.asString());
    std::lock_guard lock(m_mutex);
    m_filter = std::move(filter);
}

bool CDiscoverySearcher::armProbe(int64_t timeoutSeconds) {
    std::lock_guard lock(m_timerMutex);
    // A probe still pending or running serves this request too, so it counts as success, and the
    // new time-out is not used.
    if (m_probeTimer.isRunning()) {
        XL_LOG(kLogError, " The Timer was starteded\n");
        return true;
    }
    // Keeps the product within 32 bits: the most is 4294967 seconds, or 4294967000 ms, below the
    // limit of 4294967295. Negative seconds become 0.
    const int64_t timeoutMs =
        std::clamp<int64_t>(timeoutSeconds, 0, std::numeric_limits<uint32_t>::max() / 1000) * 1000;
    if (!m_probeTimer.start(Quelto::Bascor::CTimer::Procedure(&CDiscoverySearcher::onProbeTimer, this), 0, 0, 0,
                            static_cast<uint32_t>(timeoutMs))) {
        XL_LOG(kLogError, " Start timer is failed\n");
        return false;
    }
    return true;
}

void CDiscoverySearcher::onProbeTimer(unsigned long) { onProbe(); }

void CDiscoverySearcher::markProbeSent() { m_latestProbe = CTime::getCurrentMilliSecond(); }

void CDiscoverySearcher::stopProbeTimer() { m_probeTimer.stopAndWait(); }

void CDiscoverySearcher::notifyDevice(const Json::Value& report) {
    // The device filter plays no part on this path.
    if (!m_windowed) {
        m_reports(report);
        return;
    }
    // Working on copies lets a procedure call attach(), detach() or probe() from within its
    // delivery without waiting for m_mutex.
    std::vector<ProcEntry> procs;
    std::vector<std::string> filter;
    {
        std::lock_guard lock(m_mutex);
        procs = m_procs;
        filter = m_filter;
    }
    const uint64_t now = CTime::getCurrentMilliSecond();
    const uint64_t probed = m_latestProbe.load();
    const Json::Value& uuid = report["Uuid"];
    // A procedure detached meanwhile, also by itself or another one during this delivery, is not called again.
    const auto call = [&](const ProcEntry& entry) {
        if (!m_reports.isAttached(entry.proc))
            return false;
        entry.proc(report);
        return true;
    };
    for (const ProcEntry& entry : procs) {
        // The last millisecond still counts: with a probe at 10000 and a window of 5000, a report
        // at 15000 passes and one at 15001 does not. A window of 0 never closes.
        if (entry.windowMs > 0 && now > probed + static_cast<uint64_t>(entry.windowMs))
            continue;
        if (filter.empty()) {
            call(entry);
            continue;
        }
        // With a filter set, a report without a text "Uuid" cannot match and is passed over.
        if (!uuid.isString())
            continue;
        for (const std::string& wanted : filter)
            if (wanted == uuid.asString() && !call(entry))
                break;
    }
}

}  // namespace RPC
