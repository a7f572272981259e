#include "onvif/components/OnvifEventManager.h"

#include <json/value.h>

#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

#include "base/Log.h"
#include "onvif/framework/EventChannels.h"
#include "onvif/framework/LocalAddress.h"
#include "onvif/framework/OnvifDeviceTime.h"
#include "onvif/framework/OnvifEventCenter.h"
#include "onvif/framework/OnvifInfoCenter.h"
#include "onvif/framework/OnvifJson.h"
#include "onvif/framework/OnvifOperations.h"
#include "platform/runtime/DeliveryGate.h"
#include "platform/runtime/NoThrow.h"
#include "xenolink/ComponentVersion.h"
#include "xenolink/Time.h"

namespace RPC::Onvif {

namespace {

constexpr int kEventServerPort = 8686;
constexpr const char* kNotifyPath = "/onvif_notify_server";
// A subscription is renewed once less than this is left of it.
constexpr int64_t kRenewMarginS = 15;
constexpr uint32_t kRenewPeriodMs = 5000;
constexpr uint32_t kRenewReportMs = 60000;

uint64_t now() { return Quelto::Bascor::CTime::getCurrentMilliSecond(); }

std::string duration(int64_t seconds) { return "PT" + std::to_string(seconds) + "S"; }

// Seconds since 1970 of an xs:dateTime ("2014-05-21T10:00:00Z", with fractions of a second and a zone offset
// allowed); nothing for any other text.
std::optional<int64_t> dateTimeSeconds(const std::string& text) {
    UtcTime time;
    int used = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &time.year, &time.month, &time.day, &time.hour,
                    &time.minute, &time.second, &used) != 6 ||
        !isValidUtcTime(time))
        return std::nullopt;
    std::string_view rest = std::string_view(text).substr(static_cast<size_t>(used));
    if (!rest.empty() && rest.front() == '.') {
        rest.remove_prefix(1);
        while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9')
            rest.remove_prefix(1);
    }
    int64_t seconds = secondsSince1970(time);
    if (rest.empty() || rest == "Z")
        return seconds;
    int hours = 0, minutes = 0, length = 0;
    const std::string zone(rest.substr(1));
    if ((rest.front() != '+' && rest.front() != '-') ||
        std::sscanf(zone.c_str(), "%2d:%2d%n", &hours, &minutes, &length) != 2 ||
        static_cast<size_t>(length) != zone.size())
        return std::nullopt;
    const int64_t offset = int64_t{hours} * 3600 + int64_t{minutes} * 60;
    return rest.front() == '+' ? seconds - offset : seconds + offset;
}

// The device's HTTP port, as every address the framework makes for it.
uint16_t httpPort(const ServerInfo& device) {
    return device.port > 0 && device.port <= 0xFFFF ? static_cast<uint16_t>(device.port) : uint16_t{80};
}

bool events(const ServerInfo& device, Json::Value& in, Json::Value& out, const char* operation) {
    return commonOpList(device, in, out, "EventsService", "EventHanding", operation);
}

}  // namespace

// ---- the event manager

COnvifEventManager::COnvifEventManager(const ServerInfo& info, int, int) : m_serverInfo(info) {}

void COnvifEventManager::closeBeforeDestruction() {
    for (const EventProc& proc : m_procs.receivers())
        detach(proc, false);
    m_procs.close();
    // Whatever state it was left in, nothing renews this manager once it is gone.
    COnvifEventSubscriptionManager::instance().remove(this);
}

void COnvifEventManager::destroy() {}

Quelto::Bascor::CVersion COnvifEventManager::getVersion() {
    return Quelto::Component::makeVersion("OnvifClientIEvent", Quelto::Component::Versions::kOnvif);
}

bool COnvifEventManager::isMainLogin(const char* refusal) const {
    if (m_serverInfo.loginSession == 0)
        return true;
    XL_LOG(kLogWarning, refusal, m_serverInfo.loginSession);
    return false;
}

bool COnvifEventManager::attach(const EventProc&, int) { return false; }

