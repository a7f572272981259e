// What keeps an exception from crossing into the host's code. A host calls the library through interfaces that
// answer a bool or a pointer; an exception there (std::bad_alloc above all, in a recorder run under a memory limit)
// finds no handler in the host and ends its process. Every public entry that can allocate runs through this.
#pragma once

#include <exception>
#include <new>
#include <utility>

#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Bascor {

// Answers what `call` answers; when it throws, logs why under `entry` ("stream open", ...) and answers `failed`.
template <class Result, class Call>
Result answerWithoutThrowing(const char* entry, Result failed, Call&& call) noexcept {
    const char* why = "an unknown exception";
    try {
        return std::forward<Call>(call)();
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
    }
    // The line is formatted on the stack; a logger that throws in turn loses the line, not the answer.
    try {
        logWarn(__FILE__, __LINE__, entry, "%s failed: %s\n", entry, why);
    } catch (...) {
    }
    return failed;
}

}  // namespace Quelto::Bascor
