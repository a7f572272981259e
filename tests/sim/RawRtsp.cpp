/*
 * Speaks RTSP as plain text over a TCP socket and takes apart what comes back, so that tests can
 * look at the bytes themselves. Client gathers received data in one buffer: fill appends to it,
 * takeInterleaved cuts whole replies and media frames off its front into two queues, and the read
 * methods hand these out. Datagrams receives media that comes over UDP instead. Packets from
 * either path go through parseRtp and then, in sequence order, into a depacketizer, which keeps
 * state between packets and collects NAL units or JPEG pictures. The digest helpers turn a
 * server's challenge into the login header.
 */
#include "RawRtsp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rawrtsp {

namespace {

std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string hex(const unsigned char* data, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        // Two hex digits and the terminating NUL that snprintf writes.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", data[i]);
        out += digits;
    }
    return out;
}

sockaddr_in ipv4(const std::string& address, std::uint16_t port) {
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &out.sin_addr);
    return out;
}

}  // namespace

std::string Reply::header(const std::string& name) const {
    // Header names compare without regard to case. The first match wins, and a missing header
    // looks the same as an empty one.
    for (const auto& [key, value] : headers)
        if (lower(key) == lower(name))
            return value;
    return {};
}

Client::Client(const std::string& address, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in to = ipv4(address, port);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        // errno is saved before close, which may overwrite it. Setting fd_ to -1 is what makes
        // connected() false and turns later sends and reads into no-ops.
        error_ = errno;
        ::close(fd_);
        fd_ = -1;
    }
}

Client::~Client() {
    if (fd_ >= 0)
        ::close(fd_);
}

void Client::sendRaw(const std::string& bytes) {
    std::size_t at = 0;
    while (fd_ >= 0 && at < bytes.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; without it SIGPIPE would end the test process.
        // The error isn't reported here: the caller notices it by the reply that doesn't come.
        const ssize_t sent = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        at += static_cast<std::size_t>(sent);
    }
}

Reply Client::request(const std::string& method, const std::string& uri, const Headers& headers,
                      const std::string& body) {
    // cseq_ is raised before use, so the first request carries CSeq 1.
    std::string text = method + " " + uri + " RTSP/1.0\r\nCSeq: " + std::to_string(++cseq_) + "\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    if (!body.empty())
        text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    sendRaw(text + "\r\n" + body);
    // The reply is the next one in arrival order; its CSeq isn't compared. When none comes in
    // time, the caller gets an empty Reply with status 0, which no real status equals.
    auto reply = readReply();
    return reply ? *reply : Reply{};
}

Reply Client::requestAuthorized(const std::string& method, const std::string& uri, const std::string& user,
                                const std::string& password, Headers headers) {
    // The first try goes out without credentials, as the nonce for a Digest answer comes from the
    // 401. A login therefore uses up two CSeq numbers.
    Reply reply = request(method, uri, headers);
    if (reply.status != 401)
        return reply;
    std::string digest;
    // A server may offer several schemes in separate headers. Digest is preferred wherever it
    // stands in the list, and the last Digest header is kept if there are more.
    for (const auto& [name, value] : reply.headers)
        if (lower(name) == "www-authenticate" && lower(value.substr(0, 7)) == "digest ")
            digest = value;
    if (!digest.empty()) {
        headers.emplace_back("Authorization", digestAuthorization(digest, method, uri, user, password));
    } else {
        const std::string pair = user + ":" + password;
        headers.emplace_back("Authorization",
                             "Basic " + base64({reinterpret_cast<const std::uint8_t*>(pair.data()), pair.size()}));
    }
    return request(method, uri, headers);
}

bool Client::fill(std::chrono::milliseconds timeout) {
    if (fd_ < 0 || closed_)
        return false;
    pollfd p{fd_, POLLIN, 0};
    // A timeout only returns false and leaves the connection usable, whereas an end of stream or a
    // recv error below sets closed_ for good. Bytes already in the buffer stay there in both
    // cases.
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    char chunk[65536];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) {
        closed_ = true;
        return false;
    }
    buffer_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

