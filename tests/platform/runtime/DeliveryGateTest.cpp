#include "platform/runtime/DeliveryGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "support/TestSupport.h"

using namespace std::chrono_literals;
using Quelto::Bascor::CDeliveryGate;

namespace {

// A delivery on a thread of its own that stays inside until it is let go.
class HeldDelivery {
public:
    explicit HeldDelivery(CDeliveryGate& gate) {
        m_thread = std::thread([this, &gate] {
            if (const CDeliveryGate::Pass pass = gate.enter()) {
                m_inside = true;
                while (!m_go)
                    std::this_thread::yield();
            }
            m_inside = false;
        });
        EXPECT_TRUE(xltest::waitFor([&] { return m_inside.load(); }));
    }
    ~HeldDelivery() { end(); }
    void end() {
        m_go = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool inside() const { return m_inside; }

private:
    std::atomic<bool> m_inside{false}, m_go{false};
    std::thread m_thread;
};

}  // namespace

// A delivery closes the gate from inside while a later one runs on another thread: the close returns at once,
// where a gate that knew only the last thread to enter waited for ever.
TEST(CDeliveryGate, ACloseFromInsideADeliveryReturnsBesideAnotherThreadsDelivery) {
    CDeliveryGate gate;
    std::atomic<bool> entered{false};
    std::atomic<HeldDelivery*> other{nullptr};
    auto inside = std::async(std::launch::async, [&] {
        const CDeliveryGate::Pass pass = gate.enter();
        EXPECT_TRUE(pass);
        entered = true;
        while (other.load() == nullptr || !other.load()->inside())
            std::this_thread::yield();
        gate.close();
        return true;
    });
    ASSERT_TRUE(xltest::waitFor([&] { return entered.load(); }));
    HeldDelivery later(gate);
    other = &later;
    ASSERT_EQ(inside.wait_for(5s), std::future_status::ready) << "the close from inside did not return";
    EXPECT_TRUE(later.inside());
    EXPECT_FALSE(gate.enter()) << "nothing starts once closed";
}

// From outside, close returns once every delivery has ended, and nested passes count as one delivery.
TEST(CDeliveryGate, ACloseFromOutsideWaitsForTheDeliveriesUnderWay) {
    CDeliveryGate gate;
    {
        const CDeliveryGate::Pass outer = gate.enter();
        const CDeliveryGate::Pass inner = gate.enter();
        EXPECT_TRUE(outer && inner);
    }
    HeldDelivery first(gate), second(gate);
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        gate.close();
        closed = true;
    });
    xltest::waitToSeeNothingHappen(100ms);
    EXPECT_FALSE(closed);
    first.end();
    xltest::waitToSeeNothingHappen(50ms);
    EXPECT_FALSE(closed);
    second.end();
    closer.join();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(gate.closed());
}

// A drain waits for the delivery under way from another thread and lets new ones through; from inside a
// delivery it returns at once, and a pass of another gate does not count as being inside this one.
TEST(CDeliveryGate, ADrainWaitsForTheDeliveriesUnderWayAndLeavesTheGateOpen) {
    CDeliveryGate gate, other;
    {
        const CDeliveryGate::Pass pass = gate.enter();
        gate.drain();
    }
    auto held = std::make_unique<HeldDelivery>(gate);
    std::atomic<bool> drained{false};
    std::thread drainer([&] {
        const CDeliveryGate::Pass elsewhere = other.enter();
        gate.drain();
        drained = true;
    });
    xltest::waitToSeeNothingHappen(100ms);
    EXPECT_FALSE(drained) << "the drain did not wait for the delivery under way";
    held->end();
    drainer.join();
    EXPECT_TRUE(drained);
    EXPECT_FALSE(gate.closed());
    EXPECT_TRUE(gate.enter()) << "a drained gate still lets deliveries through";
}
