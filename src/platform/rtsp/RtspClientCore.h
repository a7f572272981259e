// The RTSP client's protocol, apart from sockets, threads and clocks: it takes the bytes of the RTSP connection,
// the datagrams of the UDP ports and the time, and gives requests, media packets and events. One object plays
// one stream: DESCRIBE, SETUP of the first video track and of one G.711 track, then PLAY, PAUSE, keep-alive,
// receiver reports and TEARDOWN as its owner asks.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/media/RtpSourceFilter.h"
#include "platform/rtsp/RtcpReceiver.h"
#include "platform/rtsp/RtspAuth.h"
#include "platform/rtsp/RtspMessage.h"
#include "platform/rtsp/RtspTypes.h"
#include "platform/rtsp/Sdp.h"
#include "xenolink/Export.h"

namespace Quelto::Rivosvr {

enum class MediaTransport { interleaved, udp, multicast };

enum class ClientEvent { setupReady, playReady, pauseReady, ended };

enum class EndReason {
    none,
    refused,       // the connection could not be made
    unauthorized,  // no credentials, or the server refused them
    rejected,      // the server refused the stream, or sent what cannot be read
    peerClosed,
    idle,              // no media for the idle time-out
    transportRefused,  // the server does not offer the transport that SETUP asked for (461)
};

struct ClientSettings {
    std::string url{};  // sent byte for byte; user information belongs in `user` and `password`
    MediaTransport transport = MediaTransport::interleaved;
    rtsp_method_t keepAlive = RTSP_OPTIONS;
    uint32_t idleTimeoutMs = 60000;  // 0: none
    std::string user{};
    std::string password{};
    std::string userAgent = "Xenolink";
};

class XL_PLATFORM_API RtspClientCore {
public:
    // What the core asks of the sockets around it. The calls come while the core is working, on its thread.
    class Io {
    public:
        virtual ~Io() = default;
        // Bytes for the RTSP connection, in order.
        virtual void sendStream(std::string_view bytes) = 0;
        // Binds the RTP and RTCP ports of a UDP track; their numbers, or nothing.
        virtual std::optional<PortRange> openUdp(size_t track) = 0;
        // Receives a track's multicast group on its two ports.
        virtual bool joinMulticast(size_t track, const std::string& group, PortRange ports) = 0;
        // An RTCP packet for the server's RTCP port of a UDP or multicast track.
        virtual void sendRtcp(size_t track, std::span<const uint8_t> packet) = 0;
        // One RTP packet of a track, out of its interleaved record or its datagram.
        virtual void media(std::span<const uint8_t> packet) = 0;
        virtual void event(ClientEvent event) = 0;
        // A track's RTP source gave way to a new SSRC of the same sender, as an encoder that starts over does.
        virtual void sourceChanged(size_t /*track*/, uint32_t /*fromSsrc*/, uint32_t /*toSsrc*/) {}
    };

    struct Track {
        SdpMedia media;
        std::string url;
        uint8_t rtpChannel = 0;  // interleaved channels
        uint8_t rtcpChannel = 1;
        std::optional<PortRange> serverPorts;  // UDP: where the server sends from, and where RTCP goes
        bool rtcpPortHeard = false;            // UDP: RTCP came from the server's RTCP port
        uint32_t sourceIp = 0;                 // UDP: the Transport reply's source, host byte order; 0 for none
        Media::RtpSourceFilter source;         // UDP: which packets are the stream's
        bool setUp = false;
        std::unique_ptr<RtcpReceiver> rtcp;
        uint64_t lastReportMs = 0;
        // Interleaved: the source said BYE then, under that SSRC; it is gone unless it goes on soon.
        std::optional<uint64_t> byeMs;
        uint32_t byeSsrc = 0;
        // Interleaved: the SSRC of the RTP heard last, and the newest of its packets.
        uint32_t heardSsrc = 0;
        Media::RtpSequence heard;
    };

    static constexpr uint32_t kDefaultSessionTimeoutS = 60;
    static constexpr uint64_t kReportIntervalMs = 5000;
    static constexpr size_t kMaxRecord = 4 + 65535;
    static constexpr size_t kMaxMessage = size_t{128} * 1024;

    RtspClientCore(ClientSettings settings, Io& io);
    ~RtspClientCore();
    RtspClientCore(const RtspClientCore&) = delete;
    RtspClientCore& operator=(const RtspClientCore&) = delete;

    // The clock starts; the idle time-out counts from here.
    void start(uint64_t nowMs);
    // The RTSP connection to `serverIp` (IPv4, host byte order) is up: DESCRIBE goes out.
    void connected(uint64_t nowMs, uint32_t serverIp);
    // The connection could not be made.
    void connectFailed();

    // The next bytes of the connection, read where they lie: the media records among them reach `media` in
    // place, and only a record or message that the bytes leave torn is copied, to wait for the rest.
    void streamBytes(std::span<const uint8_t> bytes, uint64_t nowMs);
    // The server closed the connection, or it failed.
    void streamClosed();

