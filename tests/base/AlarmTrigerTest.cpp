#include "base/AlarmTriger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xenolink/Time.h"

using Quelto::Bascor::CTime;
using Quelto::Bascor::Testing::advanceClock;
using RPC::CAlarmTriger;
using Action = CAlarmTriger::Action;

namespace {

struct Edge {
    std::string code;
    Action action;
    uint64_t at;  // ms after the test's start
};

// The host's event procedure, recording each edge with the time it came.
class Host {
public:
    Host() { m_signal.attach(CAlarmTriger::EventSignal::Proc(&Host::onEvent, this)); }

    CAlarmTriger::EventSignal* signal() { return &m_signal; }
    const std::vector<Edge>& edges() const { return m_edges; }
    uint64_t now() const { return CTime::getCurrentMilliSecond() - m_start; }

    // The user's timer: a tick every 600 ms, `count` times.
    void ticks(CAlarmTriger& trigger, int count) {
        for (int i = 0; i < count; ++i) {
            advanceClock(600);
            trigger.onTimer();
        }
    }

private:
    void onEvent(std::string code, int index, Action action, const Json::Value* data, const Json::Value* extra) {
        EXPECT_EQ(index, 0);
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(data->isNull());
        EXPECT_EQ(data, extra);
        m_edges.push_back(Edge{code, action, now()});
    }

    CAlarmTriger::EventSignal m_signal{32};
    std::vector<Edge> m_edges;
    uint64_t m_start = CTime::getCurrentMilliSecond();
};

}  // namespace

TEST(CAlarmTriger, TurnsOneNotificationIntoAStartAndAStopEdge) {
    Host host;
    CAlarmTriger trigger;
    trigger.setAlarm(host.signal(), "VideoMotion");
    trigger.triger(2000, "");
    trigger.onTimer();
    EXPECT_TRUE(host.edges().empty()) << "the start edge waits 100 ms";

    host.ticks(trigger, 6);
    ASSERT_EQ(host.edges().size(), 2u);
    EXPECT_EQ(host.edges()[0].code, "VideoMotion");
    EXPECT_EQ(host.edges()[0].action, Action::kActionStart);
    EXPECT_GE(host.edges()[0].at, 100u);
    EXPECT_LE(host.edges()[0].at, 700u);
    EXPECT_EQ(host.edges()[1].action, Action::kActionStop);
    EXPECT_GE(host.edges()[1].at, 2000u);
    EXPECT_LE(host.edges()[1].at, 2600u);

    host.ticks(trigger, 5);
    EXPECT_EQ(host.edges().size(), 2u);
}

TEST(CAlarmTriger, ExtendsTheAlarmWhileNotificationsKeepComing) {
    Host host;
    CAlarmTriger trigger;
    trigger.setAlarm(host.signal(), "VideoMotion");
    uint64_t last = 0;
    for (int second = 0; second < 10; ++second) {
        trigger.triger(2000, "");
        last = host.now();
        for (int i = 0; i < 10; ++i) {
            advanceClock(100);
            if (i % 6 == 5)
                trigger.onTimer();
        }
    }
    host.ticks(trigger, 5);
    ASSERT_EQ(host.edges().size(), 2u);
    EXPECT_EQ(host.edges()[0].action, Action::kActionStart);
    EXPECT_LE(host.edges()[0].at, 700u);
    EXPECT_EQ(host.edges()[1].action, Action::kActionStop);
    EXPECT_GE(host.edges()[1].at - last, 2000u);
    EXPECT_LE(host.edges()[1].at - last, 2600u);
}

