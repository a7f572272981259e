#include "adapters/kit/AlarmSources.h"

#include <strings.h>

#include <chrono>
#include <map>
#include <utility>
#include <vector>

#include "adapters/core/HttpRtspEventCenter.h"
#include "base/HttpServer.h"
#include "base/Log.h"
#include "platform/runtime/DeliveryGate.h"
#include "xenolink/Time.h"

namespace RPC::HttpRtsp::Kit {

namespace {

using Clock = std::chrono::steady_clock;

// The value of a header in an HTTP head, in any letter case; empty when absent.
std::string headerValue(std::string_view head, std::string_view name) {
    size_t line = head.find("\r\n");
    while (line != std::string_view::npos && line + 2 < head.size()) {
        const size_t begin = line + 2;
        const size_t end = head.find("\r\n", begin);
        const std::string_view text = head.substr(begin, end == std::string_view::npos ? end : end - begin);
        if (text.size() > name.size() && text[name.size()] == ':' &&
            ::strncasecmp(text.data(), name.data(), name.size()) == 0) {
            std::string_view value = text.substr(name.size() + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
                value.remove_prefix(1);
            return std::string(value);
        }
        line = end;
    }
    return {};
}

// The status of an HTTP reply head, 0 when the text is no reply.
int replyStatus(std::string_view head) {
    if (head.substr(0, 5) != "HTTP/")
        return 0;
    const size_t blank = head.find(' ');
    if (blank == std::string_view::npos || blank + 4 > head.size())
        return 0;
    int status = 0;
    for (size_t i = blank + 1; i < blank + 4; ++i) {
        if (head[i] < '0' || head[i] > '9')
            return 0;
        status = status * 10 + (head[i] - '0');
    }
    return status;
}

// Keeps a registration that a detach from inside a callback closed without waiting, so that the source's next
// close from outside, or its destruction, waits for the push it may still be delivering (on the dispatch
// thread). Those that no delivery holds any longer go.
template <class Registration>
void keepUnfinished(std::vector<std::shared_ptr<Registration>>& kept, std::shared_ptr<Registration> registration) {
    std::erase_if(kept, [](const std::shared_ptr<Registration>& old) { return old.use_count() == 1; });
    if (Quelto::Bascor::CUnwaitedCloses::active())
        kept.push_back(std::move(registration));
}

}  // namespace

// ---- PollSource

PollSource::PollSource(const std::string& timerName, Timing timing, std::function<void()> tick,
                       std::function<bool()> setUp)
    : m_timer(timerName.c_str()), m_timing(timing), m_tick(std::move(tick)), m_setUp(std::move(setUp)) {}

bool PollSource::open() {
    if (m_setUp && !m_setUp())
        return false;
    return m_timer.start(Quelto::Bascor::CTimer::Procedure(&PollSource::onTick, this), m_timing.delayMs,
                         m_timing.periodMs, 0, m_timing.timeoutMs);
}

// Waits for a tick under way on the timer's pool thread, unless the close is a detach from inside a callback.
void PollSource::close() { m_timer.stopAndWait(); }

void PollSource::awaitClosed() { m_timer.stopAndWait(); }

void PollSource::onTick(unsigned long) { m_tick(); }

// ---- HeldConnectionSource

HeldConnectionSource::HeldConnectionSource(Camera camera, const std::string& timerName, Timing timing, Hooks hooks,
                                           uint16_t port)
    : m_camera(camera), m_timer(timerName.c_str()), m_timing(timing), m_hooks(std::move(hooks)), m_port(port) {}

bool HeldConnectionSource::open() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = false;
        m_lastAttemptEnd.reset();
        if (!m_hooks.connectOnTicks) {
            const bool connected = connect(std::nullopt);
            m_lastAttemptEnd = Quelto::Bascor::CTime::getCurrentMilliSecond();
            if (!connected)
                return false;
        }
    }
    return m_timer.start(Quelto::Bascor::CTimer::Procedure(&HeldConnectionSource::onTick, this), m_timing.delayMs,
                         m_timing.periodMs, 0, m_timing.timeoutMs);
}