// Moves what the buffer starts with into the queues; false when more bytes are needed.
bool Client::takeInterleaved() {
    // Nothing is removed from the buffer until a whole frame or reply is there, so a call that
    // returns false can be repeated after the next fill.
    if (buffer_.empty())
        return false;
    if (buffer_[0] == '$') {
        if (buffer_.size() < 4)
            return false;
        // The header is '$', the channel and a big-endian length. The bytes 24 00 05 78 mean
        // channel 0 and 0x0578 = 1400 bytes of data, so 1404 bytes must be in the buffer.
        const std::size_t length = (static_cast<std::uint8_t>(buffer_[2]) << 8) | static_cast<std::uint8_t>(buffer_[3]);
        if (buffer_.size() < 4 + length)
            return false;
        media_.push_back({static_cast<std::uint8_t>(buffer_[1]),
                          Bytes(buffer_.begin() + 4, buffer_.begin() + 4 + static_cast<long>(length))});
        buffer_.erase(0, 4 + length);
        ++mediaParsed_;
        return true;
    }
    const std::size_t end = buffer_.find("\r\n\r\n");
    if (end == std::string::npos)
        return false;
    Reply reply;
    std::size_t at = buffer_.find("\r\n");
    const std::string status = buffer_.substr(0, at);
    // "RTSP/1.0 " is 9 characters long and atoi stops at the next space, so "RTSP/1.0 401
    // Unauthorized" gives 401. Another kind of first line leaves the status at 0.
    if (status.rfind("RTSP/1.0 ", 0) == 0)
        reply.status = std::atoi(status.c_str() + 9);
    // Here at points to the CRLF that closes the previous line, and the header lies between it and
    // the next CRLF. The last header's CRLF is the start of the blank line, so at reaches end
    // exactly; a reply with only a status line skips the loop.
    while (at < end) {
        const std::size_t next = buffer_.find("\r\n", at + 2);
        const std::string line = buffer_.substr(at + 2, next - at - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ')
                ++v;
            reply.headers.emplace_back(line.substr(0, colon), line.substr(v));
        }
        at = next;
    }
    // A missing Content-Length reads as an empty string, which strtoul turns into 0, so the reply
    // has no body. If the body is still incomplete, the reply is dropped here and parsed afresh on
    // the next call.
    const std::size_t length = std::strtoul(reply.header("Content-Length").c_str(), nullptr, 10);
    if (buffer_.size() < end + 4 + length)
        return false;
    reply.body = buffer_.substr(end + 4, length);
    // Uses the count of parsed frames, not of those handed out, since frames may still wait in
    // media_ when the reply is reached.
    reply.mediaBefore = mediaParsed_;
    buffer_.erase(0, end + 4 + length);
    replies_.push_back(std::move(reply));
    return true;
}

std::optional<Reply> Client::readReply(std::chrono::milliseconds timeout) {
    // The deadline is fixed once on the steady clock, so a stream of media frames that arrive
    // before the reply can't stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Everything buffered is parsed before the clock is looked at, so a reply that has already
        // arrived is returned even with a timeout of 0. Media frames met on the way stay queued
        // for readInterleaved.
        while (takeInterleaved()) {
        }
        if (!replies_.empty()) {
            Reply reply = std::move(replies_.front());
            replies_.pop_front();
            return reply;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(left))
            return std::nullopt;
    }
}

std::optional<Interleaved> Client::readInterleaved(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The mirror of readReply: replies found while looking for a frame stay in replies_ for a
        // later readReply.
        while (takeInterleaved()) {
        }
        if (!media_.empty()) {
            Interleaved frame = std::move(media_.front());
            media_.pop_front();
            ++mediaTaken_;
            return frame;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !fill(left))
            return std::nullopt;
    }
}

bool Client::waitForClose(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        // The result of fill is ignored because false can mean a timeout as well as a close;
        // closed_ and the deadline decide. Frames and replies queued earlier are kept, only
        // unparsed bytes go.
        fill(left);
        buffer_.clear();
    }
    return true;
}

std::size_t Client::firstReadSize(std::chrono::milliseconds timeout) {
    // One fill does at most one recv, so the growth of the buffer is the size of that read. It is
    // 0 on a timeout or a close, and the bytes stay in the buffer for the parsing methods.
    const std::size_t before = buffer_.size();
    fill(timeout);
    return buffer_.size() - before;
}

std::string md5(const std::string& text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned size = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr);
    // The digest is returned as 32 lowercase hex digits, the form in which digestAuthorization
    // hashes it again as text.
    return hex(digest.data(), size);
}

