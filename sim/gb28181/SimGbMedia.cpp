/*
 * Turns a recorded MPEG-2 program stream into RTP traffic and takes back the datagrams that arrive
 * in reply. A caller reads the peer's address from an SDP with sdpTarget, cuts the stream with
 * cutProgramStream and passes each unit to sendUnit. That splits it for sendRtp, which adds the
 * header and hands the packet to sendRaw. The m_tcp descriptor alone decides the transport: while
 * it is open packets go over TCP, otherwise over the UDP socket bound in the constructor.
 * Receiving uses the UDP socket in either case.
 */
#include "SimGbMedia.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace xlsim {

namespace {

// Takes numeric IPv4 text only; no host name is looked up.
sockaddr_in address(const std::string& ip, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    return a;
}

// A true result also guarantees that ps[at + 3], the stream or pack code, can be read.
bool isStart(const Bytes& ps, size_t at) {
    return at + 4 <= ps.size() && ps[at] == 0 && ps[at + 1] == 0 && ps[at + 2] == 1;
}

// A pack header of MPEG-2 syntax with SCR 0 and no stuffing (2.5.3.3).
const Bytes kPackHeader = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};

}  // namespace

// The length counts what follows its own field: 3 header bytes, 5 PTS bytes and the payload, which
// must stay within 65527 bytes to fit 16 bits. The PTS is spread as 3, 15 and 15 bits, each group
// closed by a marker bit of 1. A pts of 3600 becomes 21 00 01 1C 21.
Bytes pesWithPts(uint8_t id, const Bytes& payload, uint64_t pts) {
    const size_t length = 8 + payload.size();
    Bytes p = {0,
               0,
               1,
               id,
               static_cast<uint8_t>(length >> 8),
               static_cast<uint8_t>(length),
               0x80,
               0x80,
               5,
               static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
               static_cast<uint8_t>(pts >> 22),
               static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1),
               static_cast<uint8_t>(pts >> 7),
               static_cast<uint8_t>((pts << 1) | 1)};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

std::vector<PsUnit> cutProgramStream(const Bytes& ps) {
    std::vector<PsUnit> units;
    size_t at = 0;
    // Anything before the first pack header is dropped, so a stream may be joined midway.
    while (at < ps.size() && !(isStart(ps, at) && ps[at + 3] == 0xBA))
        ++at;
    while (at + 14 <= ps.size()) {
        const size_t pack = at;
        // A pack header is 14 bytes plus the stuffing counted in the low three bits of its last
        // byte.
        at += 14 + (ps[at + 13] & 7);
        std::optional<uint32_t> pictureTime;
        while (isStart(ps, at) && ps[at + 3] != 0xBA && at + 6 <= ps.size()) {
            const uint8_t code = ps[at + 3];
            // The end code has no length field, so it is stepped over by its four bytes alone.
            if (code == 0xB9) {
                at += 4;
                continue;
            }
            // Only the first video PES with a PTS sets the pack's time. The PTS has 33 bits and
            // loses its top one here, to match the 32-bit RTP time stamp.
            if (code >= 0xE0 && code <= 0xEF && !pictureTime && at + 14 <= ps.size() && (ps[at + 7] & 0x80)) {
                const uint8_t* p = &ps[at + 9];
                pictureTime =
                    static_cast<uint32_t>(uint64_t((p[0] >> 1) & 7) << 30 | uint64_t(p[1]) << 22 |
                                          uint64_t(p[2] >> 1) << 15 | uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1));
            }
            at += 6 + (size_t{ps[at + 4]} << 8 | ps[at + 5]);
        }
        // A PES length may point past the end of a truncated stream; the clamp keeps the copy
        // below inside the buffer.
        at = std::min(at, ps.size());
        // A pack without a picture start joins the unit before it. The very first pack opens a
        // unit regardless, with time 0 if it has no PTS.
        if (pictureTime || units.empty())
            units.push_back({pictureTime.value_or(0), {}});
        units.back().bytes.insert(units.back().bytes.end(), ps.begin() + static_cast<ptrdiff_t>(pack),
                                  ps.begin() + static_cast<ptrdiff_t>(at));
        if (!isStart(ps, at))
            break;
    }
    return units;
}

