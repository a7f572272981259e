// Events by polling rather than by notification: on a thread of its own the handler reads a camera's event
// properties, creates a pull point, pulls its messages in a loop, maps each to a host alarm and emits a start
// or a stop edge at once. A pull point that the camera lost is unsubscribed and replaced.
//
//     const auto handler = makeClosed<CPullpointEventHandler>();
//     handler->setDeviceInfo(device, "AXIS", "P1346");
//     handler->attachProc(proc);
//     handler->start();
//     ...
//     handler->stop();  // ends the thread, then unsubscribes the pull point; deleting the handler stops it too
#pragma once

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/ClosedBeforeDestruction.h"
#include "xenolink/IEventManager.h"
#include "xenolink/Semaphore.h"
#include "xenolink/ServerInfo.h"
#include "xenolink/Thread.h"

namespace RPC::Onvif {

// The event operations that the handler runs on its camera, each (device, request, reply) with the result of
// the operation runner's wrapper of the same name; an operation left empty fails.
struct PullpointOperations {
    using Operation = std::function<bool(const Quelto::Component::ServerInfo&, Json::Value&, Json::Value&)>;

    // The operation runner's wrappers, which find the event service through the information cache.
    static PullpointOperations viaRunner();

    Operation getEventProperties;
    Operation createPullPointSubscription;
    Operation pullMessages;
    Operation unsubscribe;
};

// One pulled message: its topic, its property operation and its source and data items as {name, value} texts.
struct OnvifPullpointEventCharacter {
    using Items = std::vector<std::pair<std::string, std::string>>;

    // The host alarm that the message stands for; empty (and a line in the log) when none.
    std::string parseEventType() const;

    std::string topic;
    std::string propertyOperation;
    Items sourceItems;
    Items dataItems;
};

class CPullpointEventHandler final : public CClosedBeforeDestruction, public Quelto::Bascor::CThread {
public:
    using EventProc = Quelto::Manager::IEventManager::EventProc;
    using Action = Quelto::Manager::IEventManager::Action;

    CPullpointEventHandler() : CPullpointEventHandler(PullpointOperations::viaRunner()) {}
    explicit CPullpointEventHandler(PullpointOperations operations);

    // 0 when the thread runs, also when it ran already; -1 when it cannot be started.
    int start();
    // 0 when no thread ran; otherwise ends the thread, unsubscribes the pull point, whatever the camera says,
    // and gives 0; -1 when the thread could not be ended.
    int stop();

    // False for a procedure that is attached already or calls nothing, or when 32 are attached.
    bool attachProc(const EventProc& proc);
    // True when `proc` was attached, whether or not others remain. Called from outside `proc`, it returns once a
    // running call of `proc` has ended.
    bool detachProc(const EventProc& proc);

    // The camera to poll; call it before start. Always 0.
    int setDeviceInfo(const Quelto::Component::ServerInfo& device, const std::string& maker, const std::string& model);

    // Emits one edge for each message of a PullMessages reply that maps to a host alarm, on the channel of the
    // video source that its Source names (0 when none, or before the profiles were read); the properties type
    // the items' values. False when either is not an object.
    bool parseAndTriger(const Json::Value& reply, const Json::Value& properties);

protected:
    void threadProc() override;

private:
    struct Impl;

    void closeBeforeDestruction() override { stop(); }

    enum class Recovery {
        none,     // the last pull succeeded
        replace,  // the pull point is gone or the camera was unreachable: make a new one
        extend,   // the reply was lost: pull longer, and replace the pull point once its lifetime has run out
    };

    bool needsNewPullPoint(Recovery recovery);
    void storePullPoint(const Json::Value& reply);
    bool recordTimes(const Json::Value& reply);
    bool unsubscribePullPoint(Json::Value& reply);
    void addReferenceParameter(Json::Value& request) const;
    // Sleeps, or returns early once stop has begun; false then.
    bool pause(uint32_t milliseconds);
    bool running() const { return looping() && !m_stopping; }

    std::unique_ptr<Impl> m_impl;
    std::atomic<bool> m_stopping{false};
    Quelto::Bascor::CSemaphore m_wake;

    XL_CLOSED_BY_DELETE(CPullpointEventHandler);
};

}  // namespace RPC::Onvif