bool COnvifEventManager::attach(const EventProc& proc) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifEventManager::attach", false, [&] {
        COnvifEventCenter* listener = COnvifEventCenter::instance();
        // Refused before the camera is asked anything.
        if (!isMainLogin("attachalarm only deal mainstream loginSession[%u]\n"))
            return false;
        COnvifInfoCenter& cache = COnvifInfoCenter::instance();
        const std::string brand = cache.getDeviceInfoItem(m_serverInfo, "Manufacturer");
        const std::string model = cache.getDeviceInfoItem(m_serverInfo, "Model");
        XL_LOG(kLogWarning, "attach:brand:%s,m_model:%s\n", brand.c_str(), model.c_str());
        if (!Quelto::Bascor::isCallableKind(proc.kind())) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        if (m_procs.isAttached(proc))
            return true;

        const std::string localIp = localIpOnConn(m_serverInfo.address, httpPort(m_serverInfo));
        if (localIp.empty()) {
            XL_LOG(kLogError, "[ERRLN]\n");
            return false;
        }
        // Each alarm carries the channel of the video source it names, by the profiles read at login.
        VideoSourceChannels channels = VideoSourceChannels::of(m_serverInfo);
        {
            std::lock_guard lock(m_mutex);
            m_brand = brand;
            m_model = model;
            m_localIp = localIp;
            if (m_hasSubscribed) {
                // The reference parameters of the running subscription stay: its Renew and Unsubscribe need them.
                m_record.maker = brand;
                m_record.model = model;
            } else {
                m_record = EventDeviceInfo(m_serverInfo.address, brand, model);
            }
            if (listener->attachDevice(m_record, proc, std::move(channels)) != 0) {
                XL_LOG(kLogError, "[ERRLN]\n");
                return false;
            }
            m_lifetime = m_record.getSubscriptionLifetime();
            XL_LOG(kLogWarning, "m_hasSubscribed=%d\n", m_hasSubscribed ? 1 : 0);
        }
        if (startAnswer(m_procs.start(proc)))
            return true;
        // Nothing stays attached. The listener may hand the procedure its stop edges, so no lock is held; the
        // address alone names the registration.
        listener->detachDevice(EventDeviceInfo(m_serverInfo.address, {}, {}), proc);
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    });
}

bool COnvifEventManager::detach(const EventProc& proc, bool wait) {
    return Quelto::Bascor::answerWithoutThrowing("COnvifEventManager::detach", false, [&] {
        if (!isMainLogin("detachalarm only deal mainstream loginSession[%u]\n"))
            return false;
        // The centre tells alarms on its timer and on the push servers' dispatch thread. From inside a callback on
        // either (or any other) nothing here waits for a call under way on another thread, which may be a callback
        // letting go of this thread's camera; from any other thread it waits as asked.
        const Quelto::Bascor::CUnwaitedCloses unwaited(Quelto::Bascor::insideReceiver());
        // The procedure gets its last stop edges here, outside every lock of the manager.
        COnvifEventCenter::instance()->detachDevice(EventDeviceInfo(m_serverInfo.address, {}, {}), proc);
        m_procs.stop(proc, wait);
        return true;
    });
}

bool COnvifEventManager::open() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_hasSubscribed && !subscribe())
            return false;
    }
    COnvifEventSubscriptionManager::instance().add(this);
    return true;
}

bool COnvifEventManager::close() {
    // No renewal runs any more once this returns, and the camera is told to stop posting.
    COnvifEventSubscriptionManager::instance().remove(this);
    std::lock_guard lock(m_mutex);
    if (m_hasSubscribed)
        unsubscribe();
    return true;
}

bool COnvifEventManager::subscribe() {
    m_consumerAddress = "http://" + m_localIp + ":" + std::to_string(kEventServerPort) + kNotifyPath;
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    request["Subscribe"]["ConsumerReference"]["Address"] = m_consumerAddress;
    request["Subscribe"]["InitialTerminationTime"] = duration(m_lifetime);
    if (!events(m_serverInfo, request, reply, "Subscribe")) {
        XL_LOG(kLogError, "subscribe fail! ip:[%s]\n", m_serverInfo.address.c_str());
        XL_LOG(kLogError, "[ERRLN]\n");
        return false;
    }
    m_hasSubscribed = true;
    m_subscribeTime = now();
    const Json::Value* address = findJson(reply, {"SubscriptionReference", "Address"});
    m_subscriptionAddress = address != nullptr && address->isString() ? address->asString() : std::string();
    // A new subscription carries only its own reference parameters, if any.
    m_record.referenceParameter.reset();
    m_record.exchangeAxisReferenceParameters(request, reply);
    takeGrantedLifetime(reply);
    return true;
}

void COnvifEventManager::takeGrantedLifetime(const Json::Value& reply) {
    m_granted = 0;
    const std::optional<int64_t> current = dateTimeSeconds(readString(reply, {"CurrentTime"}));
    const std::optional<int64_t> termination = dateTimeSeconds(readString(reply, {"TerminationTime"}));
    if (current && termination && *termination > *current && *termination - *current < m_lifetime) {
        m_granted = *termination - *current;
        XL_LOG(kLogWarning, "%s granted %lld s of the %lld s asked\n", m_serverInfo.address.c_str(),
               static_cast<long long>(m_granted), static_cast<long long>(m_lifetime));
    }
}

