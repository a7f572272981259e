#include "support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

namespace {

// Calls `use` with the fields of each line of /proc/net/udp whose socket is bound to local port `port`. A line
// a socket, after a line of names: "sl local_address rem_address st tx_queue:rx_queue ... drops", the address
// as "0100007F:13C4" (hexadecimal, the port after the colon), the queues in hexadecimal, the drops last.
void forEachUdpSocket(uint16_t port, const std::function<void(const std::vector<std::string>&)>& use) {
    std::ifstream table("/proc/net/udp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string field; words >> field;)
            fields.push_back(field);
        if (fields.size() < 5)
            continue;
        const size_t colon = fields[1].find(':');
        if (colon != std::string::npos && std::stoul(fields[1].substr(colon + 1), nullptr, 16) == port)
            use(fields);
    }
}

}  // namespace

uint64_t udpReceiveDrops(uint16_t port) {
    uint64_t drops = 0;
    forEachUdpSocket(port, [&](const std::vector<std::string>& fields) { drops += std::stoull(fields.back()); });
    return drops;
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
