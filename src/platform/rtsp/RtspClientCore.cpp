#include "platform/rtsp/RtspClientCore.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/rtsp/RtspUrl.h"
#include "platform/rtsp/Text.h"
#include "platform/runtime/ByteOrder.h"
#include "platform/runtime/Random.h"
#include "platform/runtime/RuntimeLog.h"

namespace Quelto::Rivosvr {
namespace {

// What a carried record or message starts with: a packet's worth, doubled as it needs.
constexpr size_t kInitialCarry = 2048;
constexpr uint32_t kMinKeepAliveMs = 1000;

bool isG711(const SdpMedia& media) {
    return Text::iequals(media.encoding, "PCMU") || Text::iequals(media.encoding, "PCMA");
}

bool looksLikeRtcp(std::span<const uint8_t> packet) {
    return packet.size() >= 2 && packet[1] >= 200 && packet[1] <= 207;
}

// The SSRC whose sender report (RFC 3550, 6.4.1) leads an RTCP compound packet: the source of the media it
// reports on. A BYE vouches for nothing: it ends only what byeSource allows.
std::optional<uint32_t> reportSender(std::span<const uint8_t> packet) {
    constexpr uint8_t kSenderReport = 200;
    if (packet.size() < 28 || (packet[0] >> 6) != 2 || packet[1] != kSenderReport)
        return std::nullopt;
    return Utils::be32(&packet[4]);
}

// Whether `input` is, or may grow into, the start of a message: a status line or a request line.
enum class Start { message, maybe, no };
Start messageStart(std::span<const uint8_t> input) {
    static constexpr std::string_view kStatus = "RTSP/";
    const size_t n = std::min(input.size(), kStatus.size());
    if (std::memcmp(input.data(), kStatus.data(), n) == 0)
        return n == kStatus.size() ? Start::message : Start::maybe;
    // A request of the server's own: an upper-case method and a blank.
    for (size_t i = 0; i < input.size() && i < 20; ++i) {
        const uint8_t c = input[i];
        if (c == ' ')
            return i > 0 ? Start::message : Start::no;
        if (!(c >= 'A' && c <= 'Z') && c != '_')
            return Start::no;
    }
    return input.size() < 20 ? Start::maybe : Start::no;
}

// The end of a head (after its empty line), or 0 when it has not come yet.
size_t headEnd(std::string_view text) {
    for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) {
        if (i + 1 < text.size() && text[i + 1] == '\n')
            return i + 2;
        if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n')
            return i + 3;
    }
    return 0;
}

// How many bytes of a server's words a reason quotes.
constexpr size_t kQuotedReason = 64;

constexpr const char* kTooLarge = "an answer larger than 128 KiB";

// "DESCRIBE answered 404 Not Found": the request and the status line's words, as a log may quote them.
std::string answered(const RtspRequest& request, const RtspMessage& reply) {
    std::string text = request.method() + " answered " + std::to_string(reply.status);
    if (!reply.reason.empty())
        text += " " + Bascor::peerExcerpt(reply.reason, kQuotedReason);
    return text;
}

}  // namespace

const char* methodName(rtsp_method_t method) {
    switch (method) {
        case RTSP_OPTIONS:
            return "OPTIONS";
        case RTSP_DESCRIBE:
            return "DESCRIBE";
        case RTSP_SETUP:
            return "SETUP";
        case RTSP_PLAY:
            return "PLAY";
        case RTSP_PAUSE:
            return "PAUSE";
        case RTSP_TEARDOWN:
            return "TEARDOWN";
        case RTSP_SET_PARAMETER:
            return "SET_PARAMETER";
        case RTSP_GET_PARAMETER:
            return "GET_PARAMETER";
        default:
            return nullptr;
    }
}

RtspClientCore::RtspClientCore(ClientSettings settings, Io& io)
    : m_settings(std::move(settings)), m_io(io), m_credentials(m_settings.user, m_settings.password) {
    std::array<uint8_t, 4> random{};
    Utils::randomBytes(random);
    std::memcpy(&m_ownSsrc, random.data(), sizeof m_ownSsrc);
}