std::string base64(std::span<const std::uint8_t> data) {
    // Each 3 bytes begun make 4 characters, and EVP_EncodeBlock adds a NUL that its return value
    // leaves out. Five bytes need 4 * 2 + 1 = 9; n is 8, and the resize drops the NUL.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string digestParam(const std::string& challenge, const std::string& name) {
    // The search runs on a lowercase copy, so name must be given in lowercase. The value is cut
    // from the original at the same index, because realm and nonce are case-sensitive.
    const std::string lowered = lower(challenge);
    for (std::size_t at = lowered.find(name + "="); at != std::string::npos; at = lowered.find(name + "=", at + 1)) {
        // Skips a hit inside a longer name: a search for "nonce=" also finds "cnonce=", where the
        // character before is a letter.
        if (at > 0 && std::isalnum(static_cast<unsigned char>(lowered[at - 1])))
            continue;
        std::size_t v = at + name.size() + 1;
        // A quoted value runs to the next quote, so the comma in qop="auth,auth-int" stays part of
        // it. An unquoted one ends at a comma, a space or the end of the challenge.
        if (challenge[v] == '"')
            return challenge.substr(v + 1, challenge.find('"', v + 1) - v - 1);
        return challenge.substr(v, challenge.find_first_of(", ", v) - v);
    }
    return {};
}

std::string digestAuthorization(const std::string& challenge, const std::string& method, const std::string& uri,
                                const std::string& user, const std::string& password) {
    const std::string realm = digestParam(challenge, "realm");
    const std::string nonce = digestParam(challenge, "nonce");
    const std::string ha1 = md5(user + ":" + realm + ":" + password);
    // The method and URI are hashed into the response, so the value fits only the very request it
    // was built for.
    const std::string ha2 = md5(method + ":" + uri);
    std::string value =
        "Digest username=\"" + user + "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" + uri + "\"";
    if (digestParam(challenge, "qop").find("auth") != std::string::npos) {
        // A fixed cnonce makes the result depend on the arguments alone. The count of 1 fits the
        // first use of a nonce, so each call needs a fresh challenge.
        const std::string cnonce = "0a4f113b";
        const std::string nc = "00000001";
        value += ", qop=auth, nc=" + nc + ", cnonce=\"" + cnonce + "\", response=\"" +
                 md5(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2) + "\"";
    } else {
        value += ", response=\"" + md5(ha1 + ":" + nonce + ":" + ha2) + "\"";
    }
    return value;
}

Datagrams::Datagrams(const std::string& address, std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Asks for 8 << 20 = 8388608 bytes of receive buffer, so that bursts can wait while the test
    // is busy; the system may grant less.
    const int size = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    const sockaddr_in local = ipv4(address, port);
    ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    // With port 0 the system picks a free port at bind, and only getsockname tells which one.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
}

Datagrams::~Datagrams() { ::close(fd_); }

bool Datagrams::join(const std::string& group, const std::string& interface) {
    ip_mreq request{};
    ::inet_pton(AF_INET, group.c_str(), &request.imr_multiaddr);
    ::inet_pton(AF_INET, interface.c_str(), &request.imr_interface);
    // The second address is that of the local interface to join on. The membership ends when the
    // socket is closed.
    return ::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) == 0;
}

std::optional<Bytes> Datagrams::receive(std::chrono::milliseconds timeout, std::uint16_t* fromPort) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    // Larger than the biggest UDP payload, so no datagram is cut short. An empty datagram gives an
    // empty vector, not nullopt, and fromPort is written only on success.
    Bytes data(65536);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got = ::recvfrom(fd_, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0)
        return std::nullopt;
    if (fromPort != nullptr)
        *fromPort = ntohs(from.sin_port);
    data.resize(static_cast<std::size_t>(got));
    return data;
}

