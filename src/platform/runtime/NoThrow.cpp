#include "platform/runtime/NoThrow.h"

#include <atomic>
#include <cstring>
#include <exception>
#include <new>

#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Bascor {

namespace {

std::atomic<const char*> g_failingEntry{nullptr};

// The line is formatted on the stack; a logger that throws in turn loses the line, not the answer.
void logWhy(const char* entry, const char* why) noexcept {
    try {
        logWarn(__FILE__, __LINE__, entry, "%s failed: %s\n", entry, why);
    } catch (...) {
    }
}

}  // namespace

void logCaught(const char* entry) noexcept {
    if (entry == nullptr)
        entry = "an entry";
    // Rethrown to learn its kind; the exception stays alive in the caller's handler meanwhile.
    try {
        throw;
    } catch (const std::bad_alloc&) {
        logWhy(entry, "out of memory");
    } catch (const std::exception& e) {
        logWhy(entry, e.what());
    } catch (...) {
        logWhy(entry, "an unknown exception");
    }
}

namespace Testing {

void failNextEntry(const char* entry) noexcept { g_failingEntry.store(entry, std::memory_order_release); }

bool takeEntryFailure(const char* entry) noexcept {
    const char* armed = g_failingEntry.load(std::memory_order_acquire);
    if (armed == nullptr || entry == nullptr || std::strcmp(armed, entry) != 0)
        return false;
    return g_failingEntry.compare_exchange_strong(armed, nullptr, std::memory_order_acq_rel);
}

}  // namespace Testing

}  // namespace Quelto::Bascor