RtspClientCore::~RtspClientCore() = default;

void RtspClientCore::start(uint64_t nowMs) {
    m_phase = Phase::connecting;
    m_lastMediaMs = nowMs;
    m_lastRequestMs = nowMs;
}

void RtspClientCore::connected(uint64_t nowMs, uint32_t serverIp) {
    if (m_phase != Phase::connecting)
        return;
    m_serverIp = serverIp;
    m_phase = Phase::describing;
    RtspRequest describe = request(RTSP_DESCRIBE, m_settings.url);
    describe.set("Accept", "application/sdp");
    send(Purpose::describe, std::move(describe), nowMs);
}

void RtspClientCore::connectFailed() {
    if (m_phase != Phase::over)
        end(EndReason::refused);
}

uint32_t RtspClientCore::keepAliveIntervalMs() const {
    const uint32_t timeout = m_sessionTimeoutS != 0 ? m_sessionTimeoutS : kDefaultSessionTimeoutS;
    return std::max(timeout * 1000 / 2, kMinKeepAliveMs);
}

int RtspClientCore::trackOfChannel(uint8_t channel) const {
    for (size_t i = 0; i < m_tracks.size(); ++i)
        if (m_tracks[i].setUp && (m_tracks[i].rtpChannel == channel || m_tracks[i].rtcpChannel == channel))
            return static_cast<int>(i);
    return -1;
}

// ---- requests

RtspRequest RtspClientCore::request(rtsp_method_t method, std::string_view url) const {
    // User information never crosses the network in a request line, whether the owner's URL or the server's
    // base held it.
    RtspRequest r(methodName(method), withoutUserInfo(url));
    r.set("User-Agent", m_settings.userAgent);
    if (!m_sessionId.empty())
        r.set("Session", m_sessionId);
    return r;
}

void RtspClientCore::send(Purpose purpose, RtspRequest request, uint64_t nowMs, size_t track) {
    // Headers that the owner set for this method replace the library's own.
    for (const auto& [method, header] : m_extKeys)
        if (Text::iequals(methodName(method), request.method()))
            request.set(header.name, header.value);
    Pending pending{0, purpose, std::move(request), false, track};
    transmit(pending, nowMs);
    m_pending.push_back(std::move(pending));
}

void RtspClientCore::transmit(Pending& pending, uint64_t nowMs) {
    if (m_credentials.ready()) {
        pending.request.set("Authorization",
                            m_credentials.authorization(pending.request.method(), pending.request.url()));
        pending.authorised = true;
    }
    pending.cseq = ++m_cseq;
    m_lastRequestMs = nowMs;
    m_io.sendStream(pending.request.serialize(pending.cseq));
}

bool RtspClientCore::play(std::optional<std::string> range, double scale, uint64_t nowMs) {
    if (m_phase != Phase::ready && m_phase != Phase::playing && m_phase != Phase::paused)
        return false;
    RtspRequest r = request(RTSP_PLAY, m_aggregateUrl);
    if (range)
        r.set("Range", std::move(*range));
    if (scale != 1.0) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", scale);
        r.set("Scale", text);
    }
    if (m_phase == Phase::paused)
        m_phase = Phase::playing;
    m_lastMediaMs = nowMs;  // the idle time-out starts again
    send(Purpose::play, std::move(r), nowMs);
    return true;
}

bool RtspClientCore::pause(uint64_t nowMs) {
    if (m_phase != Phase::ready && m_phase != Phase::playing && m_phase != Phase::paused)
        return false;
    m_phase = Phase::paused;  // the idle time-out rests from the request on
    send(Purpose::pause, request(RTSP_PAUSE, m_aggregateUrl), nowMs);
    return true;
}