PsUnit closingUnit(const std::vector<PsUnit>& units) {
    uint8_t videoId = 0xE0;
    if (!units.empty()) {
        const Bytes& first = units.front().bytes;
        for (size_t i = 0; i + 4 <= first.size(); ++i) {
            if (isStart(first, i) && first[i + 3] >= 0xE0 && first[i + 3] <= 0xEF) {
                videoId = first[i + 3];
                break;
            }
        }
    }
    // 3600 ticks of the 90 kHz clock are 40 ms. With no units the result is a unit at time 3600
    // under stream id 0xE0.
    const uint32_t time = (units.empty() ? 0 : units.back().timestamp) + 3600;
    // Two H.264 access unit delimiters in Annex B form; the start code of the second marks where
    // the first ends.
    const Bytes delimiters = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x09, 0xF0};
    PsUnit unit{time, kPackHeader};
    const Bytes pes = pesWithPts(videoId, delimiters, time);
    unit.bytes.insert(unit.bytes.end(), pes.begin(), pes.end());
    return unit;
}

std::optional<MediaTarget> sdpTarget(const std::string& sdp, const std::string& media) {
    // Gives the text from behind the first occurrence of the prefix to the end of that line, or to
    // the end of the SDP if no line break follows.
    auto value = [&](const std::string& prefix) -> std::optional<std::string> {
        const size_t at = sdp.find(prefix);
        if (at == std::string::npos)
            return std::nullopt;
        const size_t start = at + prefix.size();
        return sdp.substr(start, sdp.find_first_of("\r\n", start) - start);
    };
    const auto connection = value("c=IN IP4 ");
    const auto line = value("m=" + media + " ");
    if (!connection || !line)
        return std::nullopt;
    // The number parsing stops at the first non-digit: "m=video 6000 RTP/AVP 96" leaves "6000
    // RTP/AVP 96" and gives port 6000. Base 10 is explicit, so the leading zero of a y= value like
    // 0100000001 does not make it octal.
    MediaTarget target{connection->substr(0, connection->find(' ')),
                       static_cast<uint16_t>(std::strtoul(line->c_str(), nullptr, 10)), std::nullopt};
    if (const auto ssrc = value("y="); ssrc && !ssrc->empty())
        target.ssrc = static_cast<uint32_t>(std::strtoul(ssrc->c_str(), nullptr, 10));
    return target;
}

SimGbMedia::SimGbMedia(const std::string& localIp, uint16_t port) : m_localIp(localIp) {
    m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = address(localIp, port);
    if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0)
        throw std::runtime_error("the simulated device's media socket cannot be bound");
    // With port 0 the kernel chooses one at bind, so the real number has to be read back for
    // port().
    socklen_t length = sizeof local;
    ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &length);
    m_port = ntohs(local.sin_port);
    int buffer = 4 << 20;
    ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
}

SimGbMedia::~SimGbMedia() {
    closeTcp();
    if (m_socket >= 0)
        ::close(m_socket);
}

