// What this process writes to one of its standard streams while the capture lives, in a file of the test's own,
// for tests that count what a flood makes the library print. The test case runs in a process of its own.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace xltest {

class CapturedOutput {
public:
    // `fd` is 1 or 2.
    explicit CapturedOutput(int fd)
        : m_fd(fd),
          m_path(std::filesystem::path(::testing::TempDir()) /
                 ("captured-" + std::to_string(::getpid()) + "-" + std::to_string(fd))) {
        std::fflush(nullptr);
        m_saved = ::dup(fd);
        const int file = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(file, fd);
        ::close(file);
    }
    ~CapturedOutput() {
        restore();
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Ends the capture (once) and answers what was written meanwhile.
    std::string text() {
        restore();
        std::ifstream in(m_path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    void restore() {
        if (m_saved < 0)
            return;
        std::fflush(nullptr);
        ::dup2(m_saved, m_fd);
        ::close(m_saved);
        m_saved = -1;
    }

    int m_fd;
    std::filesystem::path m_path;
    int m_saved = -1;
};

inline size_t countLines(const std::string& text) {
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    return lines;
}

}  // namespace xltest
