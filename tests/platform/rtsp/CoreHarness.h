// Drives the RTSP client's protocol core without sockets: what it sends is kept, and replies are typed in as a
// camera would send them, with "@" standing for the CSeq of the request being answered.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtsp/RtspClientCore.h"

namespace Quelto::Rivosvr::Testing {

struct FakeIo : RtspClientCore::Io {
    std::vector<std::string> sent;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<ClientEvent> events;
    std::vector<size_t> udpOpened;
    std::vector<std::pair<std::string, PortRange>> joined;
    std::vector<std::pair<size_t, std::vector<uint8_t>>> rtcp;
    uint16_t nextPort = 50000;
    bool joinWorks = true;

    void sendStream(std::string_view bytes) override { sent.emplace_back(bytes); }
    std::optional<PortRange> openUdp(size_t track) override {
        udpOpened.push_back(track);
        const PortRange ports{nextPort, static_cast<uint16_t>(nextPort + 1)};
        nextPort += 2;
        return ports;
    }
    bool joinMulticast(size_t, const std::string& group, PortRange ports) override {
        joined.emplace_back(group, ports);
        return joinWorks;
    }
    void sendRtcp(size_t track, std::span<const uint8_t> packet) override {
        rtcp.emplace_back(track, std::vector<uint8_t>(packet.begin(), packet.end()));
    }
    void media(std::span<const uint8_t> packet) override { packets.emplace_back(packet.begin(), packet.end()); }
    void event(ClientEvent e) override { events.push_back(e); }
    void sourceChanged(size_t track, uint32_t from, uint32_t to) override { changes.push_back({track, from, to}); }

    struct Change {
        size_t track;
        uint32_t from;
        uint32_t to;
        bool operator==(const Change&) const = default;
    };
    std::vector<Change> changes;
};

// The requests only (interleaved records left out).
inline std::vector<std::string> requests(const FakeIo& io) {
    std::vector<std::string> out;
    for (const std::string& s : io.sent)
        if (!s.empty() && s[0] != '$')
            out.push_back(s);
    return out;
}

inline std::string requestLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

// The value of a header of a request, empty when it has none.
inline std::string headerOf(const std::string& request, const std::string& name) {
    const size_t at = request.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    const size_t start = at + 4 + name.size();
    return request.substr(start, request.find("\r\n", start) - start);
}

struct Harness {
    FakeIo io;
    RtspClientCore core;
    uint64_t now = 1000;

    static constexpr uint32_t kServerIp = 0x0A000002;  // the server's address in the replies, 10.0.0.2

    explicit Harness(ClientSettings settings) : core(std::move(settings), io) {
        core.start(now);
        core.connected(now, kServerIp);
    }

    std::string last() const {
        const auto all = requests(io);
        return all.empty() ? std::string() : all.back();
    }

    // Answers the last request.
    void reply(std::string text) {
        const std::string cseq = headerOf(last(), "CSeq");
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + cseq.size()))
            text.replace(at, 1, cseq);
        const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
        core.streamBytes({bytes, text.size()}, now);
    }

    void feed(const std::vector<uint8_t>& bytes) { core.streamBytes(bytes, now); }
};

// A reply with a body, its Content-Length computed.
inline std::string withBody(std::string head, const std::string& body) {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// An interleaved RTP record.
inline std::vector<uint8_t> rtpRecord(uint8_t channel, uint16_t sequence, uint32_t timestamp = 0,
                                      uint32_t ssrc = 0x11223344, size_t payload = 20) {
    std::vector<uint8_t> r = {
        '$', channel, 0, 0, 0x80, 96, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence)};
    for (int shift = 24; shift >= 0; shift -= 8)
        r.push_back(static_cast<uint8_t>(timestamp >> shift));
    for (int shift = 24; shift >= 0; shift -= 8)
        r.push_back(static_cast<uint8_t>(ssrc >> shift));
    r.resize(r.size() + payload, 0x5a);
    const size_t length = r.size() - 4;
    r[2] = static_cast<uint8_t>(length >> 8);
    r[3] = static_cast<uint8_t>(length);
    return r;
}

// The RTP packet of such a record.
inline std::vector<uint8_t> rtpPacket(uint16_t sequence, uint32_t timestamp = 0, uint32_t ssrc = 0x11223344,
                                      size_t payload = 20) {
    std::vector<uint8_t> r = rtpRecord(0, sequence, timestamp, ssrc, payload);
    r.erase(r.begin(), r.begin() + 4);
    return r;
}

}  // namespace Quelto::Rivosvr::Testing
