// How the simulated device may fail an exchange on purpose, the way real cameras do.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xlsim {

struct SoapFaultSpec {
    bool receiver = false;     // env:Receiver (HTTP 500) rather than env:Sender (HTTP 400)
    std::string subcode{};     // e.g. "ter:InvalidArgVal"; "ter:" stands for the ONVIF error namespace
    std::string subsubcode{};  // e.g. "ter:NoProfile"
    std::string reason = "Simulated fault";
};

struct Misbehaviour {
    // What is answered instead of the real reply (at most one of these applies, in this order).
    std::optional<SoapFaultSpec> fault{};  // a SOAP 1.2 fault
    int httpStatus = 0;                    // this status with `body` (text/html) instead of the reply
    std::string body{};
    bool rubbish = false;  // a 200 whose body is not XML

    // How the answer travels.
    std::chrono::milliseconds delay{0};     // before anything is written
    bool silent = false;                    // read the request, never answer, keep the connection open
    std::size_t chunkSize = 0;              // send the body with chunked transfer coding, in chunks of this size
    std::size_t writeSize = 0;              // split what is sent into writes of this size
    std::optional<std::size_t> cutAfter{};  // close the connection after this many body bytes

    // How many requests it spoils; negative means every one.
    int times = -1;
    // How many of the requests it names are answered as usual before it spoils any: a camera that answers
    // a few requests and then hangs.
    int after = 0;
};

// Parses the command-line form, a comma-separated list of settings:
//   fault=SUB[/SUBSUB][:receiver]  status=N  body=TEXT  rubbish  delay=MS  silent  chunked=N  writes=N  cut=N
//   times=N  after=N
// for example "delay=3000,chunked=16" or "fault=ter:InvalidArgVal/ter:NoProfile". Nothing for a malformed text.
std::optional<Misbehaviour> parseMisbehaviour(std::string_view text);

}  // namespace xlsim
