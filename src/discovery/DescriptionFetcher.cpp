#include "discovery/DescriptionFetcher.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "base/Log.h"
#include "base/Url.h"
#include "discovery/DatagramReceiver.h"
#include "discovery/Ssdp.h"
#include "platform/http/HttpMessageParser.h"
#include "platform/net/TcpConnection.h"
#include "platform/runtime/LogLimiter.h"

namespace RPC::Discovery {

using Quelto::Tramnet::NetStatus;
using Quelto::Webtrel::HttpParseError;
using Quelto::Webtrel::HttpParseStatus;

namespace {

constexpr size_t kLargestHead = size_t{16} * 1024;

// Anyone may name a LOCATION that is not fetched, or not read, as often as it likes.
Quelto::Bascor::CLogLimiter& g_notFetched = *new Quelto::Bascor::CLogLimiter("discovery: descriptions not fetched");

enum class FetchError { none, connect, reply, tooLarge };

// GET of the description, without credentials: a description is public (UPnP Device Architecture, 2.1), and
// the address came from anyone on the network.
FetchError download(const Quelto::Webtrel::Url& url, std::string& body) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(CDescriptionFetcher::kTimeoutMs);
    Quelto::Tramnet::CTcpConnection connection;
    if (!connection.connect(url.host, url.port, deadline))
        return FetchError::connect;
    const std::string request = "GET " + url.target + " HTTP/1.1\r\nHost: " + url.host + ":" +
                                std::to_string(url.port) +
                                "\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n\r\n";
    if (connection.sendAll(request.data(), request.size(), deadline) != NetStatus::ok)
        return FetchError::connect;

    Quelto::Webtrel::HttpMessageParser parser({kLargestHead, Ssdp::kLargestDescription});
    char buffer[4096];
    HttpParseStatus status = HttpParseStatus::needMore;
    while (status == HttpParseStatus::needMore) {
        size_t received = 0;
        const NetStatus got = connection.receiveSome(buffer, sizeof buffer, received, deadline);
        if (got == NetStatus::closed)
            status = parser.finish();
        else if (got != NetStatus::ok)
            return FetchError::reply;
        else
            status = parser.feed(std::string_view(buffer, received));
    }
    if (status == HttpParseStatus::error)
        return parser.error() == HttpParseError::bodyTooLarge ? FetchError::tooLarge : FetchError::reply;
    // The status is not looked at: cameras answer their description with a 404 and the document.
    body = parser.message().body;
    return FetchError::none;
}

}  // namespace

CDescriptionFetcher::CDescriptionFetcher(const char* threadName, ReportProc report)
    : m_threadName(threadName), m_report(std::move(report)) {}

CDescriptionFetcher::~CDescriptionFetcher() {
    std::vector<std::unique_ptr<Quelto::Bascor::CThreadLite>> threads;
    {
        std::lock_guard lock(m_mutex);
        m_ending = true;
        m_queue.clear();
        threads = std::move(m_threads);
    }
    m_wakeup.notify_all();
    for (auto& thread : threads)
        thread->destroyThread();
}

bool CDescriptionFetcher::fetch(std::string location, std::string sender) {
    const std::optional<Quelto::Webtrel::Url> url = Ssdp::descriptionUrl(location);
    // A LOCATION that names no server fails at once, on its own.
    std::string server = url ? url->host + ":" + std::to_string(url->port) : location;
    std::lock_guard lock(m_mutex);
    if (m_ending)
        return false;
    const auto same = [&](const Queued& q) { return q.location == location; };
    if (std::any_of(m_queue.begin(), m_queue.end(), same))
        return true;  // it will be fetched
    const auto ofServer = [&](const Queued& q) { return q.server == server; };
    if (m_queue.size() >= kLongestQueue ||
        static_cast<size_t>(std::count_if(m_queue.begin(), m_queue.end(), ofServer)) >= kQueuedPerHost) {
        XL_LOG_LIMITED(g_notFetched, sender,
                       XL_LOG(kLogWarning, "description queue full, %s dropped\n", urlForLog(location).c_str()));
        return false;
    }
    m_queue.push_back({std::move(location), std::move(server), std::move(sender)});
    if (m_idle == 0 && m_threads.size() < kFetchesAtOnce) {
        auto thread = std::make_unique<Quelto::Bascor::CThreadLite>(
            Quelto::Bascor::CThreadLite::Procedure(&CDescriptionFetcher::work, this), m_threadName.c_str());
        if (thread->createThread())
            m_threads.push_back(std::move(thread));
    }
    m_wakeup.notify_one();
    return true;
}

std::deque<CDescriptionFetcher::Queued>::iterator CDescriptionFetcher::runnable() {
    return std::find_if(m_queue.begin(), m_queue.end(), [&](const Queued& q) {
        return std::find(m_asking.begin(), m_asking.end(), q.server) == m_asking.end();
    });
}

void CDescriptionFetcher::work(Quelto::Bascor::CThreadLite& thread) {
    std::unique_lock lock(m_mutex);
    while (!m_ending && thread.looping()) {
        const auto next = runnable();
        if (next == m_queue.end()) {
            ++m_idle;
            m_wakeup.wait(lock);
            --m_idle;
            continue;
        }
        Queued job = std::move(*next);
        m_queue.erase(next);
        m_asking.push_back(job.server);
        lock.unlock();
        if (!getDeviceInformation(job.location, job.sender))
            XL_LOG_LIMITED(g_notFetched, job.sender,
                           XL_LOG(kLogError, "GetDeviceInformation strUrl:%s\n", urlForLog(job.location).c_str()));
        lock.lock();
        m_asking.erase(std::find(m_asking.begin(), m_asking.end(), job.server));
    }
}

bool CDescriptionFetcher::getDeviceInformation(const std::string& location, const std::string& sender) {
    if (location.empty()) {
        XL_LOG_LIMITED(g_notFetched, sender, XL_LOG(kLogError, "strUrl error\n"));
        return false;
    }
    const std::string host = Ssdp::locationHost(location);
    const std::optional<Quelto::Webtrel::Url> url = Ssdp::descriptionUrl(location);
    if (host.empty() || !url) {
        XL_LOG_LIMITED(g_notFetched, sender, XL_LOG(kLogError, "straddr error\n"));
        return false;
    }
    std::string body;
    switch (download(*url, body)) {
        case FetchError::connect:
            XL_LOG_LIMITED(g_notFetched, sender,
                           XL_LOG(kLogError, "GetDeviceInformation sendRequest() return false\n"));
            return false;
        case FetchError::reply:
            XL_LOG_LIMITED(g_notFetched, sender, XL_LOG(kLogError, "rspPacket is invalid!\n"));
            return false;
        case FetchError::tooLarge:
            XL_LOG_LIMITED(g_notFetched, sender, XL_LOG(kLogError, "buffLength is too large!\n"));
            return false;
        case FetchError::none:
            break;
    }
    if (body.empty()) {
        XL_LOG_LIMITED(g_notFetched, sender, XL_LOG(kLogInfo, "pMsgBuffer is NULL\n"));
        return false;
    }
    const Ssdp::Description description = Ssdp::readDescription(body, host);
    if (description.outcome == Ssdp::DescriptionOutcome::unparsable)
        return false;
    if (description.outcome == Ssdp::DescriptionOutcome::report)
        m_report(description.report);
    return true;
}

}  // namespace RPC::Discovery