void COnvifEventManager::renew(unsigned long) {
    std::lock_guard lock(m_mutex);
    if (!m_hasSubscribed)
        return;
    const int64_t elapsed = static_cast<int64_t>((now() - m_subscribeTime) / 1000);
    const int64_t lifetime = m_granted > 0 ? m_granted : m_lifetime;
    if (elapsed <= lifetime - kRenewMarginS)
        return;

    Json::Value request(Json::objectValue), reply(Json::objectValue);
    request["Renew"]["TerminationTime"] = duration(m_lifetime);
    // This manager's own subscription, not the last one made on the camera by anybody.
    if (!m_subscriptionAddress.empty())
        request["SubscriptionReference"]["Address"] = m_subscriptionAddress;
    m_record.exchangeAxisReferenceParameters(request, Json::Value());
    if (events(m_serverInfo, request, reply, "Renew")) {
        m_subscribeTime = now();
        takeGrantedLifetime(reply);
        return;
    }
    XL_LOG(kLogError, "renew fail! ip:[%s]! set up subcribing after renew fail\n", m_serverInfo.address.c_str());
    // Whatever state the lost subscription reported, no report of its end will come; the new one reports anew.
    COnvifEventCenter::instance()->subscriptionEnded(m_serverInfo.address);
    subscribe();
    XL_LOG(kLogError, "[ERRLN]\n");
}

void COnvifEventManager::unsubscribe() {
    Json::Value request(Json::objectValue), reply(Json::objectValue);
    if (!m_subscriptionAddress.empty()) {
        if (m_record.usesSubscriptionAddress())
            request["XAddr_Special"] = m_subscriptionAddress;
        request["SubscriptionReference"]["Address"] = m_subscriptionAddress;
    }
    m_record.exchangeAxisReferenceParameters(request, Json::Value());
    if (!events(m_serverInfo, request, reply, "Unsubscribe")) {
        XL_LOG(kLogError, "unsubscribe fail! ip:[%s]\n", m_serverInfo.address.c_str());
        XL_LOG(kLogError, "[ERRLN]\n");
    }
    m_hasSubscribed = false;
    m_subscriptionAddress.clear();
    m_record.referenceParameter.reset();
    m_granted = 0;
}

bool COnvifEventManager::checkTimeSection(const Json::Value&) { return false; }
bool COnvifEventManager::notify(const std::string&, int, Action, const Json::Value*, const Json::Value*) {
    return false;
}
bool COnvifEventManager::latchEvent(const EventProc&, const std::string&, int, int) { return false; }
bool COnvifEventManager::enumEvents(const EventVisitor&, const EventProc&) { return false; }
bool COnvifEventManager::allocateEventID(unsigned long&) { return false; }
bool COnvifEventManager::getEventIndexes(const std::string&, Json::Value&) { return false; }

// ---- the renewals

COnvifEventSubscriptionManager& COnvifEventSubscriptionManager::instance() {
    static COnvifEventSubscriptionManager* const subscriptions = new COnvifEventSubscriptionManager;
    struct StopAtUnload {
        ~StopAtUnload() { subscriptions->stopAll(); }
    };
    static StopAtUnload stopAtUnload;
    return *subscriptions;
}

bool COnvifEventSubscriptionManager::add(COnvifEventManager* manager) {
    std::lock_guard lock(m_mutex);
    std::unique_ptr<Quelto::Bascor::CTimer>& timer = m_renewals[manager];
    if (timer)
        return true;
    timer = std::make_unique<Quelto::Bascor::CTimer>("OnvifSubscriptionRenewTimer");
    timer->start(Quelto::Bascor::CTimer::Procedure(&COnvifEventManager::renew, manager), kRenewPeriodMs, kRenewPeriodMs,
                 0, kRenewReportMs);
    return true;
}

bool COnvifEventSubscriptionManager::remove(COnvifEventManager* manager) {
    std::unique_ptr<Quelto::Bascor::CTimer> timer;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_renewals.find(manager);
        if (found == m_renewals.end())
            return true;
        timer = std::move(found->second);
        m_renewals.erase(found);
    }
    timer->stopAndWait();
    return true;
}

void COnvifEventSubscriptionManager::stopAll() {
    std::map<COnvifEventManager*, std::unique_ptr<Quelto::Bascor::CTimer>> renewals;
    {
        std::lock_guard lock(m_mutex);
        renewals.swap(m_renewals);
    }
    for (auto& [manager, timer] : renewals)
        timer->stopAndWait();
}

}  // namespace RPC::Onvif