bool RtspClientCore::sendExtMsg(rtsp_method_t method, std::string body, uint64_t nowMs) {
    if (m_phase == Phase::over || methodName(method) == nullptr)
        return false;
    if (m_phase != Phase::ready && m_phase != Phase::playing && m_phase != Phase::paused) {
        m_queuedExt.emplace_back(method, std::move(body));
        return true;
    }
    RtspRequest r = request(method, m_aggregateUrl);
    r.setBody("text/parameters", std::move(body));
    if (method == RTSP_PLAY && m_phase == Phase::paused) {
        m_phase = Phase::playing;
        m_lastMediaMs = nowMs;
    } else if (method == RTSP_PAUSE) {
        m_phase = Phase::paused;
    }
    send(Purpose::ext, std::move(r), nowMs);
    return true;
}

void RtspClientCore::setCmdExtKey(rtsp_method_t method, std::string name, std::string value) {
    for (auto& [m, header] : m_extKeys)
        if (m == method && Text::iequals(header.name, name)) {
            header.value = std::move(value);
            return;
        }
    m_extKeys.push_back({method, {std::move(name), std::move(value)}});
}

void RtspClientCore::teardown(uint64_t nowMs) {
    if (m_phase == Phase::over)
        return;
    if (!m_sessionId.empty())
        send(Purpose::teardown, request(RTSP_TEARDOWN, m_aggregateUrl), nowMs);
    m_phase = Phase::over;
}

// ---- input

void RtspClientCore::streamBytes(std::span<const uint8_t> bytes, uint64_t nowMs) {
    while (!bytes.empty() && m_phase != Phase::over) {
        if (m_inputStart == m_inputEnd) {
            // Nothing is carried over: the records are read where they lie, and only a torn one at the end
            // is kept for the next bytes.
            m_inputStart = m_inputEnd = 0;
            while (!bytes.empty() && m_phase != Phase::over) {
                const size_t used = takeOne(bytes, nowMs);
                if (used == 0)
                    break;
                bytes = bytes.subspan(used);
            }
            if (m_phase == Phase::over || bytes.empty())
                return;
        }
        // What completes the carried record, or everything while a message is carried, joins it.
        const size_t carried = m_inputEnd - m_inputStart;
        const auto byteAt = [&](size_t i) { return i < carried ? m_input[m_inputStart + i] : bytes[i - carried]; };
        size_t wanted = std::min(bytes.size(), kMaxMessage - carried);
        if (byteAt(0) == '$' && carried + bytes.size() >= 4)
            wanted = std::min(wanted, 4 + (size_t{byteAt(2)} << 8 | byteAt(3)) - carried);
        if (m_inputStart > 0 && m_inputEnd + wanted > m_input.size()) {
            std::memmove(m_input.data(), m_input.data() + m_inputStart, carried);
            m_inputStart = 0;
            m_inputEnd = carried;
        }
        if (m_inputEnd + wanted > m_input.size())
            m_input.resize(std::min(std::max({m_inputEnd + wanted, m_input.size() * 2, kInitialCarry}), kMaxMessage));
        std::memcpy(m_input.data() + m_inputEnd, bytes.data(), wanted);
        m_inputEnd += wanted;
        bytes = bytes.subspan(wanted);
        parseInput(nowMs);
    }
}

void RtspClientCore::parseInput(uint64_t nowMs) {
    while (m_phase != Phase::over && m_inputStart < m_inputEnd) {
        const size_t used = takeOne({m_input.data() + m_inputStart, m_inputEnd - m_inputStart}, nowMs);
        if (used == 0)
            break;
        m_inputStart += used;
    }
    if (m_phase != Phase::over && m_inputStart == 0 && m_inputEnd == m_input.size() && m_input.size() >= kMaxMessage)
        end(EndReason::rejected, kTooLarge);  // a message larger than any that a camera sends
}

