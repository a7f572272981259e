// The small SIP text handling that the simulated SIP devices share. It is written from the protocol, apart from
// the library's stack, so that the two share no mistake.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xlsim {

// One SIP message as a device saw or sent it.
struct SipText {
    std::string firstLine;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string fromIp;
    uint16_t fromPort = 0;
    std::chrono::steady_clock::time_point when;

    std::string header(const std::string& name) const;  // first value, any letter case; empty when absent
    std::string method() const;                         // of a request; empty for a response
    int status() const;                                 // of a response; 0 for a request
    std::string cseqMethod() const;
};

namespace sip {

// A datagram as a message, stamped with the time it came; nothing without a blank line after the head.
std::optional<SipText> parse(const char* data, size_t length);

std::string lower(std::string text);
std::string md5Hex(const std::string& text);
// A fresh random hex token, for tags, branches and Call-IDs.
std::string token();
// Waits until `counter`, which other threads move, reaches `target`; false once `timeout` passes or `ended`
// says that nothing will move it any more.
bool waitForCount(const std::atomic<size_t>& counter, size_t target, std::chrono::milliseconds timeout,
                  const std::function<bool()>& ended = {});
// The value of a Digest parameter in a challenge.
std::string challengeParam(const std::string& challenge, const std::string& name);
// The tag of a From or To value; empty when it has none.
std::string tagOf(const std::string& value);
// The Authorization header line, CRLF included, that answers a REGISTER's challenge (the WWW-Authenticate value).
std::string registerAuthorization(const std::string& user, const std::string& password, const std::string& challenge,
                                  const std::string& uri);
sockaddr_in address(const std::string& ip, uint16_t port);
// A REGISTER of device `id` at `ip`, sent from `via` (address:port) to `uri`, with a fresh branch, tag and
// Call-ID; `extraHeaders` (each line with its CRLF) stand before its empty body.
std::string registerRequest(const std::string& uri, const std::string& via, const std::string& id,
                            const std::string& ip, int cseq, const std::string& extraHeaders = {});

}  // namespace sip
}  // namespace xlsim
