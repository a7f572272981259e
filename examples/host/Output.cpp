#include "Output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "JsonText.h"

namespace xlhost {

namespace {

std::mutex g_outputMutex;
std::FILE* g_results = stdout;
bool g_progressOpen = false;

void emit(const std::string& text) {
    const std::lock_guard lock(g_outputMutex);
    std::fputs(text.c_str(), g_results);
    std::fputc('\n', g_results);
    std::fflush(g_results);
}

// The library's log, read line by line from the pipe that its standard output is.
class LogReader {
public:
    void start(int pipe, int sink) {
        m_thread = std::thread([this, pipe, sink] { run(pipe, sink); });
        m_thread.detach();  // it reads until the process ends
    }

    // Waits until every line written before the call has been read.
    StreamEnd lastStreamEnd() {
        sync();
        const std::lock_guard lock(m_mutex);
        return m_end;
    }

    bool requestUnanswered() {
        sync();
        const std::lock_guard lock(m_mutex);
        return m_requestUnanswered;
    }

    LoginEnd loginEnd() {
        sync();
        const std::lock_guard lock(m_mutex);
        return m_login;
    }

private:
    static constexpr const char* kMark = "\x01xenolink-host mark ";

    void sync() {
        const unsigned long mark = ++m_marksSent;
        // Written without the lock, which the reader takes for each line: a full pipe waits for the reader.
        std::fflush(stdout);
        std::fprintf(stdout, "%s%lu\n", kMark, mark);
        std::fflush(stdout);
        std::unique_lock lock(m_mutex);
        m_marked.wait_for(lock, std::chrono::seconds(2), [&] { return m_marksSeen >= mark; });
    }

    void run(int pipe, int sink) {
        std::string pending;
        char buffer[4096];
        for (ssize_t got; (got = ::read(pipe, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR);) {
            pending.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                take(pending.substr(0, end + 1), sink);
        }
    }

    void take(const std::string& line, int sink) {
        const std::lock_guard lock(m_mutex);
        if (line.rfind(kMark, 0) == 0) {
            m_marksSeen = std::strtoul(line.c_str() + std::strlen(kMark), nullptr, 10);
            m_marked.notify_all();
            return;
        }
        if (sink >= 0)
            (void)!::write(sink, line.data(), line.size());
        // "stream refused: H265", and "RTSP session with ... ended (N, name): DESCRIBE answered 404 Not Found"
        // or "...: the server does not offer the transport asked for (461)".
        if (const std::size_t at = line.find("stream refused: "); at != std::string::npos)
            m_end.refusedCodec = line.substr(at + 16, line.find_first_of(" \r\n", at + 16) - at - 16);
        if (const std::size_t at = line.find(" ended (");
            at != std::string::npos && line.find("RTSP session with ") != std::string::npos) {
            m_end.rtspReason = std::atoi(line.c_str() + at + 8);
            const std::size_t detail = line.find("): ", at);
            m_end.rtspDetail = detail == std::string::npos
                                   ? std::string()
                                   : line.substr(detail + 3, line.find_last_not_of("\r\n") + 1 - detail - 3);
            m_end.transportRefused = line.find("does not offer the transport") != std::string::npos;
        }
        // "COnvifClient::login ...: the device took the request but did not answer in 5005 ms", and a brand
        // client's "the camera left a second request unanswered in a row".
        if (line.find("did not answer in ") != std::string::npos ||
            line.find(" request unanswered") != std::string::npos)
            m_requestUnanswered = true;
        // "COnvifClient::login 192.0.2.10-80 not authorized: the device refused the credentials", and
        // "COnvifClient::login 192.0.2.10-80 failed at GetProfiles: its reply cannot be read".
        if (line.find("COnvifClient::login ") != std::string::npos) {
            if (line.find("the device refused the credentials") != std::string::npos)
                m_login.credentialsRefused = true;
            if (const std::size_t at = line.find(" failed at "); at != std::string::npos)
                m_login.failedRequest = line.substr(at + 11, line.find_last_not_of("\r\n") + 1 - at - 11);
        }
        // "sip: a REGISTER from 192.0.2.20:5060 is refused: its digest answer does not match the password"
        if (const std::size_t at = line.find("sip: a REGISTER from "); at != std::string::npos)
            m_refusedRegister = line.substr(at + 16, line.find_last_not_of("\r\n") + 1 - at - 16);
    }

public:
    std::string refusedRegister() {
        const std::lock_guard lock(m_mutex);
        return m_refusedRegister;
    }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_marked;
    std::atomic<unsigned long> m_marksSent{0};
    unsigned long m_marksSeen = 0;
    StreamEnd m_end;
    bool m_requestUnanswered = false;
    LoginEnd m_login;
    std::string m_refusedRegister;
};

LogReader* g_log = nullptr;

}  // namespace

void takeStandardOutput(bool verbose) {
    std::fflush(stdout);
    const int results = ::dup(STDOUT_FILENO);
    if (results < 0)
        return;  // no standard output to keep apart: results and log share it
    ::fcntl(results, F_SETFD, FD_CLOEXEC);
    const int logSink = verbose ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0) : -1;
    int logPipe[2];
    if (::pipe2(logPipe, O_CLOEXEC) != 0 || ::dup2(logPipe[1], STDOUT_FILENO) < 0) {
        ::close(results);
        return;
    }
    ::close(logPipe[1]);
    if (std::FILE* file = ::fdopen(results, "w"))
        g_results = file;
    // The library's lines go on as they are written, not when a buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    g_log = new LogReader;  // lives as long as the process, as its thread does
    g_log->start(logPipe[0], logSink);
}

StreamEnd lastStreamEnd() { return g_log != nullptr ? g_log->lastStreamEnd() : StreamEnd{}; }

void flushLibraryLog() { lastStreamEnd(); }

bool requestLeftUnanswered() { return g_log != nullptr && g_log->requestUnanswered(); }

LoginEnd lastLoginEnd() { return g_log != nullptr ? g_log->loginEnd() : LoginEnd{}; }

std::string lastRefusedRegister() { return g_log != nullptr ? g_log->refusedRegister() : std::string(); }

std::FILE* standardOutputForData() {
    const std::lock_guard lock(g_outputMutex);
    std::FILE* data = g_results;
    g_results = stderr;
    return data;
}

std::string whyUnwritable(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode))
            return std::strerror(EISDIR);
        return ::access(path.c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
    }
    if (errno != ENOENT)
        return std::strerror(errno);
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (::stat(folder.c_str(), &status) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(status.st_mode))
        return std::strerror(ENOTDIR);
    return ::access(folder.c_str(), W_OK | X_OK) == 0 ? std::string() : std::strerror(errno);
}

void printResult(const Json::Value& result) { emit(jsonText(result, "  ")); }

void printLine(const Json::Value& result) { emit(jsonText(result, "")); }

void printProgress(const std::string& line, bool overwrite) {
    static const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const std::lock_guard lock(g_outputMutex);
    if (overwrite && terminal) {
        std::fprintf(stderr, "\r\033[K%s", line.c_str());
        g_progressOpen = true;
    } else {
        std::fprintf(stderr, "%s%s\n", g_progressOpen ? "\n" : "", line.c_str());
        g_progressOpen = false;
    }
    std::fflush(stderr);
}

void endProgress() {
    const std::lock_guard lock(g_outputMutex);
    if (g_progressOpen)
        std::fputc('\n', stderr);
    g_progressOpen = false;
}

}  // namespace xlhost
