// What the tests share: waiting on a condition, and knowing whether this process has a network of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace xltest {

// True when the process runs in a network namespace of its own (see netns-run.sh).
bool haveOwnNetwork();

// Datagrams that this network namespace took in and could not deliver, for want of room in a receive buffer
// (RcvbufErrors) or for another fault (InErrors, which counts them all), from the Udp line of /proc/net/snmp.
// Each test case runs in a namespace of its own (netns-run.sh), so they are the test's: a test over UDP loopback
// may miss exactly what they grew by.
uint64_t udpReceiveDrops();
// What the sockets bound to local UDP port `port` dropped for want of room, in this namespace (the drops column
// of /proc/net/udp): one peer's losses apart from everything else's.
uint64_t udpReceiveDrops(uint16_t port);

// The processor time that the calling thread has used: the cost of work done in it, which a busy machine or a
// slow start does not stretch as it stretches the time on the clock.
std::chrono::nanoseconds threadCpuTime();

// Polls `condition` until it holds or `timeout` passes; answers its last value.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Lets `quiet` pass before a test checks that something did not happen in it (no request went out, no frame or
// event came): there is no condition to wait on, only the time in which it would have happened.
void waitToSeeNothingHappen(std::chrono::milliseconds quiet);

}  // namespace xltest

// Skips the test where it needs fixed ports or multicast and the process shares the machine's network.
#define XL_REQUIRE_OWN_NETWORK()                                                                \
    do {                                                                                        \
        if (!::xltest::haveOwnNetwork())                                                        \
            GTEST_SKIP() << "needs a network namespace of its own, which this machine refuses"; \
    } while (0)
