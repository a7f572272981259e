// The runtime's log lines, collected while a test looks at them.
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/RuntimeLog.h"

namespace xltest {

// While it lives, the runtime's lines come here instead of where they went before (the library's log, in a
// program that links it), and they go there again once it is gone, for the cases that follow in the same
// process. One lives at a time.
class RuntimeLogCapture {
public:
    struct Line {
        std::string file;
        int line;
        std::string function;
        int level;
        std::string message;
    };

    RuntimeLogCapture();
    ~RuntimeLogCapture();
    RuntimeLogCapture(const RuntimeLogCapture&) = delete;
    RuntimeLogCapture& operator=(const RuntimeLogCapture&) = delete;

    std::vector<Line> lines() const;
    // The messages of the lines at `level` or more urgent (a lower number: 4 is a warning).
    std::vector<std::string> messages(int level = 7) const;
    void clear();

private:
    Quelto::Bascor::LogHook m_before;
};

}  // namespace xltest