void Datagrams::sendTo(const std::string& address, std::uint16_t port, std::span<const std::uint8_t> data) {
    const sockaddr_in to = ipv4(address, port);
    ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::optional<Rtp> parseRtp(std::span<const std::uint8_t> p) {
    if (p.size() < 12 || (p[0] >> 6) != 2)
        return std::nullopt;
    // The fixed header has 12 bytes, and the low four bits of the first byte count the 4-byte CSRC
    // entries after it: with 2 of them, head is 20.
    std::size_t head = 12 + 4 * std::size_t{p[0] & 0x0fu};
    if (p[0] & 0x10) {  // header extension
        if (p.size() < head + 4)
            return std::nullopt;
        // The extension length counts 32-bit words without its own 4-byte header. With head at 12
        // and a length of 3, the payload starts at 12 + 4 + 12 = 28.
        head += 4 + 4 * ((std::size_t{p[head + 2]} << 8) | p[head + 3]);
    }
    std::size_t end = p.size();
    // The last byte tells how many bytes of padding there are, itself included: a 100-byte packet
    // ending in 4 has its payload end at 96.
    if (p[0] & 0x20)  // padding
        end -= p.back();
    if (head > end)
        return std::nullopt;
    Rtp rtp;
    rtp.marker = p[1] & 0x80;
    // The marker shares this byte with the type: 0xe0 is the marker plus payload type 96.
    rtp.payloadType = p[1] & 0x7f;
    rtp.sequence = static_cast<std::uint16_t>((p[2] << 8) | p[3]);
    rtp.timestamp = (std::uint32_t{p[4]} << 24) | (std::uint32_t{p[5]} << 16) | (std::uint32_t{p[6]} << 8) | p[7];
    rtp.ssrc = (std::uint32_t{p[8]} << 24) | (std::uint32_t{p[9]} << 16) | (std::uint32_t{p[10]} << 8) | p[11];
    rtp.payload.assign(p.begin() + static_cast<long>(head), p.begin() + static_cast<long>(end));
    return rtp;
}

std::vector<Bytes> annexBUnits(std::span<const std::uint8_t> s) {
    std::vector<Bytes> units;
    std::size_t begin = std::string::npos;
    // In 00 00 00 01 67 42 00 00 01 68 the first start code is found at index 1, so the unit
    // begins at 4 and ends at 6, giving 67 42; the tail gives 68. Bytes before the first start
    // code are ignored.
    for (std::size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            if (begin != std::string::npos) {
                std::size_t end = i;
                // Drops zeros before a start code, among them the extra leading zero of a
                // four-byte one, which isn't part of the unit.
                while (end > begin && s[end - 1] == 0)
                    --end;
                units.emplace_back(s.begin() + static_cast<long>(begin), s.begin() + static_cast<long>(end));
            }
            begin = i + 3;
            i += 2;
        }
    }
    if (begin != std::string::npos && begin < s.size())
        units.emplace_back(s.begin() + static_cast<long>(begin), s.end());
    return units;
}

void H264Depacketizer::add(const Rtp& packet) {
    const Bytes& p = packet.payload;
    if (p.empty())
        return;
    const int type = p[0] & 0x1f;
    if (type >= 1 && type <= 23) {
        ++singles;
        nals.push_back(p);
    } else if (type == 24) {
        ++aggregates;
        // Skips the one-byte aggregate header, then reads pairs of a 16-bit size and a unit. A
        // size that runs past the payload marks the stream broken, but units already taken stay in
        // nals.
        for (std::size_t at = 1; at + 2 <= p.size();) {
            const std::size_t size = (std::size_t{p[at]} << 8) | p[at + 1];
            if (at + 2 + size > p.size()) {
                broken = true;
                return;
            }
            nals.emplace_back(p.begin() + static_cast<long>(at + 2), p.begin() + static_cast<long>(at + 2 + size));
            at += 2 + size;
        }
    } else if (type == 28 && p.size() >= 2) {
        ++fragments;
        const bool start = p[1] & 0x80;
        const bool end = p[1] & 0x40;
        if (start)
            fragment_.assign(1, static_cast<std::uint8_t>((p[0] & 0xe0) | (p[1] & 0x1f)));
        else if (fragment_.empty())
            broken = true;
        fragment_.insert(fragment_.end(), p.begin() + 2, p.end());
        if (end) {
            nals.push_back(std::move(fragment_));
            // A moved-from vector has an unspecified state, and the empty() test above relies on
            // fragment_ being empty between units.
            fragment_.clear();
        }
    } else {
        broken = true;
    }
}

