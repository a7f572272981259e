#include "SimCommon.h"

#include <pthread.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace xlsim {

namespace {

sigset_t stopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

bool CommandLine::parse(int argc, char** argv, const WithValue& withValue, const Flags& flags) const {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << m_usage;
            return false;
        }
        try {
            if (const auto flag = flags.find(arg); flag != flags.end()) {
                flag->second();
            } else if (const auto option = withValue.find(arg); option != withValue.end()) {
                if (i + 1 >= argc)
                    fail(arg + " needs a value");
                option->second(argv[++i]);
            } else {
                fail("unknown option " + arg);
            }
        } catch (const std::logic_error&) {
            fail("bad value for " + arg);
        }
    }
    return true;
}

void CommandLine::fail(const std::string& problem) const {
    std::cerr << m_program << ": " << problem << "\n" << m_usage;
    std::exit(2);  // NOLINT(concurrency-mt-unsafe): the command line is read before anything starts a thread
}

const char* httpReason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

void blockStopSignals() {
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void waitForStopSignal() {
    const sigset_t set = stopSignals();
    int signal = 0;
    sigwait(&set, &signal);
}

bool waitForStopSignal(std::chrono::milliseconds timeout) {
    const sigset_t set = stopSignals();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    const timespec wait{seconds.count(), std::chrono::nanoseconds(timeout - seconds).count()};
    return sigtimedwait(&set, nullptr, &wait) > 0;
}

}  // namespace xlsim
