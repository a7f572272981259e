// A simulated RTSP camera (RFC 2326) for tests and benchmarks: it serves elementary-stream content over RTP
// (RFC 3550) interleaved in TCP, over UDP unicast and multicast, and misbehaves on demand.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CameraAuth.h"
#include "MediaContent.h"

namespace xlsim {

enum class Pacing { realTime, asFastAsPossible };

// One RTP packet of a session: the track's index in the stream and the packet's place in that track, counted from
// 0 at the first packet the session sends. A lost packet keeps its sequence number, so the client sees the gap.
struct PacketRef {
    std::size_t track = 0;
    std::uint64_t index = 0;
    bool operator==(const PacketRef&) const = default;
};

// A video unit in which the connection stalls, after this many of its NAL units, as one TCP retransmission or a
// busy encoder makes it: for Faults::stallFor, then the rest of the unit follows.
struct UnitStall {
    std::uint64_t unit = 0;
    std::size_t afterNalUnits = 0;
};

// A track falls silent after one of its units, while the others go on, and then goes on at its pace.
struct TrackPause {
    std::size_t track = 0;
    std::uint64_t afterUnit = 0;
    std::chrono::milliseconds duration{0};
};

struct Faults {
    double lossRate = 0;                       // chance that any RTP packet is lost
    std::vector<PacketRef> lose;               // packets that are lost
    double reorderRate = 0;                    // chance that a packet is held back behind the next of its track
    std::vector<PacketRef> holdBack;           // packets held back behind the next of their track
    std::size_t writeChunk = 0;                // the most bytes one TCP write carries (1 splits everything), 0 for any
    std::optional<std::uint64_t> stallAfter;   // after this many RTP packets a connection sends nothing ...
    std::chrono::milliseconds stallFor{0};     // ... for this long, then goes on where it stopped
    std::optional<UnitStall> stallInsideUnit;  // or stalls inside this unit, for as long
    std::vector<PacketRef> late;               // packets that leave lateBy after they were made, at that time ...
    std::chrono::milliseconds lateBy{0};       // ... behind the packets made meanwhile
    std::optional<TrackPause> pause;           // one track pauses while the others go on
    std::optional<std::uint64_t> hangUpAfter;  // the camera closes the connection after this many RTP packets
    // After this many units of a track its encoder starts over, as one does after a change of its settings: a new
    // SSRC, sequence number and time stamp from the same address and port, and the content again from its first
    // unit, a key frame; with byeAtRestart, a BYE of the old SSRC goes first.
    std::optional<std::uint64_t> restartAfter;
    bool byeAtRestart = false;
    bool refuseConnections = false;  // nothing listens: connecting is refused
    bool wrongPassword = false;      // the camera's password is not the one the client has
    std::uint32_t seed = 1;          // for the random faults, so that a run repeats
};

// Ways in which servers in the field bend the payload formats and the session.
struct Quirks {
    bool markEveryNalUnit = false;    // H.264: the marker ends every NAL unit, as servers that send a slice a packet do
    bool markFirstPacket = false;     // the first RTP packet of each track carries the marker, whatever it holds
    bool parameterSetsApart = false;  // H.264 SPS and PPS, or the MPEG-4 headers, go at a time stamp of their own
    bool byeAtEnd = false;            // without looping, an RTCP BYE follows the last unit of each track
    bool sendFromOtherPort = false;   // UDP media leaves from a port of the camera's that the reply does not name
    bool announceOtherSsrc = false;   // the SETUP reply's ssrc= names one that the camera never sends
    std::optional<std::string> contentBase{};  // the DESCRIBE reply's Content-Base, as it stands
};

struct CameraOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0 picks a free one
    Credentials credentials;
    std::chrono::seconds sessionTimeout{60};  // a session without requests for this long is dropped
    Pacing pacing = Pacing::realTime;
    std::size_t maxPayload = 1400;  // bytes of RTP payload in one packet
    bool aggregate = true;          // small H.264 NAL units travel together in STAP-A
    bool loop = true;               // at the end, the content starts again with time stamps going on
    std::chrono::milliseconds senderReportInterval{5000};
    std::vector<std::string> supportedRequire;  // option tags that a Require header may name
    unsigned threads = 1;                       // event loops that share the connections
    Faults faults;
    Quirks quirks;
    // Called on a loop of the camera once the last packet of a unit has gone to the socket (or was lost), with
    // the track's index and the unit's place in it, for tests that time what the client makes of it.
    std::function<void(std::size_t track, std::uint64_t unit)> unitSent{};
};

// One request as the camera read it off the wire, and the status it answered.
struct RequestRecord {
    std::uint64_t connection = 0;
    std::string method;
    std::string uri;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int status = 0;

    // The first header of that name in any letter case; empty when there is none.
    std::string header(std::string_view name) const;
};

// An RTCP packet that a client sent, interleaved or over UDP.
struct RtcpRecord {
    std::uint64_t connection = 0;
    std::vector<std::uint8_t> bytes;
};

struct CameraStats {
    std::uint64_t connections = 0;  // accepted so far
    std::uint64_t sessions = 0;     // set up so far
    std::uint64_t playing = 0;      // sessions playing now
    std::uint64_t packetsSent = 0;
    std::uint64_t bytesSent = 0;      // RTP and RTCP, with interleave heads
    std::uint64_t packetsLost = 0;    // by the loss fault
    std::uint64_t framesDropped = 0;  // units skipped because a TCP client did not keep up
    std::uint64_t tcpWrites = 0;      // TCP sends that carried bytes, replies and interleaved media alike
    std::uint64_t byesSent = 0;       // RTCP BYEs at the end of finite streams or at a restart, one a track
    std::uint64_t restarts = 0;       // tracks whose encoder started over
};

class RtspCamera {
public:
    explicit RtspCamera(CameraOptions options = {});
    ~RtspCamera();
    RtspCamera(const RtspCamera&) = delete;
    RtspCamera& operator=(const RtspCamera&) = delete;

    // Streams may be added before or after `start`; a path added twice replaces the stream for new sessions.
    void addStream(Stream stream);

    // Binds and listens; throws std::runtime_error when it cannot.
    void start();
    // Closes every connection and stops the loops; the destructor does it too.
    void stop();

    std::uint16_t port() const;
    // "rtsp://address:port" followed by `path`.
    std::string url(std::string_view path) const;

    // The faults hold from the next packet on; refusing takes effect before this returns.
    void setFaults(Faults faults);
    Faults faults() const;
    // Every connection sends nothing for this long, replies included, and then goes on where it stopped.
    void stall(std::chrono::milliseconds duration);
    // Closes every client connection at once, as a camera that loses power would.
    void hangUp();
    // Sends the stream to its multicast group without any RTSP session, as a camera set to start multicast by
    // itself does; stopMulticast ends it.
    void startMulticast(std::string_view path);
    void stopMulticast(std::string_view path);

    std::vector<RequestRecord> requests() const;
    std::vector<RtcpRecord> rtcp() const;
    // Forgets the requests and RTCP packets recorded so far, so that a camera that runs for hours stays small.
    void clearRecords();
    CameraStats stats() const;

private:
    struct Impl;
    friend class Loop;
    std::unique_ptr<Impl> impl_;
};

}  // namespace xlsim
