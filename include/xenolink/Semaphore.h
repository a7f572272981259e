// A counting semaphore. Its waits are measured on the monotonic clock, which tests may advance.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "xenolink/Export.h"

namespace Quelto::Bascor {

class XL_PLATFORM_API CSemaphore {
public:
    explicit CSemaphore(unsigned initialCount = 0) : m_count(initialCount) {}
    CSemaphore(const CSemaphore&) = delete;
    CSemaphore& operator=(const CSemaphore&) = delete;

    // Takes one count, waiting at most `milliseconds` for a post; answers whether it got one.
    bool pend(uint32_t milliseconds);
    // Takes one count, waiting as long as it takes.
    void pend();
    // Adds one count and wakes one waiter.
    void post();

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    unsigned m_count;
};

}  // namespace Quelto::Bascor
