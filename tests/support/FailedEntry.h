// A public entry made to fail its memory once, as in a host run under a memory limit.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "platform/runtime/NoThrow.h"
#include "support/RuntimeLogCapture.h"

namespace xltest {

// `call` reaches `entry` ("CPSIAClient::login") once with no memory to be had: it answers false, with one warning
// that says why and leaves nothing half done, so that the same call made again answers true.
inline void expectFailsOnceWithoutMemory(const char* entry, const std::function<bool()>& call) {
    SCOPED_TRACE(entry);
    {
        const RuntimeLogCapture log;
        Quelto::Bascor::Testing::failNextEntry(entry);
        const bool answered = call();
        const bool reached = !Quelto::Bascor::Testing::takeEntryFailure(entry);
        EXPECT_TRUE(reached) << "the call did not pass through the entry";
        EXPECT_FALSE(answered);
        const auto lines = log.messages(4);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(entry) + " failed: out of memory\n"), 1);
    }
    EXPECT_TRUE(call()) << "the call after the failed one";
}

}  // namespace xltest
