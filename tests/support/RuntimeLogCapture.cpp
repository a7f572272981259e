/*
 * Collects log lines through a hook into one list for the whole process, guarded by a mutex, which
 * outlives each capture.
 */
#include "RuntimeLogCapture.h"

#include <cassert>
#include <mutex>

namespace xltest {

namespace {

std::mutex g_mutex;
std::vector<RuntimeLogCapture::Line> g_lines;

// The hook is handed no capture object, so the lines go to globals.
void collect(const char* file, int line, const char* function, int level, const char* message) {
    std::lock_guard lock(g_mutex);
    g_lines.push_back({file, line, function, level, message});
}

}  // namespace

RuntimeLogCapture::RuntimeLogCapture() {
    // Emptied before the hook is set: lines left by an earlier capture go, and none of this one's
    // are lost.
    clear();
    m_before = Quelto::Bascor::setLogHook(&collect);
    assert(m_before != &collect && "one capture at a time");
}

RuntimeLogCapture::~RuntimeLogCapture() { Quelto::Bascor::setLogHook(m_before); }

std::vector<RuntimeLogCapture::Line> RuntimeLogCapture::lines() const {
    std::lock_guard lock(g_mutex);
    return g_lines;
}

std::vector<std::string> RuntimeLogCapture::messages(int level) const {
    std::lock_guard lock(g_mutex);
    std::vector<std::string> found;
    // With level 4, a line at 4 is kept and one at 5 left out.
    for (const Line& line : g_lines)
        if (line.level <= level)
            found.push_back(line.message);
    return found;
}

void RuntimeLogCapture::clear() {
    std::lock_guard lock(g_mutex);
    g_lines.clear();
}

}  // namespace xltest