TEST(CAlarmTriger, EndsTheOldAlarmAtOnceWhenAnotherCodeComes) {
    Host host;
    CAlarmTriger trigger;
    trigger.setAlarm(host.signal(), "VideoMotion");
    trigger.triger(2000, "");
    trigger.triger(2000, "VideoBlind");  // before the first start edge was due: the host never saw it
    EXPECT_TRUE(host.edges().empty());

    host.ticks(trigger, 1);
    ASSERT_EQ(host.edges().size(), 1u);
    EXPECT_EQ(host.edges()[0].code, "VideoBlind");
    EXPECT_EQ(host.edges()[0].action, Action::kActionStart);

    trigger.triger(2000, "VideoLoss");  // the started one ends at once
    ASSERT_EQ(host.edges().size(), 2u);
    EXPECT_EQ(host.edges()[1].code, "VideoBlind");
    EXPECT_EQ(host.edges()[1].action, Action::kActionStop);

    trigger.triger(2000, "");  // an empty code extends the current one
    host.ticks(trigger, 5);
    ASSERT_EQ(host.edges().size(), 4u);
    EXPECT_EQ(host.edges()[2].code, "VideoLoss");
    EXPECT_EQ(host.edges()[2].action, Action::kActionStart);
    EXPECT_EQ(host.edges()[3].code, "VideoLoss");
    EXPECT_EQ(host.edges()[3].action, Action::kActionStop);
}

// A camera that reports a state change (active when motion starts, inactive when it ends) holds its alarm for
// as long as the condition lasts, and ends it at the next tick after the inactive report.
TEST(CAlarmTriger, HoldsAnAlarmUntilItIsReleased) {
    Host host;
    CAlarmTriger trigger;
    trigger.setAlarm(host.signal(), "VideoMotion");
    trigger.triger(CAlarmTriger::kUntilReleased, "");
    host.ticks(trigger, 14);  // 8.4 s
    ASSERT_EQ(host.edges().size(), 1u);
    EXPECT_EQ(host.edges()[0].action, Action::kActionStart);
    trigger.release();
    EXPECT_EQ(host.edges().size(), 1u) << "the stop edge comes with the tick";
    host.ticks(trigger, 1);
    ASSERT_EQ(host.edges().size(), 2u);
    EXPECT_EQ(host.edges()[1].action, Action::kActionStop);
    EXPECT_GE(host.edges()[1].at, 8400u);

    // Released before its start edge was due: both edges at the next tick, in order.
    trigger.triger(2000, "");
    trigger.release();
    host.ticks(trigger, 1);
    ASSERT_EQ(host.edges().size(), 4u);
    EXPECT_EQ(host.edges()[2].action, Action::kActionStart);
    EXPECT_EQ(host.edges()[3].action, Action::kActionStop);

    // Nothing to release: nothing happens.
    trigger.release();
    host.ticks(trigger, 5);
    EXPECT_EQ(host.edges().size(), 4u);
}

TEST(CAlarmTriger, GivesBothEdgesInOneTickWhenTheHoldEndsBeforeIt) {
    Host host;
    CAlarmTriger trigger;
    trigger.setAlarm(host.signal(), "AlarmLocal");
    trigger.triger(300, "");
    host.ticks(trigger, 1);
    ASSERT_EQ(host.edges().size(), 2u);
    EXPECT_EQ(host.edges()[0].action, Action::kActionStart);
    EXPECT_EQ(host.edges()[1].action, Action::kActionStop);
}

TEST(CAlarmTriger, EndsWithOneStopEdgeOnlyForAStartedAlarmAndThenSaysNothing) {
    Host host;
    {
        CAlarmTriger never;
        never.setAlarm(host.signal(), "VideoLoss");
        CAlarmTriger notYetStarted;
        notYetStarted.setAlarm(host.signal(), "VideoLoss");
        notYetStarted.triger(2000, "");
        CAlarmTriger over;
        over.setAlarm(host.signal(), "VideoBlind");
        over.triger(300, "");
        host.ticks(over, 1);
    }
    ASSERT_EQ(host.edges().size(), 2u) << "no stop edge for an alarm that never started or already stopped";
    EXPECT_EQ(host.edges()[1].action, Action::kActionStop);

    {
        CAlarmTriger trigger;
        trigger.setAlarm(host.signal(), "VideoMotion");
        trigger.triger(2000, "");
        host.ticks(trigger, 1);
        ASSERT_EQ(host.edges().size(), 3u);
        trigger.stop();
        trigger.stop();
        trigger.triger(2000, "VideoBlind");
        host.ticks(trigger, 5);
    }
    ASSERT_EQ(host.edges().size(), 4u);
    EXPECT_EQ(host.edges()[3].code, "VideoMotion");
    EXPECT_EQ(host.edges()[3].action, Action::kActionStop);
}
