// What the simulators share: the programs' command lines and running until SIGINT or SIGTERM, and the reason
// phrases of HTTP replies.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace xlsim {

// One program's command line. Each option either takes the next argument as its value or is a flag; a mistake
// prints the problem and the usage to standard error and exits with 2.
class CommandLine {
public:
    using WithValue = std::map<std::string, std::function<void(const std::string& value)>>;
    using Flags = std::map<std::string, std::function<void()>>;

    CommandLine(const char* program, const char* usage) noexcept : m_program(program), m_usage(usage) {}

    // Calls the handler of each option in turn. A value that a handler cannot read as a number is a mistake.
    // False, once the usage is on standard output, when the line asks for it with --help or -h.
    bool parse(int argc, char** argv, const WithValue& withValue, const Flags& flags = {}) const;

    [[noreturn]] void fail(const std::string& problem) const;

private:
    const char* m_program;
    const char* m_usage;
};

// The reason phrase of an HTTP status code (RFC 9110, 15); "Status" for a code that the simulators do not send.
const char* httpReason(int status);

// Blocks SIGINT and SIGTERM in this thread, and so in the threads that it starts afterwards, so that
// waitForStopSignal receives them. Call before starting a simulator.
void blockStopSignals();
// Waits for SIGINT or SIGTERM; with a time-out, true when one came within it.
void waitForStopSignal();
bool waitForStopSignal(std::chrono::milliseconds timeout);

}  // namespace xlsim
