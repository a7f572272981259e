// What lets a receiver be closed while deliveries to it may be running on other threads: once close has
// returned, no delivery to it runs and none starts. A receiver may also be closed from inside a delivery to it
// (a callback that detaches itself); close then stops further deliveries and returns at once, without waiting
// for itself or for deliveries on other threads, which could be waiting for it in turn.
//
//     if (auto pass = gate.enter())
//         procedure(...);
//     ...
//     gate.close();  // from anywhere, the procedure's own call included
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace RPC {

class CDeliveryGate {
public:
    // One delivery, from enter to the end of the pass; an empty pass lets nothing through.
    class Pass {
    public:
        Pass() = default;
        Pass(Pass&& other) noexcept : m_gate(std::exchange(other.m_gate, nullptr)) {}
        Pass& operator=(Pass&& other) noexcept {
            if (this != &other) {
                end();
                m_gate = std::exchange(other.m_gate, nullptr);
            }
            return *this;
        }
        ~Pass() { end(); }

        explicit operator bool() const { return m_gate != nullptr; }

    private:
        friend class CDeliveryGate;
        explicit Pass(CDeliveryGate* gate) : m_gate(gate) {}
        void end() {
            if (CDeliveryGate* gate = std::exchange(m_gate, nullptr))
                gate->leave();
        }

        CDeliveryGate* m_gate = nullptr;
    };

    CDeliveryGate() = default;
    CDeliveryGate(const CDeliveryGate&) = delete;
    CDeliveryGate& operator=(const CDeliveryGate&) = delete;

    // A pass for one delivery; an empty one once the gate is closed.
    [[nodiscard]] Pass enter() {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return Pass();
        const auto self = std::this_thread::get_id();
        const auto found = find(self);
        if (found != m_running.end())
            ++found->second;
        else
            m_running.emplace_back(self, 1);
        return Pass(this);
    }

    // Lets no delivery start from now on. From a thread that is not delivering through this gate, it returns
    // once the deliveries under way have ended; from inside a delivery, at once.
    void close() {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        if (find(std::this_thread::get_id()) != m_running.end())
            return;
        m_idle.wait(lock, [&] { return m_running.empty(); });
    }

    bool closed() const {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

private:
    using Running = std::vector<std::pair<std::thread::id, int>>;  // threads delivering, with their depth

    Running::iterator find(std::thread::id thread) {
        return std::find_if(m_running.begin(), m_running.end(),
                            [&](const auto& entry) { return entry.first == thread; });
    }

    void leave() {
        std::lock_guard lock(m_mutex);
        const auto found = find(std::this_thread::get_id());
        if (found != m_running.end() && --found->second == 0)
            m_running.erase(found);
        if (m_running.empty())
            m_idle.notify_all();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_idle;
    Running m_running;
    bool m_closed = false;
};

}  // namespace RPC