size_t RtspClientCore::takeOne(std::span<const uint8_t> input, uint64_t nowMs) {
    if (input[0] == '$') {
        if (input.size() < 4)
            return 0;
        const size_t length = 4 + (static_cast<size_t>(input[2]) << 8 | input[3]);
        if (input.size() < length)
            return 0;
        onRecord(input.first(length), nowMs);
        return length;
    }
    switch (messageStart(input)) {
        case Start::maybe:
            return 0;
        case Start::no: {
            // Bytes that belong to nothing (a damaged record, a body longer than announced): skip to what may be
            // the next record or reply.
            size_t skip = 1;
            while (skip < input.size() && input[skip] != '$' && input[skip] != 'R')
                ++skip;
            return skip;
        }
        case Start::message:
            break;
    }
    const std::string_view text(reinterpret_cast<const char*>(input.data()), std::min(input.size(), kMaxMessage));
    const size_t head = headEnd(text);
    if (head == 0) {
        if (text.size() == kMaxMessage)
            end(EndReason::rejected, kTooLarge);  // a message larger than any that a camera sends
        return 0;
    }
    std::optional<RtspMessage> message = parseRtspHead(text.substr(0, head));
    if (!message && text.substr(0, 5) == "RTSP/") {
        // A reply that cannot be read leaves its request unanswered.
        end(EndReason::rejected, "an answer that cannot be read, whose first line is \"" +
                                     Bascor::peerExcerpt(text.substr(0, text.find_first_of("\r\n")), kQuotedReason) +
                                     "\"");
        return 0;
    }
    if (!message)
        return 1;
    const std::optional<size_t> length = contentLength(*message);
    if (!length) {
        end(EndReason::rejected, "an answer whose Content-Length is no number");
        return 0;
    }
    if (head + *length > kMaxMessage) {
        end(EndReason::rejected, kTooLarge);
        return 0;
    }
    if (input.size() < head + *length)
        return 0;
    message->body = std::string(text.substr(head, *length));
    onMessage(*message, nowMs);
    return head + *length;
}

void RtspClientCore::onRecord(std::span<const uint8_t> record, uint64_t nowMs) {
    const uint8_t channel = record[1];
    const std::span<const uint8_t> packet = record.subspan(4);
    if (packet.empty())
        return;
    const int index = trackOfChannel(channel);
    if (index >= 0 && m_tracks[index].rtcpChannel == channel) {
        RtcpReceiver& rtcp = *m_tracks[index].rtcp;
        if (rtcp.onRtcp(packet, nowMs, rtcp.sender()))
            interleavedBye(static_cast<size_t>(index), nowMs);
        return;
    }
    if (index < 0 && looksLikeRtcp(packet))
        return;
    if (index >= 0 && packet.size() >= 12) {  // shorter is no RTP, which the report does not count either
        Track& track = m_tracks[index];
        const uint32_t ssrc = Utils::be32(&packet[8]);
        const uint16_t sequence = Utils::be16(&packet[2]);
        if (ssrc != track.heardSsrc) {
            track.heardSsrc = ssrc;
            track.heard.reset();
        }
        // After a BYE, a new SSRC on the server's own connection is the source starting over; the old one
        // sending well after its BYE, newer than what came before it, has not left.
        if (track.byeMs && (ssrc != track.byeSsrc ||
                            Media::RtpSourceFilter::goesOnAfterBye(track.heard, sequence, *track.byeMs, nowMs)))
            track.byeMs.reset();
        track.heard.see(sequence);
        track.rtcp->onRtp(packet, nowMs);
    }
    m_lastMediaMs = nowMs;
    m_io.media(packet);
}

// Anyone may send to the client's ports; the stream is what comes from its server.
bool RtspClientCore::fromSource(const Track& track, uint32_t fromIp) const {
    return fromIp == m_serverIp || (track.sourceIp != 0 && fromIp == track.sourceIp);
}

void RtspClientCore::followSource(size_t index, uint64_t nowMs) {
    Track& track = m_tracks[index];
    m_io.sourceChanged(index, track.source.previousSsrc(), track.source.ssrc().value_or(0));
    for (const std::vector<uint8_t>& packet : track.source.released()) {
        if (m_phase == Phase::over)
            break;
        forward(track, packet, nowMs);
    }
}

void RtspClientCore::forward(Track& track, std::span<const uint8_t> packet, uint64_t nowMs) {
    track.rtcp->onRtp(packet, nowMs);
    m_lastMediaMs = nowMs;
    m_io.media(packet);
}