void HeldConnectionSource::close() {
    // As PollSource's. A tick left under way holds the lock only while it reads the camera, never in a hook.
    m_timer.stopAndWait();
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_connection.close();
    m_buffer.clear();
}

void HeldConnectionSource::awaitClosed() { m_timer.stopAndWait(); }

bool HeldConnectionSource::connect(const std::optional<Challenge>& challenge) {
    m_connection.close();
    m_buffer.clear();
    const Quelto::Component::ServerInfo server = m_camera.server();
    const int port = m_port != 0 ? m_port : server.port;
    if (port <= 0 || port > 65535)
        return false;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kConnectWaitMs);
    if (!m_connection.connect(server.address, static_cast<uint16_t>(port), deadline)) {
        XL_LOG(kLogError, "err, connect error %s:%d\n", server.address.c_str(), port);
        return false;
    }
    if (!m_hooks.request) {
        m_headPending = false;
        return true;
    }
    const std::string request = m_hooks.request(challenge);
    if (request.empty() ||
        m_connection.sendAll(request.data(), request.size(), deadline) != Quelto::Tramnet::NetStatus::ok) {
        XL_LOG(kLogError, "err, send msg error\n");
        m_connection.close();
        return false;
    }
    m_headPending = true;
    return true;
}

void HeldConnectionSource::onTick(unsigned long) {
    std::unique_lock lock(m_mutex);
    if (m_stopped)
        return;
    const bool reconnected = !m_connection.isOpen();
    if (reconnected) {
        const uint64_t now = Quelto::Bascor::CTime::getCurrentMilliSecond();
        if (m_hooks.retryMs != 0 && m_lastAttemptEnd && now - *m_lastAttemptEnd <= m_hooks.retryMs)
            return;
        const bool connected = connect(std::nullopt);
        m_lastAttemptEnd = Quelto::Bascor::CTime::getCurrentMilliSecond();
        if (!connected)
            return;
    }
    bool lost = false;
    size_t total = 0;
    char chunk[4096];
    auto wait = std::chrono::milliseconds(kReadWaitMs);
    for (;;) {
        size_t received = 0;
        const auto status = m_connection.receiveSome(chunk, sizeof chunk, received, Clock::now() + wait);
        if (status == Quelto::Tramnet::NetStatus::ok) {
            m_buffer.append(chunk, received);
            total += received;
            wait = std::chrono::milliseconds(1);  // take what else has arrived, without waiting for more
            continue;
        }
        lost = status != Quelto::Tramnet::NetStatus::timedOut;
        break;
    }
    if (m_buffer.size() > kMaxBuffer)
        m_buffer.erase(0, m_buffer.size() - kMaxBuffer);
    // A connection made on this very tick may not have been answered yet.
    if (total == 0 && m_hooks.silentTickIsLost && !reconnected) {
        XL_LOG(kLogError, "read alarm message error, the connection will be rebuilt!\n");
        connect(std::nullopt);
        return;
    }

    if (m_headPending) {
        const size_t headEnd = m_buffer.find("\r\n\r\n");
        if (replyStatus(m_buffer) == 0 && m_buffer.size() >= 5) {
            m_headPending = false;  // the camera sends no HTTP head: all of it is data
        } else if (headEnd != std::string::npos) {
            const std::string head = m_buffer.substr(0, headEnd + 2);
            if (replyStatus(head) == 401) {
                Challenge challenge;
                challenge.header = headerValue(head, "WWW-Authenticate");
                for (const auto& offered : Quelto::Webtrel::parseAuthChallenges(challenge.header))
                    if (!challenge.digest)
                        challenge.digest = Quelto::Webtrel::digestChallenge(offered);
                connect(challenge);
                return;
            }
            m_buffer.erase(0, headEnd + 4);
            m_headPending = false;
        }
    }
    std::string data;
    if (!m_headPending)
        data.swap(m_buffer);
    if (lost) {
        m_connection.close();  // made again on the next tick
        m_headPending = false;
    }
    lock.unlock();
    if (!data.empty() && m_hooks.onData)
        m_hooks.onData(data);
    if (lost && m_hooks.onLost)
        m_hooks.onLost();
    lock.lock();
    if (!m_stopped && !data.empty())
        m_buffer.insert(0, data);  // the unfinished tail that onData left
}

