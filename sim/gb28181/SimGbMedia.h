// What a simulated GB/T 28181 device sends and receives as media: a program stream cut into the units of one
// time stamp, each sent as RTP packets of payload type 96 from a UDP socket at the device's address (or over
// a TCP connection, each packet behind its length, RFC 4571), and the datagrams that come to that socket (a
// decoder's input, talk audio). Written from ISO/IEC 13818-1 (2.5.3) and RFC 3550, apart from the library's
// parsers.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xlsim {

using Bytes = std::vector<uint8_t>;

// The packs of a program stream from one in which a picture begins (a video PES with a PTS) up to the next
// such pack, with that picture's time. FFmpeg fills its packs without regard to pictures, so a unit may hold
// the end of one picture as well.
struct PsUnit {
    uint32_t timestamp = 0;
    Bytes bytes;
};
std::vector<PsUnit> cutProgramStream(const Bytes& ps);
// A unit after the last one that lets a receiver finish the last picture: an access unit delimiter in the
// stream's video PES, 40 ms later.
PsUnit closingUnit(const std::vector<PsUnit>& units);

// A PES packet of stream `id` with a 90 kHz PTS (ISO/IEC 13818-1, 2.4.3.6).
Bytes pesWithPts(uint8_t id, const Bytes& payload, uint64_t pts);

// Where an SDP asks for media: its c= address and the port of its m= line of `media`, and the SSRC that its y=
// line gives the device, which a device sends its media under.
struct MediaTarget {
    std::string ip;
    uint16_t port = 0;
    std::optional<uint32_t> ssrc;
};
std::optional<MediaTarget> sdpTarget(const std::string& sdp, const std::string& media = "video");

class SimGbMedia {
public:
    explicit SimGbMedia(const std::string& localIp = "127.0.0.1", uint16_t port = 0);
    ~SimGbMedia();
    SimGbMedia(const SimGbMedia&) = delete;
    SimGbMedia& operator=(const SimGbMedia&) = delete;

    uint16_t port() const { return m_port; }

    // One RTP packet, numbered on from the last one to the same target, under `ssrc`, or else the target's, or
    // else one of its own.
    void sendRtp(const MediaTarget& to, uint8_t payloadType, uint32_t timestamp, bool marker, const Bytes& payload,
                 std::optional<uint32_t> ssrc = std::nullopt);
    // A unit in packets of at most 1400 bytes of payload, the last one marked.
    void sendUnit(const MediaTarget& to, const PsUnit& unit, std::optional<uint32_t> ssrc = std::nullopt);
    void sendRaw(const MediaTarget& to, const Bytes& datagram);
    // From now on packets go over a TCP connection from the device's address to `to`, as to a server that
    // offered RTP/AVP/TCP; false when it cannot be made. closeTcp hangs up, and packets go by UDP again.
    bool connectTcp(const MediaTarget& to);
    void closeTcp();
    // One datagram that came to the socket; nothing within the time.
    std::optional<Bytes> receive(std::chrono::milliseconds timeout = std::chrono::seconds(2),
                                 uint16_t* fromPort = nullptr);

private:
    std::string m_localIp;
    int m_socket = -1;
    int m_tcp = -1;
    uint16_t m_port = 0;
    std::map<std::pair<std::string, uint16_t>, uint16_t> m_sequences;  // each stream numbers its own packets
};

}  // namespace xlsim