namespace {

// The tables of JPEG Annex K.3 that RFC 2435 (Appendix B) assumes.
constexpr std::uint8_t kLumDcLengths[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
// The sixteen counts, one per code length, have to add up to the number of symbols (here 12), as a
// JPEG decoder reads that many after them.
constexpr std::uint8_t kChmDcLengths[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::uint8_t kDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr std::uint8_t kLumAcLengths[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::uint8_t kLumAcSymbols[] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
constexpr std::uint8_t kChmAcLengths[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::uint8_t kChmAcSymbols[] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

void huffmanTable(Bytes& out, int tableClass, int id, std::span<const std::uint8_t> lengths,
                  std::span<const std::uint8_t> symbols) {
    // The segment length counts itself, the class and id byte, the 16 counts and the symbols, but
    // not the marker: 31 for 12 symbols.
    const std::size_t size = 2 + 1 + 16 + symbols.size();
    out.insert(out.end(), {0xff, 0xc4, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size),
                           static_cast<std::uint8_t>((tableClass << 4) | id)});
    out.insert(out.end(), lengths.begin(), lengths.end());
    out.insert(out.end(), symbols.begin(), symbols.end());
}

}  // namespace

void JpegDepacketizer::add(const Rtp& packet) {
    const Bytes& p = packet.payload;
    if (p.size() < 8)
        return;
    // A 24-bit offset of this packet's data within the picture's scan.
    const std::size_t offset = (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
    type_ = p[4];
    const int q = p[5];
    // Sizes are sent in units of 8 pixels, so 80 and 60 stand for 640 by 480.
    width_ = p[6] * 8;
    height_ = p[7] * 8;
    std::size_t at = 8;
    if (type_ >= 64) {
        restart_ = (p[at] << 8) | p[at + 1];
        // The restart header has 4 bytes; only the interval in the first two is used.
        at += 4;
    }
    if (offset == 0) {
        scan_.clear();
        // From 128 up, the quantization tables travel in the picture's first packet, after a
        // 4-byte header that ends in their length.
        if (q >= 128) {
            const std::size_t length = (std::size_t{p[at + 2]} << 8) | p[at + 3];
            tables_.assign(p.begin() + static_cast<long>(at + 4), p.begin() + static_cast<long>(at + 4 + length));
            at += 4 + length;
        }
    }
    // Data is only ever appended, so the offset must equal what has been gathered. After a lost
    // packet, later offsets are too large, nothing is put out at the marker, and the next packet
    // with offset 0 starts over.
    if (offset != scan_.size())
        return;  // a hole: this picture is lost
    scan_.insert(scan_.end(), p.begin() + static_cast<long>(at), p.end());
    if (!packet.marker)
        return;

    Bytes jpeg = {0xff, 0xd8};
    for (std::size_t t = 0; t * 64 < tables_.size(); ++t) {
        // The length 67 is 2 for itself, 1 for the table id and 64 for the values. 128 bytes of
        // tables give ids 0 and 1, which the frame header assigns to luma and chroma.
        jpeg.insert(jpeg.end(), {0xff, 0xdb, 0, 67, static_cast<std::uint8_t>(t)});
        jpeg.insert(jpeg.end(), tables_.begin() + static_cast<long>(t * 64),
                    tables_.begin() + static_cast<long>(t * 64 + 64));
    }
    if (restart_)
        jpeg.insert(jpeg.end(),
                    {0xff, 0xdd, 0, 4, static_cast<std::uint8_t>(restart_ >> 8), static_cast<std::uint8_t>(restart_)});
    // The mask drops the restart bit, so types 0 and 64 both get 0x21, chroma halved across only;
    // type 1 gets 0x22, halved both ways.
    const std::uint8_t luma = (type_ & 63) == 0 ? 0x21 : 0x22;
    jpeg.insert(jpeg.end(), {0xff, 0xc0, 0, 17, 8, static_cast<std::uint8_t>(height_ >> 8),
                             static_cast<std::uint8_t>(height_), static_cast<std::uint8_t>(width_ >> 8),
                             static_cast<std::uint8_t>(width_), 3, 1, luma, 0, 2, 0x11, 1, 3, 0x11, 1});
    // Class 0 is DC and 1 is AC; id 0 is luma and 1 chroma. The scan header's selectors 0x00 and
    // 0x11 refer to these ids, so both must change together.
    huffmanTable(jpeg, 0, 0, kLumDcLengths, kDcSymbols);
    huffmanTable(jpeg, 1, 0, kLumAcLengths, kLumAcSymbols);
    huffmanTable(jpeg, 0, 1, kChmDcLengths, kDcSymbols);
    huffmanTable(jpeg, 1, 1, kChmAcLengths, kChmAcSymbols);
    jpeg.insert(jpeg.end(), {0xff, 0xda, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
    jpeg.insert(jpeg.end(), scan_.begin(), scan_.end());
    jpeg.insert(jpeg.end(), {0xff, 0xd9});
    pictures.push_back(std::move(jpeg));
    // Left empty so that the next picture doesn't continue this one.
    scan_.clear();
}

}  // namespace rawrtsp