std::string heldDigestAuthorization(const Camera& camera, const Challenge& challenge, std::string_view method,
                                    std::string_view uri) {
    if (!challenge.digest)
        return {};
    const Quelto::Webtrel::DigestChallenge& digest = *challenge.digest;
    const std::string qop = digest.chosenQop();
    const std::string cnonce = qop.empty() ? std::string() : Quelto::Webtrel::makeClientNonce();
    const std::string user = camera.user();
    const Quelto::Webtrel::DigestAnswer answer =
        Quelto::Webtrel::answerDigest(digest, user, camera.password(), method, uri, "00000001", cnonce);
    const auto field = [](const char* name, std::string_view value) {
        return std::string(name) + "=" + Quelto::Webtrel::quotedString(value);
    };
    std::string line = "Authorization: Digest " + field("username", user) + "," + field("realm", digest.realm) + "," +
                       field("nonce", digest.nonce) + "," + field("uri", uri);
    if (!qop.empty())
        line += "," + field("cnonce", cnonce) + "," + field("nc", answer.nc);
    line += "," + field("response", answer.response);
    if (!qop.empty())
        line += "," + field("qop", qop);
    if (!digest.opaque.empty())
        line += "," + field("opaque", digest.opaque);
    return line;
}

// ---- PushSource8686

PushSource8686::PushSource8686(Camera camera, std::string brand, std::function<void(const std::string& uri)> onPush,
                               std::function<bool(const std::string& localAddress)> setUp)
    : m_camera(camera), m_brand(std::move(brand)), m_onPush(std::move(onPush)), m_setUp(std::move(setUp)) {}

bool PushSource8686::open() {
    if (m_setUp && !m_setUp(m_camera.localAddress()))
        return false;
    CHttpRtspEventCenter* centre = CHttpRtspEventCenter::instance();
    if (!centre->start(m_brand)) {
        XL_LOG(kLogError, "CHttpRtspEventCenter start failed!\n");
        return false;
    }
    m_registration =
        centre->registerHandle(m_camera.address(), CHttpRtspEventCenter::Procedure(&PushSource8686::onNotify, this));
    return true;
}

void PushSource8686::close() {
    if (CHttpRtspEventCenter::Registration registration = std::exchange(m_registration, nullptr)) {
        CHttpRtspEventCenter::instance()->unregisterHandle(m_camera.address(), registration);
        keepUnfinished(m_unfinished, std::move(registration));
    }
    if (!Quelto::Bascor::CUnwaitedCloses::active())
        awaitClosed();
}

void PushSource8686::awaitClosed() {
    // The entries are out of the centre's map: unregistering them again only waits for their pushes.
    for (const auto& registration : std::exchange(m_unfinished, {}))
        CHttpRtspEventCenter::instance()->unregisterHandle(m_camera.address(), registration);
}

// The signature is the one CHttpRtspEventCenter::Procedure binds.
void PushSource8686::onNotify(std::string uri, std::string) {  // NOLINT(performance-unnecessary-value-param)
    m_onPush(uri);
}

// ---- PushSource8181

struct PushSource8181::Registration {
    std::function<std::string(const Push&)> onPush;
    Quelto::Bascor::CDeliveryGate gate;  // closed when the source closes
};