void RtspClientCore::udpRtp(size_t track, std::span<const uint8_t> packet, uint32_t fromIp, uint16_t fromPort,
                            uint64_t nowMs) {
    if (m_phase == Phase::over || track >= m_tracks.size() || !m_tracks[track].setUp || packet.empty() ||
        packet.size() > kMaxRecord - 4 || !fromSource(m_tracks[track], fromIp))
        return;
    switch (m_tracks[track].source.put(packet, 0, fromPort, nowMs)) {
        case Media::RtpSourceFilter::Verdict::take:
            forward(m_tracks[track], packet, nowMs);
            break;
        case Media::RtpSourceFilter::Verdict::tookOver:
            followSource(track, nowMs);
            break;
        case Media::RtpSourceFilter::Verdict::held:
        case Media::RtpSourceFilter::Verdict::drop:
            break;
    }
}

void RtspClientCore::udpRtcp(size_t track, std::span<const uint8_t> packet, uint32_t fromIp, uint16_t fromPort,
                             uint64_t nowMs) {
    if (m_phase == Phase::over || track >= m_tracks.size() || !m_tracks[track].setUp ||
        !fromSource(m_tracks[track], fromIp))
        return;
    Track& t = m_tracks[track];
    // A server behind a NAT may send its reports from another port than it names; once they have come from
    // the named one, another port of its address is someone else, whose BYE must not end the stream.
    if (t.serverPorts && m_settings.transport == MediaTransport::udp) {
        if (fromPort == t.serverPorts->second) {
            t.rtcpPortHeard = true;
            // The server's own sender reports name its SSRC, whose media is then its from whatever port it leaves.
            if (const std::optional<uint32_t> sender = reportSender(packet); sender && t.source.vouch(*sender, nowMs))
                followSource(track, nowMs);
            if (m_phase == Phase::over)
                return;
        } else if (t.rtcpPortHeard) {
            return;
        }
    }
    // Only a source that is surely the stream's can end it.
    const std::optional<uint32_t> source = t.source.byeSource(nowMs);
    // The source has left: its successor, if one is waiting, takes over; if none comes soon, the stream is over.
    if (t.rtcp->onRtcp(packet, nowMs, source) && t.source.bye(nowMs))
        followSource(track, nowMs);
}

void RtspClientCore::interleavedBye(size_t index, uint64_t nowMs) {
    Track& track = m_tracks[index];
    track.byeMs = nowMs;
    track.byeSsrc = track.rtcp->sender().value_or(0);
}

// RFC 3550, 6.6: the source of the stream's first track, its picture, has left, so the stream is over, as it is
// when the server closes the connection. A sound track that leaves only falls silent.
void RtspClientCore::sourceLeft(uint64_t nowMs) {
    if (!m_sessionId.empty())
        send(Purpose::teardown, request(RTSP_TEARDOWN, m_aggregateUrl), nowMs);
    end(EndReason::peerClosed);
}

void RtspClientCore::streamClosed() {
    if (m_phase != Phase::over)
        end(EndReason::peerClosed);
}

// ---- replies

void RtspClientCore::onMessage(const RtspMessage& message, uint64_t nowMs) {
    if (message.request) {
        onServerRequest(message);
        return;
    }
    // Match by CSeq; a reply without one answers the oldest request.
    auto it = m_pending.begin();
    if (const std::optional<uint32_t> cseq = message.cseq())
        it = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending& p) { return p.cseq == *cseq; });
    if (it == m_pending.end())
        return;
    Pending pending = std::move(*it);
    m_pending.erase(it);
    onReply(std::move(pending), message, nowMs);
}