// An earlier connection is closed first, even if the new one then fails; after a failure packets
// go by UDP. The local port is left to the kernel, and the connect blocks.
bool SimGbMedia::connectTcp(const MediaTarget& to) {
    closeTcp();
    m_tcp = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local = address(m_localIp, 0);
    sockaddr_in target = address(to.ip, to.port);
    if (m_tcp < 0 || ::bind(m_tcp, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(m_tcp, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        closeTcp();
        return false;
    }
    return true;
}

void SimGbMedia::closeTcp() {
    if (m_tcp >= 0)
        ::close(m_tcp);
    // Resetting to -1 makes a second close harmless and switches sendRaw back to UDP.
    m_tcp = -1;
}

void SimGbMedia::sendRaw(const MediaTarget& to, const Bytes& datagram) {
    // Over TCP the target argument is not used, since the connection fixes the peer. The length
    // prefix is big-endian: 1412 bytes go out behind 05 84.
    if (m_tcp >= 0) {
        Bytes framed = {static_cast<uint8_t>(datagram.size() >> 8), static_cast<uint8_t>(datagram.size())};
        framed.insert(framed.end(), datagram.begin(), datagram.end());
        for (size_t sent = 0; sent < framed.size();) {
            // A stream socket may take only part of the data, hence the loop. MSG_NOSIGNAL turns a
            // hung-up peer into an error return instead of a SIGPIPE that would end the process.
            const ssize_t n = ::send(m_tcp, framed.data() + sent, framed.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
        return;
    }
    sockaddr_in target = address(to.ip, to.port);
    ::sendto(m_socket, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&target), sizeof target);
}

void SimGbMedia::sendRtp(const MediaTarget& to, uint8_t payloadType, uint32_t timestamp, bool marker,
                         const Bytes& payload, std::optional<uint32_t> given) {
    const uint32_t ssrc = given.value_or(to.ssrc.value_or(0x12345678));
    // A new target starts at 0, and 65535 wraps to 0. The key is address and port only, so a
    // change of SSRC or transport continues the same numbering.
    const uint16_t sequence = m_sequences[{to.ip, to.port}]++;
    // The first byte says RTP version 2 without padding, extension or CSRCs. The marker shares a
    // byte with the payload type: type 96 marked is 0xE0.
    Bytes packet = {0x80,
                    static_cast<uint8_t>((marker ? 0x80 : 0) | (payloadType & 0x7F)),
                    static_cast<uint8_t>(sequence >> 8),
                    static_cast<uint8_t>(sequence),
                    static_cast<uint8_t>(timestamp >> 24),
                    static_cast<uint8_t>(timestamp >> 16),
                    static_cast<uint8_t>(timestamp >> 8),
                    static_cast<uint8_t>(timestamp),
                    static_cast<uint8_t>(ssrc >> 24),
                    static_cast<uint8_t>(ssrc >> 16),
                    static_cast<uint8_t>(ssrc >> 8),
                    static_cast<uint8_t>(ssrc)};
    packet.insert(packet.end(), payload.begin(), payload.end());
    sendRaw(to, packet);
}

void SimGbMedia::sendUnit(const MediaTarget& to, const PsUnit& unit, std::optional<uint32_t> ssrc) {
    constexpr size_t kPayload = 1400;
    // A unit of 3000 bytes goes out as 1400, 1400 and 200, all with one time stamp and the marker
    // on the third. An empty unit sends nothing.
    for (size_t at = 0; at < unit.bytes.size(); at += kPayload) {
        const size_t end = std::min(unit.bytes.size(), at + kPayload);
        sendRtp(
            to, 96, unit.timestamp, end == unit.bytes.size(),
            Bytes(unit.bytes.begin() + static_cast<ptrdiff_t>(at), unit.bytes.begin() + static_cast<ptrdiff_t>(end)),
            ssrc);
    }
}

std::optional<Bytes> SimGbMedia::receive(std::chrono::milliseconds timeout, uint16_t* fromPort) {
    // A timeout and a failed poll look the same to the caller.
    pollfd waiting{m_socket, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(timeout.count())) <= 0)
        return std::nullopt;
    // Larger than any UDP payload, so no datagram is cut short. An empty datagram yields an empty
    // buffer, not nullopt.
    Bytes buffer(65536);
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t got =
        ::recvfrom(m_socket, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
    if (got < 0)
        return std::nullopt;
    if (fromPort != nullptr)
        *fromPort = ntohs(from.sin_port);
    buffer.resize(static_cast<size_t>(got));
    return buffer;
}

}  // namespace xlsim
