// What every discovery searcher shares: the host's report procedures with their windows, the device filter of
// the latest probe, the probe timer, and the delivery of a report to the procedures that may have it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include "xenolink/IDeviceDiscovery.h"
#include "xenolink/Signal.h"
#include "xenolink/Timer.h"

namespace RPC {

class CDiscoverySearcher : public Quelto::NetApp::IDeviceDiscovery {
public:
    // The report signal's room: a host never attaches more procedures.
    static constexpr int kReportSlots = 32;

    CDiscoverySearcher(const char* versionName, const char* timerName);
    // Derived searchers call stopProbeTimer() in their own destructors, before their members go.
    ~CDiscoverySearcher() override;

    // The discovery client owns its searchers; a release takes nothing down.
    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    bool start(int timeoutSeconds) override;
    bool stop() override;
    bool attach(ReportProc proc, int windowMs) override;
    bool detach(ReportProc proc) override;
    // Refuses a request that is not an object and negative seconds; otherwise takes the request's device
    // filter and arms the probe.
    bool probe(const Json::Value& request, int timeoutSeconds) override;
    bool reserved(int32_t, int32_t, int32_t) override;
    bool configure(int32_t, int32_t, int32_t, const Json::Value&) override;

    // Hands one report to the procedures that may have it: every attached one while no window was ever set;
    // afterwards those whose window is open, each once per filter text that equals the report's "Uuid" (or
    // once, without a filter). On the calling thread, with no lock held.
    void notifyDevice(const Json::Value& report);

    // What the procedures are measured against: when the latest probe left, on the platform's clock.
    uint64_t latestProbeTime() const { return m_latestProbe.load(); }

protected:
    // Takes the request's "device" strings as the filter, replacing the last one.
    void takeFilter(const Json::Value& request);
    // Runs onProbe() once on the probe timer unless a probe is under way on it; false when the timer would
    // not start.
    bool armProbe(int64_t timeoutSeconds);
    // Called by the searcher once its probe has left.
    void markProbeSent();
    // The probe: on the timer's thread.
    virtual void onProbe() = 0;
    // Stops the probe timer and waits for a probe under way.
    void stopProbeTimer();

private:
    struct ProcEntry {
        ReportProc proc;
        int64_t windowMs = 0;
    };

    void onProbeTimer(unsigned long);

    std::string m_versionName;
    Quelto::Bascor::TSignal1<const Json::Value&> m_reports{kReportSlots};
    Quelto::Bascor::CTimer m_probeTimer;
    std::mutex m_timerMutex;  // the check that the timer is idle and its start go together

    mutable std::mutex m_mutex;  // guards the filter and the procedure list
    std::vector<std::string> m_filter;
    std::vector<ProcEntry> m_procs;
    std::atomic<bool> m_windowed{false};
    std::atomic<uint64_t> m_latestProbe{0};
};

}  // namespace RPC