void RtspClientCore::onServerRequest(const RtspMessage& message) {
    // Servers ask for little (a liveness check now and then); answer those and refuse the rest.
    const bool known =
        message.method == "OPTIONS" || message.method == "GET_PARAMETER" || message.method == "SET_PARAMETER";
    std::string reply = known ? "RTSP/1.0 200 OK\r\n" : "RTSP/1.0 501 Not Implemented\r\n";
    if (const std::string* cseq = message.header("CSeq"))
        reply += "CSeq: " + *cseq + "\r\n";
    if (!m_sessionId.empty())
        reply += "Session: " + m_sessionId + "\r\n";
    reply += "\r\n";
    m_io.sendStream(reply);
}

void RtspClientCore::onReply(Pending pending, const RtspMessage& reply, uint64_t nowMs) {
    const bool handshake = pending.purpose == Purpose::describe || pending.purpose == Purpose::setup ||
                           pending.purpose == Purpose::play || pending.purpose == Purpose::pause;
    if (reply.status == 401 && handshake) {
        // One answer to a challenge; a second 401 means the credentials are wrong.
        if (pending.authorised || !m_credentials.accept(reply.headerValues("WWW-Authenticate"))) {
            end(EndReason::unauthorized, answered(pending.request, reply));
            return;
        }
        transmit(pending, nowMs);
        m_pending.push_back(std::move(pending));
        return;
    }
    switch (pending.purpose) {
        case Purpose::describe:
            onDescribe(pending, reply, nowMs);
            break;
        case Purpose::setup:
            onSetup(pending, reply, nowMs);
            break;
        case Purpose::play:
            if (reply.status / 100 != 2) {
                end(EndReason::rejected, answered(pending.request, reply));
                break;
            }
            noteSession(reply);
            if (m_phase == Phase::ready)
                m_phase = Phase::playing;
            m_io.event(ClientEvent::playReady);
            // A server may start its stream over for a PLAY (a seek, a resume): a new SSRC of the source may
            // then take over at once.
            for (size_t i = 0; i < m_tracks.size() && m_phase != Phase::over; ++i)
                if (m_tracks[i].source.replayed(nowMs))
                    followSource(i, nowMs);
            break;
        case Purpose::pause:
            if (reply.status / 100 == 2)
                m_io.event(ClientEvent::pauseReady);
            break;
        case Purpose::keepAlive:
        case Purpose::ext:
        case Purpose::teardown:
            break;
    }
}

void RtspClientCore::onDescribe(const Pending& pending, const RtspMessage& reply, uint64_t nowMs) {
    if (reply.status != 200) {
        end(reply.status == 401 ? EndReason::unauthorized : EndReason::rejected, answered(pending.request, reply));
        return;
    }
    const std::optional<SdpSession> sdp = parseSdp(reply.body);
    if (!sdp) {
        end(EndReason::rejected, answered(pending.request, reply) + " with a body that is not SDP");
        return;
    }
    m_sdpText = reply.body;
    // A base that is not an absolute rtsp URL ("127.0.0.1:554/stream0/") gives way to the next, and at last to
    // the request's own URL (RFC 2326, C.1.1).
    m_baseUrl = m_settings.url;
    for (const char* name : {"Content-Base", "Content-Location"}) {
        const std::string* base = reply.header(name);
        if (base != nullptr && splitRtspUrl(*base)) {
            m_baseUrl = std::string(Text::trim(*base));
            break;
        }
    }
    // PLAY, PAUSE and TEARDOWN go to the session's own control URL when it names one, else to the URL the
    // owner gave, as it stands.
    m_aggregateUrl = sdp->control.find("://") != std::string::npos ? sdp->control : m_settings.url;

    // The first video track, whatever its codec, and the first G.711 track.
    const SdpMedia* video = nullptr;
    const SdpMedia* audio = nullptr;
    for (const SdpMedia& media : sdp->media) {
        if (video == nullptr && Text::iequals(media.type, "video"))
            video = &media;
        else if (audio == nullptr && Text::iequals(media.type, "audio") && isG711(media))
            audio = &media;
    }
    for (const SdpMedia* media : {video, audio}) {
        if (media == nullptr)
            continue;
        Track track;
        track.media = *media;
        track.url = resolveControl(m_baseUrl, media->control);
        track.rtpChannel = static_cast<uint8_t>(2 * m_tracks.size());
        track.rtcpChannel = static_cast<uint8_t>(track.rtpChannel + 1);
        track.rtcp = std::make_unique<RtcpReceiver>(m_ownSsrc, media->clockRate, "xenolink@rtsp");
        m_tracks.push_back(std::move(track));
    }
    if (m_tracks.empty()) {
        end(EndReason::rejected, "the description holds no video track and no G.711 one");
        return;
    }
    m_phase = Phase::settingUp;
    m_nextSetup = 0;
    setupNext(nowMs);
}

