#include "support/TestSupport.h"

#include <cstdlib>
#include <thread>

namespace xltest {

bool haveOwnNetwork() { return std::getenv("XL_NETNS") != nullptr; }

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void waitToSeeNothingHappen(std::chrono::milliseconds quiet) { std::this_thread::sleep_for(quiet); }

}  // namespace xltest
