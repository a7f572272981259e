#include "gb28181/media/GB28181StreamReceiver.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/Log.h"
#include "gb28181/media/GB28181StreamStatistics.h"
#include "gb28181/media/MediaSocketWatch.h"
#include "gb28181/media/RtcpParser.h"
#include "platform/net/Reactor.h"
#include "platform/runtime/LogLimiter.h"

namespace RPC::GB28181 {

namespace {

using Quelto::Rivosvr::CRtcpParser;
using Quelto::Tramnet::CSockAddrIPv4;

constexpr long kSetChannel = 1;
constexpr long kStreamLost = 2;
constexpr size_t kRtcpBuffer = 1504;
constexpr uint64_t kRtpTimeoutMs = CGB28181StreamReceiver::kRtpTimeoutUs / 1000;
// How late a time-out may come for the end of a packet's wait behind a loss.
constexpr uint64_t kTimeoutSlackMs = 10;

// Anyone can send to a media port's RTCP neighbour.
Quelto::Bascor::CLogLimiter& g_strangerRtcp = *new Quelto::Bascor::CLogLimiter("GB28181: RTCP of another sender");

}  // namespace

THandlerPtr<CGB28181StreamReceiver> CGB28181StreamReceiver::create(const StreamReceiverSetup& setup) {
    // Held from the start: the handler has joined a loop, which frees it once the handle closes it.
    THandlerPtr<CGB28181StreamReceiver> receiver(new CGB28181StreamReceiver(setup));
    if (!receiver->open()) {
        // Its ports are free again before the caller hears of the failure, as the loop frees it later.
        receiver->m_rtpSock.Close();
        receiver->m_rtcpSock.Close();
        return nullptr;
    }
    return receiver;
}

CGB28181StreamReceiver::CGB28181StreamReceiver(const StreamReceiverSetup& setup)
    : m_rtpPort(setup.rtpPort),
      m_rtcpPort(setup.rtcpPort),
      m_deviceIp(detail::ipv4(setup.deviceIp)),
      m_channel(setup.channel),
      m_receiveParser(std::make_unique<CRtcpParser>(0)) {
    m_convertor.setChannel(m_channel);
}

CGB28181StreamReceiver::~CGB28181StreamReceiver() {
    // The ports are free again by the time the receiver no longer counts as open.
    m_rtpSock.Close();
    m_rtcpSock.Close();
    if (m_counted)
        g_GB280181_StreamNum.fetch_sub(1);
}

bool CGB28181StreamReceiver::open() {
    if (m_rtcpSock.Open(CSockAddrIPv4(nullptr, m_rtcpPort)) != 0) {
        XL_LOG(kLogError, "Create RTCP UDP Failed\n");
        return false;
    }
    if (m_rtpSock.Open(CSockAddrIPv4(nullptr, m_rtpPort)) != 0) {
        XL_LOG(kLogError, "Create RTP UDP Failed\n");
        return false;
    }
    m_quietFromMs = Quelto::Tramnet::Reactor::loopTimeMs();
    if (RegisterSock(m_rtcpSock.GetHandle(), kEventRead, kRtpTimeoutUs) != 0 ||
        RegisterSock(m_rtpSock.GetHandle(), kEventRead, kRtpTimeoutUs) != 0) {
        XL_LOG(kLogError, "the reactor refused the media sockets\n");
        RemoveSock(m_rtcpSock.GetHandle());
        RemoveSock(m_rtpSock.GetHandle());
        return false;
    }
    m_counted = true;
    g_GB280181_StreamNum.fetch_add(1);
    return true;
}

void CGB28181StreamReceiver::setAnswer(const std::string& mediaIp, uint16_t serverRtpPort, uint32_t ssrc) {
    m_answerIp.store(detail::ipv4(mediaIp));
    m_answerRtcpPort.store(serverRtpPort == 0 ? 0u : uint32_t{serverRtpPort} + 1);
    m_answerSsrc.store(ssrc);
    m_answered.store(true, std::memory_order_release);
}

void CGB28181StreamReceiver::setChannel(int channel) { PostMessage(GetID(), kSetChannel, channel); }

void CGB28181StreamReceiver::streamLost() { PostMessage(GetID(), kStreamLost); }

void CGB28181StreamReceiver::Close() { CNetHandler::Close(); }

int CGB28181StreamReceiver::handle_message(long, long message, long argument) {
    if (message == kSetChannel) {
        m_channel = static_cast<int>(argument);
        m_convertor.setChannel(m_channel);
    } else if (message == kStreamLost) {
        XL_LOG(kLogWarning, "the device hung up this=%p\n", static_cast<void*>(this));
        m_convertor.sendInvalidPacket();
    }
    return 0;
}

bool CGB28181StreamReceiver::fromDevice(uint32_t ip) const {
    return ip != 0 && (ip == m_deviceIp || ip == m_answerIp.load(std::memory_order_relaxed));
}

int CGB28181StreamReceiver::handle_input(int handle) {
    if (handle == m_rtpSock.GetHandle())
        handleRtp();
    else if (handle == m_rtcpSock.GetHandle())
        handleRtcp();
    return 0;
}

void CGB28181StreamReceiver::handleRtp() {
    applyAnswer();
    auto& batch = detail::loopBatch();
    // One batch per wake-up, so that a busy stream leaves the loop's other streams their turn.
    if (m_rtpSock.RecvBatch(batch) <= 0)
        return;
    const uint64_t now = Quelto::Tramnet::Reactor::loopTimeMs();
    m_bytes = 0;
    for (size_t i = 0; i < batch.size(); ++i) {
        if (batch.truncated(i) || !fromDevice(batch.sender(i).GetIp()))
            continue;
        const auto datagram = batch.datagram(i);
        switch (m_source.put(datagram, 0, batch.sender(i).GetPort(), now)) {
            case Quelto::Media::RtpSourceFilter::Verdict::take:
                convert(datagram);
                break;
            case Quelto::Media::RtpSourceFilter::Verdict::tookOver:
                convertReleased();
                break;
            case Quelto::Media::RtpSourceFilter::Verdict::held:
            case Quelto::Media::RtpSourceFilter::Verdict::drop:
                break;
        }
    }
    delivered(now);
    // Datagrams that are not the stream's (a stranger's on the device's address or another, or what the filter
    // holds) restart the socket's time-out as the stream's do: when none of the stream's has come for as long as
    // the time-out, the silence is judged here as the time-out would have judged it, so that a sender who is not
    // the device cannot keep a silent stream from ending.
    if (m_bytes == 0 && now - m_quietFromMs >= m_watchMs)
        handle_input_timeout(m_rtpSock.GetHandle());
}

void CGB28181StreamReceiver::convertReleased() {
    XL_LOG(kLogInfo, "the stream goes on under SSRC %08X after %08X this=%p\n", m_source.ssrc().value_or(0),
           m_source.previousSsrc(), static_cast<void*>(this));
    for (const std::vector<uint8_t>& held : m_source.released())
        convert(held);
}

void CGB28181StreamReceiver::delivered(uint64_t nowMs) {
    if (m_channel < 0 || m_channel >= kStreamCountSlots)
        XL_LOG(kLogError, "handleRtp ch = %d\n", m_channel);
    else if (m_bytes > 0)
        g_GB280181_StreamCount[static_cast<size_t>(m_channel)].fetch_add(m_bytes, std::memory_order_relaxed);
    if (m_bytes > 0)
        m_lastRtpMs = m_quietFromMs = nowMs;
    // The time-out counts from the socket's last datagram: while packets are held it is set again as they
    // come, so that it falls when they are due.
    if (m_bytes > 0 || m_heldDueMs || m_source.due())
        watch(nowMs);
}

void CGB28181StreamReceiver::watch(uint64_t nowMs) {
    // Once the stream flows, the RTP socket times out at the stream's pause (which changes only with its frame
    // rate), so that a unit that only the next time stamp ends leaves when the stream pauses; the sixty seconds
    // of silence are counted across those time-outs. While a packet waits behind a loss, it times out when
    // that wait is over, if sooner: a stream that stops right behind the loss sends nothing that would end it.
    // While the source filter holds packets, it times out when they are due to be let go, if sooner: a device
    // whose few packets are held sends nothing more that would let them go. The time-out counts from the last
    // datagram or time-out, so it is set again only where it would come early, or more than a little late.
    uint64_t timeoutMs = kRtpTimeoutMs;
    if (m_lastRtpMs != 0) {
        timeoutMs = m_convertor.pauseMs();
        if (const uint64_t heldMs = m_convertor.expire(); heldMs != 0)
            timeoutMs = std::min(timeoutMs, heldMs);
    }
    m_heldDueMs = m_source.due();
    if (m_heldDueMs)
        timeoutMs = std::min(timeoutMs, std::max<uint64_t>(*m_heldDueMs - std::min(*m_heldDueMs, nowMs), 1));
    if (timeoutMs <= m_watchMs && m_watchMs <= timeoutMs + kTimeoutSlackMs)
        return;
    if (RegisterSock(m_rtpSock.GetHandle(), kEventRead, timeoutMs * 1000) == 0)
        m_watchMs = timeoutMs;
}

void CGB28181StreamReceiver::convert(std::span<const uint8_t> datagram) {
    m_bytes += static_cast<uint32_t>(datagram.size());
    m_convertor.RTPPacketHandle(datagram);
}

void CGB28181StreamReceiver::applyAnswer() {
    if (m_answerApplied || !m_answered.load(std::memory_order_acquire))
        return;
    m_answerApplied = true;
    m_sourceSsrc = m_answerSsrc.load();
    // The answer repeats the SSRC that the INVITE gave the device: that one is the device's from any port of
    // its address, and another SSRC from another port waits until the device is heard or has been silent for
    // the filter's grace. Before the answer no port is named, so nothing is held that this could let go.
    if (m_sourceSsrc != 0) {
        m_source.announce(m_sourceSsrc);
        m_source.vouch(m_sourceSsrc, Quelto::Tramnet::Reactor::loopTimeMs());
    }
    // Devices mostly send from the port their answer names, but not all of them.
    if (const uint32_t rtcpPort = m_answerRtcpPort.load(); rtcpPort > 1)
        m_source.hintPort(static_cast<uint16_t>(rtcpPort - 1));
    if (m_sourceSsrc != 0 && !m_reportParser)
        m_reportParser = std::make_unique<CRtcpParser>(m_sourceSsrc);
}

void CGB28181StreamReceiver::handleRtcp() {
    applyAnswer();
    std::array<uint8_t, kRtcpBuffer> datagram{};
    std::optional<CSockAddrIPv4> answerTo;
    for (;;) {
        CSockAddrIPv4 from;
        const int got = m_rtcpSock.Recv(datagram.data(), datagram.size(), &from);
        if (got == 0)
            break;
        if (got < 0) {
            XL_LOG(kLogError, "m_rtcpSock.Recv<0\n");
            break;
        }
        // Each datagram on its own: the device's address, and the port above its RTP port.
        const uint32_t rtcpPort = m_answerRtcpPort.load();
        if (!fromDevice(from.GetIp()) || rtcpPort == 0 || from.GetPort() != rtcpPort) {
            XL_LOG_LIMITED(g_strangerRtcp, from.GetIpStr(), XL_LOG(kLogError, "IP or port unmatched.\n"));
            continue;
        }
        if (!m_receiveParser->ParseData({datagram.data(), static_cast<size_t>(got)}, true)) {
            XL_LOG(kLogError, "m_rtcpParser ParseData failed.\n");
            continue;
        }
        const std::string source = from.GetIpStr();
        for (auto& record : m_receiveParser->GetPackets()) {
            if (record.parse != nullptr)
                record.parse(record);
            if (record.type == Quelto::Rivosvr::kRtcpBYE) {
                XL_LOG(kLogInfo, "source IP:%s port:%d will leave.\n", source.c_str(), from.GetPort());
                m_reportParser.reset();
            } else if (record.type == Quelto::Rivosvr::kRtcpSR) {
                const auto* report = std::get_if<Quelto::Rivosvr::RtcpSenderReport>(&record.fields);
                const uint32_t sender = report != nullptr ? report->ssrc : 0;
                if (m_reportParser && m_sourceSsrc != sender) {
                    XL_LOG(kLogInfo, "source IP:%s port:%d is a new source.\n", source.c_str(), from.GetPort());
                    m_reportParser.reset();
                    m_sourceSsrc = sender;
                }
                if (!m_reportParser)
                    m_reportParser = std::make_unique<CRtcpParser>(sender);
            }
        }
        if (m_reportParser)
            answerTo = from;
    }
    if (!answerTo || !m_reportParser)
        return;
    std::array<uint8_t, kRtcpBuffer> report{};
    const size_t size = m_reportParser->BuildReport(report);
    if (size > 0 && m_rtcpSock.SendTo(report.data(), size, *answerTo) < 0)
        XL_LOG(kLogError, "m_rtcpSock.Send<0\n");
    m_reportParser->ClearPackets();
}

int CGB28181StreamReceiver::handle_input_timeout(int handle) {
    if (handle == m_rtpSock.GetHandle()) {
        const uint64_t now = Quelto::Tramnet::Reactor::loopTimeMs();
        m_quietFromMs = now;
        if (m_heldDueMs) {
            // What the filter held is due: taken (a device behind a NAT), or the next due.
            m_bytes = 0;
            if (m_source.tick(now) == Quelto::Media::RtpSourceFilter::Tick::tookOver)
                convertReleased();
            delivered(now);
            if (m_lastRtpMs == 0) {
                watch(now);  // nothing has flowed yet: the silence is counted from here
                return 0;
            }
        }
        const uint64_t quiet = m_lastRtpMs == 0 ? kRtpTimeoutMs : now - m_lastRtpMs;
        m_convertor.idle(quiet);
        if (m_lastRtpMs != 0)
            watch(now);  // after what waited behind a loss has gone: the next wait, or the pause again
        if (quiet < kRtpTimeoutMs)
            return 0;
        XL_LOG(kLogError, "rtp handle timeout this=%p\n", static_cast<void*>(this));
        m_convertor.sendInvalidPacket();
        m_lastRtpMs = now;  // the next mark after as long a silence again
        return 0;           // a stream that comes back is delivered again
    }
    XL_LOG(kLogError, "rctp handle timeout this=%p\n", static_cast<void*>(this));
    return 0;
}

int CGB28181StreamReceiver::handle_exception(int handle) {
    XL_LOG(kLogError, "handle_exception this=%p\n", static_cast<void*>(this));
    if (handle == m_rtpSock.GetHandle()) {
        XL_LOG(kLogError, "rtp handle_exception\n");
        m_convertor.sendInvalidPacket();
    } else {
        XL_LOG(kLogError, "rtcp handle_exception\n");
    }
    return -1;
}

}  // namespace RPC::GB28181
