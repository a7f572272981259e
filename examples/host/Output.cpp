#include "Output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace xlhost {

namespace {

std::mutex g_outputMutex;
std::FILE* g_results = stdout;
bool g_progressOpen = false;

std::string write(const Json::Value& value, const char* indentation) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = indentation;
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

void emit(const std::string& text) {
    const std::lock_guard lock(g_outputMutex);
    std::fputs(text.c_str(), g_results);
    std::fputc('\n', g_results);
    std::fflush(g_results);
}

}  // namespace

void takeStandardOutput(bool verbose) {
    std::fflush(stdout);
    const int results = ::dup(STDOUT_FILENO);
    if (results < 0)
        return;  // no standard output to keep apart: results and log share it
    ::fcntl(results, F_SETFD, FD_CLOEXEC);
    const int logSink = verbose ? ::dup(STDERR_FILENO) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (logSink < 0 || ::dup2(logSink, STDOUT_FILENO) < 0) {
        ::close(results);
        return;
    }
    ::close(logSink);
    if (std::FILE* file = ::fdopen(results, "w"))
        g_results = file;
    // The library's lines reach standard error as they are written, not when a buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

std::FILE* standardOutputForData() {
    const std::lock_guard lock(g_outputMutex);
    std::FILE* data = g_results;
    g_results = stderr;
    return data;
}

void printResult(const Json::Value& result) { emit(write(result, "  ")); }

void printLine(const Json::Value& result) { emit(write(result, "")); }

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