    // One RTP packet of a UDP track and the address (IPv4 and port, host byte order) it came from. Only the
    // server's, or the source that its Transport reply names, is taken, and only the stream's SSRC once that is
    // known; once the stream's packets have come from the server's RTP port, from that port only. A new SSRC
    // from the address and port of the stream's packets follows the old one once that has plainly stopped.
    void udpRtp(size_t track, std::span<const uint8_t> packet, uint32_t fromIp, uint16_t fromPort, uint64_t nowMs);
    // RTCP of a UDP track, from the same addresses; once the server's RTCP port has been heard, from it only.
    void udpRtcp(size_t track, std::span<const uint8_t> packet, uint32_t fromIp, uint16_t fromPort, uint64_t nowMs);

    // Keep-alive, receiver reports and the idle time-out.
    void tick(uint64_t nowMs);

    // After setupReady. `range` is the value of the Range header, none without one; a scale other than 1
    // adds a Scale header. False when the session cannot play (not set up, or over).
    bool play(std::optional<std::string> range, double scale, uint64_t nowMs);
    bool pause(uint64_t nowMs);
    // A request of `method` with `body` as text/parameters, whose reply nobody waits for. Before setupReady
    // it waits in a queue. False once the session is over, or for a method with no name.
    bool sendExtMsg(rtsp_method_t method, std::string body, uint64_t nowMs);
    // Every later request of `method` carries the header; it replaces one of the same name.
    void setCmdExtKey(rtsp_method_t method, std::string name, std::string value);
    // TEARDOWN when a session exists; the core is over afterwards, without an event.
    void teardown(uint64_t nowMs);

    bool over() const { return m_phase == Phase::over; }
    EndReason endReason() const { return m_endReason; }
    // What ended it, for the log: the request and the server's status ("DESCRIBE answered 404 Not Found"), or
    // what was wrong with an answer; empty where the reason says all.
    const std::string& endDetail() const { return m_endDetail; }
    const std::vector<Track>& tracks() const { return m_tracks; }
    const std::string& sdpText() const { return m_sdpText; }
    const std::string& sessionId() const { return m_sessionId; }
    uint32_t keepAliveIntervalMs() const;
    // The track whose interleaved channel this is, or -1.
    int trackOfChannel(uint8_t channel) const;

private:
    enum class Phase { idle, connecting, describing, settingUp, ready, playing, paused, over };
    enum class Purpose { describe, setup, play, pause, keepAlive, ext, teardown };

    struct Pending {
        uint32_t cseq = 0;
        Purpose purpose = Purpose::ext;
        RtspRequest request;
        bool authorised = false;  // already sent with an answer to a challenge
        size_t track = 0;
    };

    void send(Purpose purpose, RtspRequest request, uint64_t nowMs, size_t track = 0);
    void transmit(Pending& pending, uint64_t nowMs);
    RtspRequest request(rtsp_method_t method, std::string_view url) const;
    void parseInput(uint64_t nowMs);
    // Takes one message or record from the front of the input; 0 when more bytes are needed.
    size_t takeOne(std::span<const uint8_t> input, uint64_t nowMs);
    void onRecord(std::span<const uint8_t> record, uint64_t nowMs);
    void onMessage(const RtspMessage& message, uint64_t nowMs);
    void onServerRequest(const RtspMessage& message);
    void onReply(Pending pending, const RtspMessage& reply, uint64_t nowMs);
    void onDescribe(const Pending& pending, const RtspMessage& reply, uint64_t nowMs);
    void onSetup(const Pending& pending, const RtspMessage& reply, uint64_t nowMs);
    void setupNext(uint64_t nowMs);
    void noteSession(const RtspMessage& reply);
    void sendReports(uint64_t nowMs);
    bool fromSource(const Track& track, uint32_t fromIp) const;
    // Hands on what a new SSRC's taking over let go, and says so.
    void followSource(size_t index, uint64_t nowMs);
    void forward(Track& track, std::span<const uint8_t> packet, uint64_t nowMs);
    void sourceLeft(uint64_t nowMs);
    // The source of an interleaved track said BYE: a successor may follow, as over UDP.
    void interleavedBye(size_t index, uint64_t nowMs);
    void end(EndReason reason, std::string detail = {});

    ClientSettings m_settings;
    Io& m_io;
    RtspCredentials m_credentials;
    Phase m_phase = Phase::idle;
    EndReason m_endReason = EndReason::none;
    std::string m_endDetail;

    std::vector<uint8_t> m_input;  // a torn record or message, carried to the next bytes
    size_t m_inputStart = 0;
    size_t m_inputEnd = 0;

    uint32_t m_cseq = 0;
    std::vector<Pending> m_pending;
    std::vector<std::pair<rtsp_method_t, std::string>> m_queuedExt;
    std::vector<std::pair<rtsp_method_t, RtspHeader>> m_extKeys;

    std::string m_baseUrl;
    std::string m_aggregateUrl;
    std::string m_sdpText;
    std::vector<Track> m_tracks;
    size_t m_nextSetup = 0;
    std::string m_sessionId;
    uint32_t m_sessionTimeoutS = 0;

    uint64_t m_lastMediaMs = 0;
    uint64_t m_lastRequestMs = 0;
    uint32_t m_ownSsrc = 0;
    uint32_t m_serverIp = 0;
};

}  // namespace Quelto::Rivosvr
