// Fetching UPnP device descriptions for the UPnP searcher as its answers and announcements name them: a few at
// once on threads of its own, each bounded in time and size, so that a silent or endless address holds up
// neither the reading of datagrams nor the other fetches. Anyone on the network can name any LOCATION, as
// often as it likes: one host and port is asked one description at a time and holds only a few places in the
// queue, and a LOCATION already queued is not queued again, so that addresses that never answer take no more
// than a fetch thread each from the devices that do.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include "xenolink/Thread.h"

namespace RPC::Discovery {

class CDescriptionFetcher {
public:
    // Called with the report of each description that was fetched and read, on a fetch thread.
    using ReportProc = std::function<void(const Json::Value&)>;

    static constexpr size_t kFetchesAtOnce = 8;
    static constexpr size_t kLongestQueue = 1024;
    static constexpr size_t kQueuedPerHost = 16;  // per host and port
    static constexpr int kTimeoutMs = 5000;

    CDescriptionFetcher(const char* threadName, ReportProc report);
    CDescriptionFetcher(const CDescriptionFetcher&) = delete;
    CDescriptionFetcher& operator=(const CDescriptionFetcher&) = delete;
    // Ends the threads; fetches under way end at their deadline at the latest.
    ~CDescriptionFetcher();

    // Queues the LOCATION that `sender` named for a fetch, unless it is queued already. False, with a log line,
    // when the queue, or its share for the LOCATION's host and port, is full. The lines of a fetch that fails
    // are held to the bounds for the sender.
    bool fetch(std::string location, std::string sender);

    // One fetch on the calling thread: true when the description was fetched and read, whether or not it
    // described a device.
    bool getDeviceInformation(const std::string& location, const std::string& sender = {});

private:
    void work(Quelto::Bascor::CThreadLite& thread);

    const std::string m_threadName;
    ReportProc m_report;
    std::mutex m_mutex;
    std::condition_variable m_wakeup;
    struct Queued {
        std::string location;
        std::string server;  // host and port: what one fetch at a time is asked of
        std::string sender;  // the address that named it
    };
    // The first queued LOCATION whose server is not being asked already; end() when there is none.
    std::deque<Queued>::iterator runnable();

    std::deque<Queued> m_queue;         // guarded by m_mutex
    std::vector<std::string> m_asking;  // servers with a fetch under way; guarded by m_mutex
    size_t m_idle = 0;                  // threads waiting for work; guarded by m_mutex
    bool m_ending = false;              // guarded by m_mutex
    std::vector<std::unique_ptr<Quelto::Bascor::CThreadLite>> m_threads;  // guarded by m_mutex
};

}  // namespace RPC::Discovery