void RtspClientCore::setupNext(uint64_t nowMs) {
    if (m_nextSetup >= m_tracks.size()) {
        if (std::none_of(m_tracks.begin(), m_tracks.end(), [](const Track& t) { return t.setUp; })) {
            end(EndReason::rejected, "no track could be set up");
            return;
        }
        m_phase = Phase::ready;
        m_io.event(ClientEvent::setupReady);
        // What the owner asked to send before the session was ready.
        auto queued = std::move(m_queuedExt);
        for (auto& [method, body] : queued)
            if (m_phase != Phase::over)
                sendExtMsg(method, std::move(body), nowMs);
        return;
    }
    const size_t index = m_nextSetup++;
    Track& track = m_tracks[index];
    RtspRequest setup = request(RTSP_SETUP, track.url);
    char transport[96];
    switch (m_settings.transport) {
        case MediaTransport::interleaved:
            std::snprintf(transport, sizeof transport, "RTP/AVP/TCP;unicast;interleaved=%u-%u", track.rtpChannel,
                          track.rtcpChannel);
            break;
        case MediaTransport::udp: {
            const std::optional<PortRange> ports = m_io.openUdp(index);
            if (!ports) {
                end(EndReason::rejected, "no UDP ports for the media could be bound here");
                return;
            }
            std::snprintf(transport, sizeof transport, "RTP/AVP;unicast;client_port=%u-%u", ports->first,
                          ports->second);
            break;
        }
        case MediaTransport::multicast:
            std::snprintf(transport, sizeof transport, "RTP/AVP;multicast");
            break;
    }
    setup.set("Transport", transport);
    send(Purpose::setup, std::move(setup), nowMs, index);
}

void RtspClientCore::onSetup(const Pending& pending, const RtspMessage& reply, uint64_t nowMs) {
    Track& track = m_tracks[pending.track];
    if (reply.status != 200) {
        // Without its first track the stream is lost; a refused audio track only leaves the stream silent.
        if (pending.track == 0) {
            if (reply.status == 461)
                end(EndReason::transportRefused, "the server does not offer the transport asked for (461)");
            else
                end(EndReason::rejected, answered(pending.request, reply));
            return;
        }
        setupNext(nowMs);
        return;
    }
    noteSession(reply);
    const std::string* value = reply.header("Transport");
    const TransportHeader transport = parseTransportHeader(value != nullptr ? *value : std::string_view{});
    if (m_settings.transport != MediaTransport::interleaved) {
        // Where the media may come from besides the server itself, and which source it is.
        in_addr source{};
        if (!transport.source.empty() && ::inet_pton(AF_INET, transport.source.c_str(), &source) == 1)
            track.sourceIp = ntohl(source.s_addr);
        track.source.announce(transport.ssrc);
    }
    switch (m_settings.transport) {
        case MediaTransport::interleaved:
            if (transport.interleaved) {
                track.rtpChannel = static_cast<uint8_t>(transport.interleaved->first);
                track.rtcpChannel = static_cast<uint8_t>(transport.interleaved->second);
            }
            break;
        case MediaTransport::udp:
            track.serverPorts = transport.serverPort;
            if (transport.serverPort)
                track.source.namePort(transport.serverPort->first);
            break;
        case MediaTransport::multicast: {
            const std::optional<PortRange> ports = transport.port ? transport.port : transport.clientPort;
            if (transport.destination.empty() || !ports ||
                !m_io.joinMulticast(pending.track, transport.destination, *ports)) {
                end(EndReason::rejected, "the multicast group that SETUP answered with cannot be joined");
                return;
            }
            track.serverPorts = ports;
            break;
        }
    }
    track.setUp = true;
    setupNext(nowMs);
}

