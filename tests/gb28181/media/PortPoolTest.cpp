// The media port pool: the order in which ports are handed out, what blocks a port, and that a busy port
// makes the search go on rather than fail, while GB28181 and KZPL share one table.
#include <gtest/gtest.h>

#include <algorithm>

#include "MediaTestSupport.h"
#include "base/MediaPortPool.h"
#include "gb28181/media/GB28181PortPool.h"

namespace {

using RPC::MediaPortPool;
using namespace RPC::GB28181;

TEST(PortPool, HandsOutPairsAndSinglePortsInOrderFromIndependentCounters) {
    int rtp = 0, rtcp = 0;
    ASSERT_TRUE(getFreePortPair(kMediaPortLow, kMediaPortHigh, rtp, rtcp));
    EXPECT_EQ(rtp, 20002);
    EXPECT_EQ(rtcp, 20003);
    EXPECT_EQ(getFreePort(kMediaPortLow, kMediaPortHigh), 20001);
    ASSERT_TRUE(getFreePortPair(kMediaPortLow, kMediaPortHigh, rtp, rtcp));
    EXPECT_EQ(rtp, 20004);
    // The single counter reaches the held pair and steps over both of its ports.
    EXPECT_EQ(getFreePort(kMediaPortLow, kMediaPortHigh), 20006);

    EXPECT_TRUE(releasePort(20001));
    EXPECT_TRUE(releasePort(20001)) << "a port that is not held is no failure";
    EXPECT_FALSE(MediaPortPool::instance().held(20001));
}

TEST(PortPool, WrapsToTheLowerEndAndGoesRoundOnceAtMost) {
    MediaPortPool pool;
    MediaPortPool::Cursor pairs, singles;
    // A range of six ports: pairs at 20002, 20004, then 20000 after the wrap.
    EXPECT_EQ(pool.takePair(pairs, 20000, 20005)->rtp, 20002);
    EXPECT_EQ(pool.takePair(pairs, 20000, 20005)->rtp, 20004);
    EXPECT_EQ(pool.takePair(pairs, 20000, 20005)->rtp, 20000);
    EXPECT_FALSE(pool.takePair(pairs, 20000, 20005)) << "every pair is held";
    EXPECT_EQ(pool.take(singles, 20000, 20005), -1);

    EXPECT_TRUE(pool.release(20003));
    EXPECT_FALSE(pool.takePair(pairs, 20000, 20005)) << "half a pair is not a pair";
    EXPECT_EQ(pool.take(singles, 20000, 20005), 20003);
    EXPECT_FALSE(pool.release(20003 + 100)) << "never held";
}

TEST(PortPool, ABusyPortMakesTheSearchGoOnToTheNext) {
    // Another program holds 20001 and 20003; the range is otherwise free.
    gbtest::Device other1("0.0.0.0", 20001), other2("0.0.0.0", 20003);
    ASSERT_FALSE(MediaPortPool::isFree(20001));
    MediaPortPool pool;
    MediaPortPool::Cursor singles, pairs;
    EXPECT_EQ(pool.take(singles, 20000, 20010), 20002);
    EXPECT_EQ(pool.take(singles, 20000, 20010), 20004);
    // 20002 is held (and 20003 busy), 20004 is held: the first free pair is 20006/20007.
    const auto pair = pool.takePair(pairs, 20000, 20010);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->rtp, 20006);
    EXPECT_EQ(pair->rtcp, 20007);
}

TEST(PortPool, TwoProtocolsOverOverlappingRangesNeverShareAPort) {
    // KZPL walks 20000..30000 with its own cursor through the same table as GB28181.
    MediaPortPool::Cursor kzpl;
    std::vector<int> taken;
    for (int i = 0; i < 20; ++i) {
        int rtp = 0, rtcp = 0;
        ASSERT_TRUE(getFreePortPair(kMediaPortLow, kMediaPortHigh, rtp, rtcp));
        taken.insert(taken.end(), {rtp, rtcp, getFreePort(kMediaPortLow, kMediaPortHigh)});
        taken.push_back(MediaPortPool::instance().take(kzpl, 20000, 30000));
    }
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::adjacent_find(taken.begin(), taken.end()), taken.end()) << "a port was handed out twice";
    EXPECT_EQ(std::count(taken.begin(), taken.end(), -1), 0);
}

TEST(PortPool, RefusesRangesOutsideThePortNumbers) {
    MediaPortPool pool;
    MediaPortPool::Cursor cursor;
    EXPECT_EQ(pool.take(cursor, 0, 10), -1);
    EXPECT_EQ(pool.take(cursor, 65535, 70000), -1);
    EXPECT_EQ(pool.take(cursor, 30000, 20000), -1);
    EXPECT_FALSE(pool.takePair(cursor, 20000, 20000)) << "no room for two";
}

}  // namespace
