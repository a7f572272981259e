#include "support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace xltest {

bool haveOwnNetwork() { return std::getenv("XL_NETNS") != nullptr; }

uint64_t udpReceiveDrops() {
    // Two lines: the names, then their values.
    std::ifstream snmp("/proc/net/snmp");
    std::string names, values;
    while (std::getline(snmp, names) && names.rfind("Udp: ", 0) != 0) {
    }
    std::getline(snmp, values);
    std::istringstream nameStream(names), valueStream(values);
    uint64_t inErrors = 0, rcvbufErrors = 0;
    std::string name, value;
    while (nameStream >> name && valueStream >> value) {
        if (name == "InErrors")
            inErrors = std::stoull(value);
        else if (name == "RcvbufErrors")
            rcvbufErrors = std::stoull(value);
    }
    return std::max(inErrors, rcvbufErrors);
}

std::chrono::nanoseconds threadCpuTime() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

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