void RtspClientCore::noteSession(const RtspMessage& reply) {
    const std::string* value = reply.header("Session");
    if (value == nullptr)
        return;
    const std::optional<SessionHeader> session = parseSessionHeader(*value);
    if (!session)
        return;
    // Some servers give each track a session of its own; the first one holds the stream.
    if (m_sessionId.empty())
        m_sessionId = session->id;
    if (session->id == m_sessionId && session->timeoutSeconds != 0)
        m_sessionTimeoutS = session->timeoutSeconds;
}

// ---- time

void RtspClientCore::tick(uint64_t nowMs) {
    if (m_phase == Phase::over || m_phase == Phase::idle)
        return;
    if (m_settings.idleTimeoutMs != 0 && m_phase != Phase::paused &&
        nowMs - m_lastMediaMs >= m_settings.idleTimeoutMs) {
        end(EndReason::idle);
        return;
    }
    for (size_t i = 0; i < m_tracks.size() && m_phase != Phase::over; ++i) {
        // Interleaved, the source that said BYE and did not go on, under its SSRC or a new one, has left.
        if (Track& track = m_tracks[i]; track.byeMs && nowMs - *track.byeMs >= Media::RtpSourceFilter::kByeGraceMs) {
            track.byeMs.reset();
            if (i == 0)
                sourceLeft(nowMs);
            continue;
        }
        switch (m_tracks[i].source.tick(nowMs)) {
            case Media::RtpSourceFilter::Tick::tookOver:
                followSource(i, nowMs);
                break;
            case Media::RtpSourceFilter::Tick::gone:
                // The source of the stream's first track, its picture, has left and no successor came.
                if (i == 0)
                    sourceLeft(nowMs);
                break;
            case Media::RtpSourceFilter::Tick::none:
                break;
        }
    }
    if (m_phase == Phase::over)
        return;
    const bool established = m_phase == Phase::ready || m_phase == Phase::playing || m_phase == Phase::paused;
    if (established && !m_sessionId.empty() && m_settings.keepAlive != RTSP_NONE &&
        methodName(m_settings.keepAlive) != nullptr && nowMs - m_lastRequestMs >= keepAliveIntervalMs()) {
        const bool options = m_settings.keepAlive == RTSP_OPTIONS;
        send(Purpose::keepAlive, request(options ? RTSP_OPTIONS : m_settings.keepAlive, m_aggregateUrl), nowMs);
    }
    if (established)
        sendReports(nowMs);
    // Replies that never came are forgotten, so that the list stays short.
    if (m_pending.size() > 32)
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(m_pending.size() - 32));
}

void RtspClientCore::sendReports(uint64_t nowMs) {
    for (size_t i = 0; i < m_tracks.size(); ++i) {
        Track& track = m_tracks[i];
        if (!track.setUp || !track.rtcp->heardSender() || nowMs - track.lastReportMs < kReportIntervalMs)
            continue;
        track.lastReportMs = nowMs;
        const std::optional<std::vector<uint8_t>> report = track.rtcp->report(nowMs);
        if (!report)
            continue;
        if (m_settings.transport == MediaTransport::interleaved) {
            std::string record(4, '\0');
            record[0] = '$';
            record[1] = static_cast<char>(track.rtcpChannel);
            record[2] = static_cast<char>(report->size() >> 8);
            record[3] = static_cast<char>(report->size());
            record.append(report->begin(), report->end());
            m_io.sendStream(record);
        } else {
            m_io.sendRtcp(i, *report);
        }
    }
}

void RtspClientCore::end(EndReason reason, std::string detail) {
    m_phase = Phase::over;
    m_endReason = reason;
    m_endDetail = std::move(detail);
    m_io.event(ClientEvent::ended);
}

}  // namespace Quelto::Rivosvr
