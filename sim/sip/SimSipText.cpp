#include "SimSipText.h"

#include <arpa/inet.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace xlsim {

std::string SipText::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (sip::lower(key) == sip::lower(name))
            return value;
    return {};
}

std::string SipText::method() const {
    if (firstLine.rfind("SIP/2.0", 0) == 0)
        return {};
    return firstLine.substr(0, firstLine.find(' '));
}

int SipText::status() const {
    if (firstLine.rfind("SIP/2.0 ", 0) != 0)
        return 0;
    return std::atoi(firstLine.c_str() + 8);
}

std::string SipText::cseqMethod() const {
    const std::string cseq = header("CSeq");
    const size_t space = cseq.find(' ');
    return space == std::string::npos ? std::string() : cseq.substr(space + 1);
}

namespace sip {

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string token() {
    static std::mt19937_64 generator{std::random_device{}()};
    static std::mutex lock;
    std::lock_guard guard(lock);
    std::ostringstream out;
    out << std::hex << generator();
    return out.str();
}

bool waitForCount(const std::atomic<size_t>& counter, size_t target, std::chrono::milliseconds timeout,
                  const std::function<bool()>& ended) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (counter.load() < target) {
        if ((ended && ended()) || std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

std::optional<SipText> parse(const char* data, size_t length) {
    std::string text(data, length);
    size_t headEnd = text.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return std::nullopt;
    SipText message;
    std::istringstream head(text.substr(0, headEnd));
    std::string line;
    std::getline(head, line);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    message.firstLine = line;
    while (std::getline(head, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
            value.erase(0, 1);
        message.headers.emplace_back(line.substr(0, colon), value);
    }
    message.body = text.substr(headEnd + 4);
    message.when = std::chrono::steady_clock::now();
    return message;
}

std::string challengeParam(const std::string& challenge, const std::string& name) {
    size_t at = challenge.find(name + "=");
    if (at == std::string::npos)
        return {};
    at += name.size() + 1;
    if (at < challenge.size() && challenge[at] == '"')
        return challenge.substr(at + 1, challenge.find('"', at + 1) - at - 1);
    const size_t end = challenge.find_first_of(", ", at);
    return challenge.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

std::string tagOf(const std::string& value) {
    const size_t at = value.find(";tag=");
    if (at == std::string::npos)
        return {};
    const size_t end = value.find(';', at + 5);
    return value.substr(at + 5, end == std::string::npos ? std::string::npos : end - at - 5);
}

std::string registerAuthorization(const std::string& user, const std::string& password, const std::string& challenge,
                                  const std::string& uri) {
    const std::string realm = challengeParam(challenge, "realm");
    const std::string nonce = challengeParam(challenge, "nonce");
    const std::string ha1 = md5Hex(user + ":" + realm + ":" + password);
    const std::string ha2 = md5Hex("REGISTER:" + uri);
    return "Authorization: Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" +
           uri + "\", response=\"" + md5Hex(ha1 + ":" + nonce + ":" + ha2) + "\", algorithm=MD5\r\n";
}

sockaddr_in address(const std::string& ip, uint16_t port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    inet_pton(AF_INET, ip.c_str(), &out.sin_addr);
    return out;
}

std::string registerRequest(const std::string& uri, const std::string& via, const std::string& id,
                            const std::string& ip, int cseq, const std::string& extraHeaders) {
    const std::string branch = token();
    std::string text = "REGISTER " + uri + " SIP/2.0\r\n";
    text += "Via: SIP/2.0/UDP " + via + ";rport;branch=z9hG4bK" + branch + "\r\n";
    text += "From: <sip:" + id + "@" + ip + ">;tag=" + branch + "\r\n";
    text += "To: <sip:" + id + "@" + ip + ">\r\nCall-ID: " + branch + "@" + ip + "\r\n";
    text += "CSeq: " + std::to_string(cseq) + " REGISTER\r\nContact: <sip:" + id + "@" + via + ">\r\n";
    text += "Max-Forwards: 70\r\nExpires: 3600\r\n" + extraHeaders + "Content-Length: 0\r\n\r\n";
    return text;
}

}  // namespace sip
}  // namespace xlsim
