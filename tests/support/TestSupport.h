// What the tests share: waiting on a condition, and knowing whether this process has a network of its own.
#pragma once

#include <chrono>
#include <functional>

namespace xltest {

// True when the process runs in a network namespace of its own (see netns-run.sh).
bool haveOwnNetwork();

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
