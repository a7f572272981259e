// Cuts a fuzzer's input into the pieces that a target hands on: a choice byte, and records of a length given by
// two bytes (big-endian), as the datagrams or reads of one session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace XlFuzz {

class Input {
public:
    Input(const uint8_t* data, size_t size) : m_rest(data, size) {}

    bool empty() const { return m_rest.empty(); }
    std::span<const uint8_t> rest() const { return m_rest; }
    std::string_view restText() const { return text(m_rest); }

    // The next byte, or 0 at the end.
    uint8_t byte() {
        if (m_rest.empty())
            return 0;
        const uint8_t value = m_rest[0];
        m_rest = m_rest.subspan(1);
        return value;
    }

    // The next record: a length, then that many bytes (fewer at the end).
    std::span<const uint8_t> record() {
        const size_t length = size_t{byte()} << 8 | byte();
        const size_t taken = length < m_rest.size() ? length : m_rest.size();
        const auto piece = m_rest.first(taken);
        m_rest = m_rest.subspan(taken);
        return piece;
    }
    std::string_view recordText() { return text(record()); }

    static std::string_view text(std::span<const uint8_t> bytes) {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }

private:
    std::span<const uint8_t> m_rest;
};

// Ends the run when a target's set-up (a simulated device, a server, a client) did not come up: without it no
// input would reach the parser, and a run that fuzzed nothing must not pass.
[[noreturn]] inline void setUpFailed(const char* what) {
    std::fprintf(stderr, "fuzz target set-up failed: %s\n", what);
    std::abort();
}

}  // namespace XlFuzz
