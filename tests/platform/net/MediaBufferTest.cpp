/*
 * Checks how CMediaBuffer hands packets to its receivers, and how a receiver may leave while
 * packets flow. Collector plays the receiver: it keeps a copy of each packet's bytes and can run a
 * hook inside Put, which lets a test remove a receiver or hold it up in mid-delivery. The buffer's
 * Put answers how many receivers it fed, and a repeated add or removal answers -1.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/MediaBuffer.h"
#include "support/TestSupport.h"

using namespace Quelto::Tramnet;

namespace {

class Collector : public CLevel2Buffer_IF {
public:
    std::vector<std::string> packets;
    std::function<void()> during;

    int Put(const CMediaPacket& packet) override {
        packets.emplace_back(reinterpret_cast<const char*>(packet.data()), packet.length());
        // Comes last, and no member is used after it, because the hook may delete this object.
        if (during)
            during();
        return 0;
    }
};

CMediaPacket packetOf(const std::string& text) {
    return CMediaPacket(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace

TEST(MediaBuffer, FeedsEveryReceiverUntilItLeaves) {
    CMediaBuffer buffer;
    Collector first, second;
    EXPECT_EQ(buffer.Put(packetOf("nobody")), 0);
    EXPECT_EQ(buffer.AddLevel2Buffer(&first), 0);
    EXPECT_EQ(buffer.AddLevel2Buffer(&first), -1);
    EXPECT_EQ(buffer.AddLevel2Buffer(nullptr), -1);
    EXPECT_EQ(buffer.AddLevel2Buffer(&second), 0);
    EXPECT_EQ(buffer.Put(packetOf("$one")), 2);
    EXPECT_EQ(buffer.DelLevel2Buffer(&first), 0);
    EXPECT_EQ(buffer.DelLevel2Buffer(&first), -1);
    EXPECT_EQ(buffer.Put(packetOf("$two")), 1);
    EXPECT_EQ(first.packets, (std::vector<std::string>{"$one"}));
    EXPECT_EQ(second.packets, (std::vector<std::string>{"$one", "$two"}));

    std::vector<Collector> many(CMediaBuffer::kMaxReceivers);
    int added = 0;
    // The comparison adds 1 for each receiver accepted and 0 for the one that finds no place.
    for (Collector& each : many)
        added += buffer.AddLevel2Buffer(&each) == 0;
    EXPECT_EQ(added, static_cast<int>(CMediaBuffer::kMaxReceivers) - 1);  // `second` holds one place
}

TEST(MediaBuffer, AReceiverMayLeaveFromInsideItsOwnPut) {
    CMediaBuffer buffer;
    auto* leaving = new Collector;
    Collector staying;
    leaving->during = [&] {
        EXPECT_EQ(buffer.DelLevel2Buffer(leaving), 0);
        delete leaving;  // as a stream closed from its frame callback deletes its buffer
    };
    buffer.AddLevel2Buffer(leaving);
    buffer.AddLevel2Buffer(&staying);
    // The count includes the receiver that left during this very call; the next Put reaches only
    // the one that stayed.
    EXPECT_EQ(buffer.Put(packetOf("a")), 2);
    EXPECT_EQ(buffer.Put(packetOf("b")), 1);
    EXPECT_EQ(staying.packets, (std::vector<std::string>{"a", "b"}));
}

TEST(MediaBuffer, LeavingFromAnotherThreadWaitsForTheRunningPut) {
    CMediaBuffer buffer;
    Collector receiver;
    std::promise<void> entered, release;
    auto released = release.get_future().share();
    receiver.during = [&] {
        entered.set_value();
        released.wait();
    };
    buffer.AddLevel2Buffer(&receiver);
    std::thread session([&] { buffer.Put(packetOf("slow")); });
    // Waits until the session thread is inside the receiver's Put, so that the removal below
    // surely overlaps a delivery.
    entered.get_future().wait();

    std::atomic<bool> left{false};
    std::thread owner([&] {
        buffer.DelLevel2Buffer(&receiver);
        left = true;
    });
    xltest::waitToSeeNothingHappen(std::chrono::milliseconds(50));  // give a wrong DelLevel2Buffer time to return
    EXPECT_FALSE(left.load());
    receiver.during = nullptr;
    release.set_value();
    owner.join();
    session.join();
    EXPECT_TRUE(left.load());
    EXPECT_EQ(buffer.Put(packetOf("after")), 0);
    EXPECT_EQ(receiver.packets, (std::vector<std::string>{"slow"}));
}