namespace {

// The sources of every pattern, by the address of the camera that pushes: every source of that address hears
// its pushes, so that two handles of one camera both report and the one that stays keeps hearing.
struct Pattern8181 {
    std::mutex mutex;
    std::map<std::string, std::vector<std::weak_ptr<PushSource8181::Registration>>> byAddress;
};

std::mutex& patternsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, Pattern8181*>& patterns() {
    static auto* table = new std::map<std::string, Pattern8181*>;  // the server's entries are never removed either
    return *table;
}

void onPush8181(Quelto::Webtrel::CHttpParser* request, std::string& response, void* userData,
                Quelto::Tramnet::CSockAddrIPv4* peer) {
    if (request == nullptr || peer == nullptr || userData == nullptr)
        return;
    auto* pattern = static_cast<Pattern8181*>(userData);
    std::vector<std::shared_ptr<PushSource8181::Registration>> registrations;
    {
        std::lock_guard lock(pattern->mutex);
        const auto found = pattern->byAddress.find(peer->GetIpStr());
        if (found != pattern->byAddress.end())
            for (const auto& weak : found->second)
                if (auto registration = weak.lock())
                    registrations.push_back(std::move(registration));
    }
    if (registrations.empty())
        return;
    PushSource8181::Push push;
    push.method = request->GetReqMethod() != nullptr ? request->GetReqMethod() : "";
    push.uri = request->GetURI() != nullptr ? request->GetURI() : "";
    if (request->GetContent() != nullptr)
        push.body.assign(request->GetContent(), request->GetContentLength());
    // The first answer that is not empty is the reply.
    for (const auto& registration : registrations) {
        std::string answer;
        if (const Quelto::Bascor::CDeliveryGate::Pass pass = registration->gate.enter())
            answer = registration->onPush(push);
        if (response.empty())
            response = std::move(answer);
    }
}

}  // namespace

PushSource8181::PushSource8181(Camera camera, std::string pattern, std::function<std::string(const Push& push)> onPush,
                               std::function<bool(const std::string& localAddress)> setUp)
    : m_camera(camera), m_pattern(std::move(pattern)), m_onPush(std::move(onPush)), m_setUp(std::move(setUp)) {}

bool PushSource8181::open() {
    Pattern8181* pattern = nullptr;
    {
        std::lock_guard lock(patternsMutex());
        Pattern8181*& entry = patterns()[m_pattern];
        if (entry == nullptr) {
            // One server listens on every address; the pattern is registered once for all cameras.
            // Without a listener (the port is taken) no push can arrive: the open fails, and a later one tries
            // to listen again.
            CHttpServer* server = CHttpServer::instance(nullptr);
            if (server == nullptr || !server->isListening()) {
                XL_LOG(kLogError, "the web server on port %u does not listen\n", unsigned{CHttpServer::kPort});
                return false;
            }
            entry = new Pattern8181;
            server->attachHandlerThunk(m_pattern.c_str(), &onPush8181, entry);
        }
        pattern = entry;
    }
    auto registration = std::make_shared<Registration>();
    registration->onPush = m_onPush;
    {
        std::lock_guard lock(pattern->mutex);
        pattern->byAddress[m_camera.address()].push_back(registration);
    }
    m_registration = registration;
    if (m_setUp && !m_setUp(m_camera.localAddress())) {
        close();
        return false;
    }
    return true;
}

void PushSource8181::close() {
    const std::shared_ptr<Registration> registration = std::exchange(m_registration, nullptr);
    if (!Quelto::Bascor::CUnwaitedCloses::active())
        awaitClosed();
    if (registration == nullptr)
        return;
    // Waits only for a push being delivered to this source on the push servers' dispatch thread, and not when
    // this is that thread (a callback of any camera of either server), nor for a detach from any other callback.
    registration->gate.close();
    keepUnfinished(m_unfinished, registration);
    std::lock_guard lock(patternsMutex());
    if (auto found = patterns().find(m_pattern); found != patterns().end()) {
        std::lock_guard patternLock(found->second->mutex);
        auto& byAddress = found->second->byAddress;
        if (auto entry = byAddress.find(m_camera.address()); entry != byAddress.end()) {
            std::erase_if(entry->second, [&](const std::weak_ptr<Registration>& weak) {
                const std::shared_ptr<Registration> live = weak.lock();
                return live == nullptr || live == registration;
            });
            if (entry->second.empty())
                byAddress.erase(entry);
        }
    }
}

void PushSource8181::awaitClosed() {
    for (const auto& registration : std::exchange(m_unfinished, {}))
        registration->gate.close();
}

}  // namespace RPC::HttpRtsp::Kit
