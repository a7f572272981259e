// What the event tests share: a host's event procedure that records each edge with the library's clock, and
// moving that clock on until something has happened.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/TestSupport.h"
#include "xenolink/IEventManager.h"
#include "xenolink/Time.h"

namespace eventtest {

using Action = Quelto::Manager::IEventManager::Action;
using EventProc = Quelto::Manager::IEventManager::EventProc;
constexpr Action kStart = Action::kActionStart;
constexpr Action kStop = Action::kActionStop;

inline uint64_t now() { return Quelto::Bascor::CTime::getCurrentMilliSecond(); }

struct Edge {
    std::string code;
    Action action;
    uint64_t at = 0;  // the library's clock when it came
    int index = 0;    // the camera's channel

    bool operator==(const Edge& other) const {
        return code == other.code && action == other.action && index == other.index;
    }
    friend std::ostream& operator<<(std::ostream& out, const Edge& edge) {
        return out << edge.code << (edge.action == kStart ? " start" : " stop") << " on " << edge.index;
    }
};

// An edge on a channel other than the first.
inline Edge onChannel(int index, std::string code, Action action) { return {std::move(code), action, 0, index}; }

// One event procedure of the host.
class Host {
public:
    EventProc proc() { return EventProc(&Host::onEvent, this); }

    std::vector<Edge> edges() const {
        std::lock_guard lock(m_mutex);
        return m_edges;
    }
    size_t count() const { return edges().size(); }
    size_t count(Action action) const {
        size_t n = 0;
        for (const Edge& edge : edges())
            n += edge.action == action ? 1 : 0;
        return n;
    }

private:
    void onEvent(std::string code, int index, Action action, const Json::Value* data, const Json::Value* extra) {
        EXPECT_TRUE(data != nullptr && data->isNull());
        EXPECT_EQ(data, extra);
        std::lock_guard lock(m_mutex);
        m_edges.push_back({code, action, now(), index});
    }

    mutable std::mutex m_mutex;
    std::vector<Edge> m_edges;
};

// Moves the library's clock on by `stepMs` at a time until the condition holds; false when it still does not
// after some seconds of real time.
inline bool advanceUntil(const std::function<bool()>& condition, uint64_t stepMs = 100) {
    return xltest::waitFor(
        [&] {
            if (condition())
                return true;
            Quelto::Bascor::Testing::advanceClock(stepMs);
            return false;
        },
        std::chrono::seconds(20));
}

// Moves the clock on by `totalMs` at once and waits, while only real time moves it further, until the condition
// holds. An edge that a check times comes at the tick that is due, not at one of the steps that advanceUntil
// takes before a busy machine gets round to running the tick.
inline bool advanceOnceUntil(uint64_t totalMs, const std::function<bool()>& condition) {
    Quelto::Bascor::Testing::advanceClock(totalMs);
    return xltest::waitFor(condition);
}

// Moves the clock on by `totalMs` in steps, giving the timers and the threads that wake at each step `settle`
// of real time to run.
inline void advanceBy(uint64_t totalMs, uint64_t stepMs = 100,
                      std::chrono::milliseconds settle = std::chrono::milliseconds(2)) {
    for (uint64_t moved = 0; moved < totalMs; moved += stepMs) {
        Quelto::Bascor::Testing::advanceClock(stepMs);
        std::this_thread::sleep_for(settle);
    }
}

}  // namespace eventtest
