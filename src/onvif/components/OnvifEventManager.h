// The alarms of one ONVIF camera for the host: the first event procedure attached subscribes the camera to post
// its notifications to this host's listener, which hands them to every attached procedure; the subscription is
// renewed before it runs out, and the last procedure detached ends it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/ClosedBeforeDestruction.h"
#include "base/FanOut.h"
#include "onvif/framework/EventDeviceInfo.h"
#include "xenolink/IEventManager.h"
#include "xenolink/ServerInfo.h"
#include "xenolink/Timer.h"

namespace RPC::Onvif {

using Quelto::Component::ServerInfo;

class COnvifEventManager final : public CClosedBeforeDestruction, public Quelto::Manager::IEventManager {
public:
    // The two integers are not read.
    COnvifEventManager(const ServerInfo& info, int, int);

    // The client owns the manager: destroy does nothing.
    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    // Slots are not offered: false.
    bool attach(const EventProc& proc, int position) override;
    // From now on `proc` gets the camera's alarms. The first procedure subscribes the camera; false, leaving
    // nothing attached, when it cannot be reached or refuses, and on any login session but the main one.
    bool attach(const EventProc& proc) override;
    // `proc` gets its last stop edges and nothing after; a call of it on another thread has ended when detach
    // returns. The last procedure ends the subscription. False only on a login session other than the main one.
    bool detach(const EventProc& proc, bool wait) override;

    // None of these is offered: false, and the last error stays.
    bool checkTimeSection(const Json::Value& section) override;
    bool notify(const std::string& code, int index, Action action, const Json::Value* data,
                const Json::Value* extra) override;
    bool latchEvent(const EventProc& proc, const std::string& code, int index, int) override;
    bool enumEvents(const EventVisitor& visitor, const EventProc& proc) override;
    bool allocateEventID(unsigned long& id) override;
    bool getEventIndexes(const std::string& code, Json::Value& indexes) override;

    // The renewal timer's procedure: renews the subscription once less than 15 s of it are left, and subscribes
    // anew when the camera refuses. The argument is not read.
    void renew(unsigned long);

private:
    // Detaches every procedure still attached, which ends the subscription, and the renewals.
    void closeBeforeDestruction() override;
    bool isMainLogin(const char* refusal) const;
    // The fan-out's hooks: the subscription and its renewals.
    bool open();
    bool close();
    // Each of these runs under m_mutex.
    bool subscribe();
    void unsubscribe();
    // The subscription's life as the camera granted it, when that is shorter than the one asked for.
    void takeGrantedLifetime(const Json::Value& reply);

    const ServerInfo m_serverInfo;

    // Guards the subscription against its renewal; held while the camera is asked, which delays nobody but this
    // camera's callers.
    std::mutex m_mutex;
    std::string m_brand;
    std::string m_model;
    std::string m_localIp;
    std::string m_consumerAddress;
    std::string m_subscriptionAddress;
    bool m_hasSubscribed = false;
    uint64_t m_subscribeTime = 0;  // the monotonic ms of the last Subscribe or Renew that went through
    int64_t m_lifetime = 0;        // seconds asked for
    int64_t m_granted = 0;         // seconds granted, when fewer than asked; 0 otherwise
    EventDeviceInfo m_record;

    // The procedures attached, of which the first subscribes and the last unsubscribes. The event centre, where
    // each is registered too, hands them the alarms; this fan-out never calls them. Last, so that it goes first.
    TFanOut<std::string, int, Action, const Json::Value*, const Json::Value*> m_procs{
        {.entry = "COnvifEventManager::attach",
         .open = [this] { return open(); },
         .close = [this] { return close(); }}};

    XL_CLOSED_BY_DELETE(COnvifEventManager) = default;
};

// Renews the subscriptions of every attached event manager. Each manager has a renewal timer of its own, so
// that a camera that does not answer (10 s a try: Renew, then Subscribe) holds up no other camera's renewal,
// and taking one manager off waits for that manager's renewal alone.
class COnvifEventSubscriptionManager {
public:
    static COnvifEventSubscriptionManager& instance();

    // Starts the manager's renewals: the timer first runs after 5 s and then every 5 s. A manager listed
    // already stays as it is. True.
    bool add(COnvifEventManager* manager);
    // Stops the manager's renewals; a renewal of it that is under way has ended when this returns. True.
    bool remove(COnvifEventManager* manager);

    COnvifEventSubscriptionManager(const COnvifEventSubscriptionManager&) = delete;
    COnvifEventSubscriptionManager& operator=(const COnvifEventSubscriptionManager&) = delete;

private:
    COnvifEventSubscriptionManager() = default;
    ~COnvifEventSubscriptionManager() = delete;
    // At unload: no renewal runs on into the framework's own teardown.
    void stopAll();

    std::mutex m_mutex;  // guards the list only; never held while a camera is asked or a renewal awaited
    std::map<COnvifEventManager*, std::unique_ptr<Quelto::Bascor::CTimer>> m_renewals;
};

}  // namespace RPC::Onvif
