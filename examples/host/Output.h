// What the host shows: results as JSON on standard output, progress and failures on standard error. The
// library writes its log to standard output, so the host moves its own standard output aside before anything
// runs and sends that log to standard error (-v) or nowhere.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>

#include <json/json.h>

namespace xlhost {

// A failure that ends the run: main prints the one line and exits with 1.
class Failure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command line that cannot be run: main prints the one line and exits with 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes standard output for the results and points the descriptor the library writes to at a pipe that this host
// reads: the library's log goes on to standard error (verbose) or nowhere, and the host keeps what it needs of it
// to say why a stream ended. Called first in main.
void takeStandardOutput(bool verbose);

// What the library's log told of the last stream that ended, once every line written so far has been read:
// the codec that it refused ("H265"), or that the server did not offer the transport asked for.
struct StreamEnd {
    std::string refusedCodec;
    bool transportRefused = false;
    // Why the RTSP session ended, as the log numbers it: 1 the connection was refused, 2 the login, 3 the stream,
    // 4 the camera closed the connection, 5 no media came; 0 when the log told nothing.
    int rtspReason = 0;
    // What ended it, as the log tells: "DESCRIBE answered 404 Not Found"; empty when it told nothing more.
    std::string rtspDetail;
};
StreamEnd lastStreamEnd();
// Waits until every line of the library's log written so far has gone on, so that the host's own last line
// follows them.
void flushLibraryLog();

// Whether the library's log told of a request that the device took and never answered (the ONVIF login, a
// brand client's first tables), once every line written so far has been read.
bool requestLeftUnanswered();

// What the library's log told of a failed login, once every line written so far has been read: whether the
// device refused the credentials (the ONVIF login says so), and the request that failed otherwise, and how
// ("GetProfiles: its reply cannot be read"), empty when none was told.
struct LoginEnd {
    bool credentialsRefused = false;
    std::string failedRequest;
};
LoginEnd lastLoginEnd();

// The last REGISTER that the library's SIP server refused, as its log told it: "from 192.0.2.20:5060 is refused:
// ..."; empty when none was.
std::string lastRefusedRegister();

// Hands standard output to the data that `--out -` writes; the results go to standard error from then on.
std::FILE* standardOutputForData();

// Why `path` could not be written as an output file, found without creating or changing anything; empty when it
// could.
std::string whyUnwritable(const std::string& path);

// Writes a result, indented, followed by a line end.
void printResult(const Json::Value& result);
// Writes one result on one line, for results that arrive one by one (events). Safe from any thread.
void printLine(const Json::Value& result);

// Writes a line of progress to standard error. With `overwrite` on a terminal the next line replaces it.
void printProgress(const std::string& line, bool overwrite = false);
// Ends a line of progress that was left to be overwritten.
void endProgress();

}  // namespace xlhost
