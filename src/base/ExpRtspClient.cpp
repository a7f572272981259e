#include "base/ExpRtspClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>

#include "base/Log.h"
#include "base/RPCRTPParseHandle.h"
#include "base/Url.h"
#include "platform/net/Reactor.h"
#include "platform/rtsp/RtspClientSession.h"
#include "platform/rtsp/RtspMessage.h"
#include "platform/rtsp/Sdp.h"
#include "xenolink/Thread.h"

namespace RPC {

using Quelto::Bascor::CMutexGuard;
using Quelto::Rivosvr::CRtspClientSession;
using Quelto::Rivosvr::rtsp_method_t;
using Quelto::Rivosvr::UtcTime;
using Quelto::Stream::CMediaFrame;

namespace {

constexpr uint64_t kStatisticPeriodMs = 60000;
constexpr size_t kMaxParamLength = 127;

// The brand names that the parse path knows, and the stream parameters of those whose cameras need them; the
// others keep the parse handle's own.
struct BrandEntry {
    const char* name;
    CRtspBuffer::Brand brand;
    bool hasParameters;
    MediasInfo parameters;
};

const BrandEntry kBrands[] = {
    {"Videotrec", CRtspBuffer::kParseDefaults, false, {}},
    {"Watchnet", CRtspBuffer::kParseDefaults, false, {}},
    {"Shepherd", CRtspBuffer::kShepherd, false, {}},
    {"Airpop",
     CRtspBuffer::kAirpop,
     true,
     {.streamKind = 2,
      .audioApply = 0,
      .iRtpType = 0,
      .videoCodec = 3,
      .width = 720,
      .height = 480,
      .frameRate = 15,
      .videoAttribute = 25,
      .audioCodec = 10,
      .audioRate = 2,
      .analyse = true}},
    {"Xunmei",
     CRtspBuffer::kXunmei,
     true,
     {.streamKind = 3,
      .audioApply = 1,
      .iRtpType = 0,
      .videoCodec = 3,
      .width = 1280,
      .height = 720,
      .frameRate = 25,
      .videoAttribute = 50,
      .audioCodec = 10,
      .audioRate = 2,
      .analyse = true}},
};

// Reads one side of a playback range, "2014-05-21 13:45:30" with or without a trailing "Z"; a side that
// does not give all six numbers leaves `time` as it was.
void readRangeTime(const std::string& text, UtcTime& time) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second) == 6)
        time = UtcTime{year, month, day, hour, minute, second, 0};
}

}  // namespace

// ---- CRtspBuffer

CRtspBuffer::CRtspBuffer(const std::string& brand) {
    if (brand.empty())
        return;
    XL_LOG(kLogInfo, "not Reserved stream\n");
    m_pRTP_handler = std::make_unique<CRPCRTPParseHandle>();
    m_brand = kParseDefaults;  // a name the table does not know
    for (const BrandEntry& entry : kBrands) {
        if (brand != entry.name)
            continue;
        m_brand = entry.brand;
        if (entry.hasParameters)
            m_pRTP_handler->setStreamParam(entry.parameters);
    }
    // The parse handle's frames leave through this buffer's own signal, so that the end of the stream is
    // marked once and a closed buffer sends nothing.
    m_pRTP_handler->attach(FrameProc(&CRtspBuffer::onParsedFrame, this));
}

CRtspBuffer::~CRtspBuffer() {
    if (m_pRTP_handler)
        XL_LOG(kLogInfo, "m_pRTP_handler used\n");
}

void CRtspBuffer::setUrl(const std::string& shown) {
    if (!shown.empty())
        m_url = shown;
}

void CRtspBuffer::setChannel(int channel) {
    m_channel = channel;
    m_settingsChanged = true;
}

void CRtspBuffer::setFrameRate(int rate) {
    m_frameRate = rate;
    m_settingsChanged = true;
}

void CRtspBuffer::setFramePolicy(int policy) {
    m_framePolicy = policy;
    m_settingsChanged = true;
}

void CRtspBuffer::applySettings() {
    m_settingsChanged = false;
    m_frames.SetChannel(m_channel);
    m_frames.SetFrameRate(m_frameRate);
    m_frames.SetFramePolicy(m_framePolicy);
    if (m_pRTP_handler)
        m_pRTP_handler->setChannel(m_channel);
}

int CRtspBuffer::initFrameBuffer(const Quelto::Rivosvr::CSdpInfo* sdp) {
    m_restartStatistic = true;
    m_byteCount = 0;
    applySettings();
    const int result = m_frames.Init(sdp, -1, -1);
    return m_brand == kLibrary ? result : 0;
}

int CRtspBuffer::attach(const FrameProc& proc) {
    const int result = m_ChanMonitorSignalHandler.attach(proc, Quelto::Bascor::kSlotFirstFree);
    if (result == Quelto::Bascor::kSignalAlreadyAttached) {
        XL_LOG(kLogError, "m_ChanMonitorSignalHandler is attached\n");
        return 0;
    }
    if (result < 1) {
        XL_LOG(kLogError, "attach failed iret = %d\n", result);
        return -1;
    }
    return result;
}

int CRtspBuffer::detach(const FrameProc& proc) {
    const int result = m_ChanMonitorSignalHandler.detach(proc, false);
    if (result < 0) {
        XL_LOG(kLogError, "m_ChanMonitorSignalHandler not Attached\n");
        return -1;
    }
    return result;
}

void CRtspBuffer::emit(const CMediaFrame& frame) {
    if (!retired())
        m_ChanMonitorSignalHandler(frame);
}

void CRtspBuffer::sendInvalidPacket() {
    if (m_ended.exchange(true))
        return;
    const Activity activity = beginActivity();
    // The session is over, so no packet comes any more: the last picture, which waited for the next time
    // stamp, leaves before the mark.
    if (m_brand == kLibrary && !retired() && m_frames.Finish() == 1) {
        const int channel = m_channel.load(std::memory_order_relaxed);
        for (CMediaFrame frame = m_frames.Get(); frame.valid() && !retired(); frame = m_frames.Get()) {
            frame.setChannel(channel);
            emit(frame);
        }
    }
    emit(CMediaFrame());
    XL_LOG(kLogInfo, " %s sendInvalidPacket \n", m_url.c_str());
}

void CRtspBuffer::onParsedFrame(const CMediaFrame& frame) {
    if (!frame.valid()) {
        // The parse handle's own mark of a lost stream.
        if (!m_ended.exchange(true))
            emit(frame);
        return;
    }
    if (!m_ended.load(std::memory_order_relaxed))
        emit(frame);
}

void CRtspBuffer::countBytes(size_t length, uint64_t now) {
    m_byteCount += static_cast<uint32_t>(length);
    m_lastPacketMs = now;
    if (m_restartStatistic) {
        m_restartStatistic = false;
        m_statisticStart = now;
        return;
    }
    const uint64_t elapsed = now - m_statisticStart;
    if (elapsed < kStatisticPeriodMs)
        return;
    const uint32_t bits = m_byteCount * 8;
    XL_LOG(kLogDebug, "[Stream Statistic] %s, BitRate: %d Kb/s \n", m_url.c_str(),
           static_cast<int>((bits / 1024) / (elapsed / 1000)));
    m_restartStatistic = true;
    m_byteCount = 0;
}

int CRtspBuffer::Put(const Quelto::Tramnet::CMediaPacket& packet) {
    if (packet.data() == nullptr) {
        XL_LOG(kLogInfo, "error not handled \n");
        return -1;
    }
    PutPackets({&packet, 1});
    return 0;
}

void CRtspBuffer::PutPackets(std::span<const Quelto::Tramnet::CMediaPacket> packets) {
    const Activity activity = beginActivity();
    if (retired() || m_ended.load(std::memory_order_relaxed))
        return;
    if (m_settingsChanged.load(std::memory_order_relaxed))
        applySettings();
    const uint64_t now = Quelto::Tramnet::Reactor::loopTimeMs();  // a hand-off comes on a loop, which has the time
    size_t bytes = 0;
    for (const Quelto::Tramnet::CMediaPacket& packet : packets)
        bytes += packet.length();
    countBytes(bytes, now);
    // The assembler takes the packets one at a time and its frames leave after each, so that a long read
    // never overruns the few frames it holds.
    for (const Quelto::Tramnet::CMediaPacket& packet : packets) {
        if (retired() || m_ended.load(std::memory_order_relaxed))
            return;
        if (m_brand == kLibrary)
            putLibrary(packet.bytes(), now);
        else
            m_pRTP_handler->rtpPacket(packet.bytes());
    }
}

uint64_t CRtspBuffer::HeldUntil() { return m_brand == kLibrary && !retired() ? m_frames.Deadline() : 0; }

void CRtspBuffer::Release(uint64_t nowMs) {
    const Activity activity = beginActivity();
    if (m_brand == kLibrary && !retired() && !m_ended.load(std::memory_order_relaxed) && m_frames.Expire(nowMs) == 1)
        emitReady();
}

uint64_t CRtspBuffer::Idle(uint64_t nowMs) {
    const Activity activity = beginActivity();
    if (m_brand != kLibrary || m_lastPacketMs == 0 || retired() || m_ended.load(std::memory_order_relaxed))
        return 0;
    if (m_frames.Idle(nowMs) == 1)
        emitReady();
    return m_frames.IdleDueMs(nowMs);
}

void CRtspBuffer::emitReady() {
    const int channel = m_channel.load(std::memory_order_relaxed);
    for (CMediaFrame frame = m_frames.Get(); frame.valid(); frame = m_frames.Get()) {
        frame.setChannel(channel);
        emit(frame);
        if (retired())
            break;  // a callback closed the stream
    }
}

void CRtspBuffer::putLibrary(std::span<const uint8_t> packet, uint64_t nowMs) {
    const int result = m_frames.Put(packet.data(), packet.size(), nowMs);
    if (result == 1) {
        emitReady();
    } else if (result != 0) {
        // The assembler fails only on a stream it was never set up for: the stream is over.
        m_frames.Clear();
        XL_LOG(kLogError, "%s::%s: %s Rivosvr put is error \n", __FILE__, "putLibrary", m_url.c_str());
        if (!m_ended.exchange(true)) {
            CMediaFrame mark;
            mark.setChannel(m_channel);
            emit(mark);
        }
    }
}

void CRtspBuffer::retire() {
    // Frame callbacks are short; those under way on other threads are waited for without holding any lock.
    // One of this thread is the caller's own, which sees the mark once the callback returns.
    m_gate.close();
}

// ---- CExpRtspClient

CExpRtspClient::CExpRtspClient(const Quelto::Component::ServerInfo& server, const std::string& brand)
    : m_buffer(std::make_shared<CRtspBuffer>(brand)), m_server(server) {
    XL_LOG(kLogInfo, "CExpRtspClient this:%p,m_buffer=%p\n", static_cast<void*>(this),
           static_cast<void*>(m_buffer.get()));
}

CExpRtspClient::~CExpRtspClient() = default;

bool CExpRtspClient::startRtspClient(const char* url, int mode) {
    CMutexGuard guard(m_mutex);
    m_url = url != nullptr ? url : "";
    if (m_client != nullptr)
        return true;  // the running session keeps its URL
    // The record's password is hidden wherever it stands: some cameras read it in the path.
    if (!m_url.empty())
        m_logUrl = urlForLog(m_url, {&m_server.password, 1});
    // Before the session exists, so that no packet is being handled while the buffer takes it.
    if (CRtspBuffer* buffer = openBuffer())
        buffer->setUrl(m_logUrl);

    // The session lives on this wrapper's loop: its messages stay on one thread, and as each wrapper takes
    // the least loaded loop, sessions spread over all of them.
    m_client = CRtspClientSession::Create(GetID());
    XL_LOG(kLogInfo, "startRtspClient m_client=%p  this:%p,threadid=%d\n", static_cast<void*>(m_client.get()),
           static_cast<void*>(this), static_cast<int>(Quelto::Bascor::CThread::getCurrentThreadID()));
    if (m_client == nullptr) {
        XL_LOG(kLogError, "CExpRtspClient::StartRtspClient create rtspClientSession failed\n");
        return false;
    }
    if (m_keepAliveSet)
        m_client->SetKeepAlive(static_cast<rtsp_method_t>(m_keepAlive));
    if (m_idleTimeoutMs != 0)
        m_client->SetStreamIdleTimeout(m_idleTimeoutMs);
    m_client->SetAuthInfo(m_server.userName.c_str(), m_server.password.c_str());
    if (m_server.socketType == 0 || m_server.socketType == 1)
        mode = m_server.socketType;
    if (m_multicast)
        m_client->SetOptions(Quelto::Rivosvr::CLIENT_OPTION_MULTICAST_MODE);
    // Taken before the session sends anything, so that no request of their method goes out without them.
    for (const Header& header : std::exchange(m_headers, {}))
        m_client->SetCmdExtKey(header.method, header.name.c_str(), header.value.c_str());

    XL_LOG(kLogError, "rtsp url=%s,mode=%d\n", m_logUrl.c_str(), mode);
    const int result = m_client->Start(m_url.c_str(), GetID(), static_cast<Quelto::Rivosvr::rtp_protocol_t>(mode));
    if (result < 0) {
        XL_LOG(kLogError, "CExpRtspClient::StartRtspClient start rtspClientSession failed:%d\n", result);
        return false;
    }
    return true;
}

int CExpRtspClient::attach(const FrameProc& proc) {
    CMutexGuard guard(m_mutex);
    CRtspBuffer* buffer = openBuffer();
    if (buffer == nullptr) {
        XL_LOG(kLogError, "attach m_buffer == NULL\n");
        return -1;
    }
    return buffer->attach(proc);
}

int CExpRtspClient::detach(const FrameProc& proc) {
    CMutexGuard guard(m_mutex);
    CRtspBuffer* buffer = openBuffer();
    if (buffer == nullptr) {
        XL_LOG(kLogError, "detach m_buffer == NULL\n");
        return -1;
    }
    return buffer->detach(proc);
}

void CExpRtspClient::Close() {
    Quelto::Tramnet::THandlerPtr<CRtspClientSession> client;
    CRtspBuffer* buffer = nullptr;
    bool attached = false;
    {
        CMutexGuard guard(m_mutex);
        XL_LOG(kLogInfo, "CExpRtspClient::Close  this:%p\n", static_cast<void*>(this));
        client = std::move(m_client);
        buffer = openBuffer();
        m_closed = true;
        attached = std::exchange(m_attached, false);
    }
    // Outside the lock: retiring the buffer waits for a frame being delivered on another thread, whose
    // callback may call into this wrapper. Under CUnwaitedCloses neither waits (the loop thread of another
    // stream, whose callback may be stopping this one's caller in turn); otherwise both wait for this
    // wrapper's loop thread only.
    if (client != nullptr && attached)
        client->GetMediaBuffer()->DelLevel2Buffer(buffer);
    if (buffer != nullptr) {
        buffer->retire();
        if (Quelto::Bascor::CUnwaitedCloses::active())
            Quelto::Bascor::CUnwaitedCloses::leave([held = m_buffer](bool wait) {
                if (wait)
                    held->retire();
                return !held->busy();
            });
    }
    if (client != nullptr) {
        XL_LOG(kLogInfo, "CloseRtspSession this=%p,m_buffer=%p\n", static_cast<void*>(this),
               static_cast<void*>(buffer));
        client.reset();
    }
    CNetHandler::Close();
}

int CExpRtspClient::handle_message(long id, long message, long) {
    std::unique_lock lock(m_mutex);
    CRtspBuffer* buffer = openBuffer();
    if (buffer == nullptr) {
        XL_LOG(kLogError, "m_buffer is NULL!!!\n");
        return -1;
    }
    // Only the session this wrapper started speaks to it.
    if (m_client == nullptr || id != m_client->GetID())
        return 0;
    switch (message) {
        case Quelto::Rivosvr::MSG_RTSP_SETUP_READY: {
            XL_LOG(kLogInfo, "MSG_RTSP_SETUP_READY url:%s\n", m_logUrl.c_str());
            if (m_setUp)
                break;
            m_setUp = true;
            const Quelto::Rivosvr::CSdpInfo* sdp = m_client->GetSdpInfo();
            if (sdp != nullptr && sdp->GetSdpBuffer() != nullptr)
                m_sdp = sdp->GetSdpBuffer();
            // Set up before it is registered: packets may come at once, on the session's thread.
            if (buffer->initFrameBuffer(sdp) != 0) {
                // Nothing of the stream can be restored: it ends here, without PLAY.
                endStream(lock);
                return 0;
            }
            m_attached = m_client->GetMediaBuffer()->AddLevel2Buffer(buffer) == 0;
            play();
            break;
        }
        case Quelto::Rivosvr::MSG_RTSP_PLAY_READY:
            XL_LOG(kLogInfo, "MSG_RTSP_PLAY_READY url:%s\n", m_logUrl.c_str());
            m_state = kPlaying;
            break;
        case Quelto::Rivosvr::MSG_RTSP_PAUSE_READY:
            XL_LOG(kLogInfo, "MSG_RTSP_PAUSE_READY url:%s\n", m_logUrl.c_str());
            break;
        case Quelto::Rivosvr::MSG_RTSP_TEARDOWN: {
            XL_LOG(kLogInfo, "MSG_RTSP_TEARDOWN url:%s\n", m_logUrl.c_str());
            endStream(lock);
            return 0;
        }
        default:
            break;
    }
    return 0;
}

void CExpRtspClient::endStream(std::unique_lock<Quelto::Bascor::CMutex>& lock) {
    m_state = kTornDown;
    // The mark is emitted outside the lock; Close waits for it.
    const CRtspBuffer::Activity activity = m_buffer->beginActivity();
    lock.unlock();
    m_buffer->sendInvalidPacket();
}

int CExpRtspClient::play() {
    if (m_ranged)
        return m_client->Play(&m_playStart, &m_playEnd, 1.0f, false);
    return m_client->Play(0.0f, 0.0f, 1.0f, false);
}

bool CExpRtspClient::getSessionState(int& state) {
    CMutexGuard guard(m_mutex);
    state = m_state;
    return true;
}

bool CExpRtspClient::setKeepaliveMethod(int method) {
    if (method != Quelto::Rivosvr::RTSP_OPTIONS && method != Quelto::Rivosvr::RTSP_GET_PARAMETER &&
        method != Quelto::Rivosvr::RTSP_NONE) {
        XL_LOG(kLogDebug, "CExpRtspClient::setKeepaliveMethod  method[%d] not support!\n", method);
        return false;
    }
    CMutexGuard guard(m_mutex);
    m_keepAlive = method;
    m_keepAliveSet = true;
    return true;
}

bool CExpRtspClient::setStreamIdleTimeout(unsigned timeoutMs) {
    CMutexGuard guard(m_mutex);
    m_idleTimeoutMs = timeoutMs;
    return true;
}

int CExpRtspClient::setExtOption(uint8_t flag) {
    CMutexGuard guard(m_mutex);
    m_multicast = flag != 0;
    return 0;
}

int CExpRtspClient::setOptions(int method, const char* key, const char* value) {
    if (key == nullptr || value == nullptr)
        return -1;
    CMutexGuard guard(m_mutex);
    if (std::strcmp(key, "Param") != 0) {
        const auto code = static_cast<rtsp_method_t>(method);
        if (m_client != nullptr)
            return m_client->SetCmdExtKey(code, key, value);
        if (Quelto::Rivosvr::methodName(code) == nullptr || !Quelto::Rivosvr::fitsRequestHeader(key, value))
            return -1;
        m_headers.push_back({code, key, value});
        return 0;
    }

    const std::string range(value, strnlen(value, kMaxParamLength));
    const size_t semicolon = range.find(';');
    if (semicolon == std::string::npos)
        return -1;
    readRangeTime(range.substr(0, semicolon), m_playStart);
    readRangeTime(range.substr(semicolon + 1), m_playEnd);
    m_ranged = true;
    // Set before the start, as owners do, the range waits for the PLAY that follows the setup.
    if (m_client == nullptr)
        return 0;
    return m_client->SetCmdExtKey(static_cast<rtsp_method_t>(method), "Require", "onvif-replay");
}

int CExpRtspClient::sendExtMsg(int method, const char* message, char*, int) {
    CMutexGuard guard(m_mutex);
    if (m_client == nullptr)
        return 0;
    return m_client->SendExtMsg(static_cast<rtsp_method_t>(method), message, nullptr, 0);
}

int CExpRtspClient::SendExtMsgToRtspClient(int method, const char* message, char*, int) {
    CMutexGuard guard(m_mutex);
    if (message == nullptr) {
        XL_LOG(kLogError, "msg == NULL\n");
        return -1;
    }
    if (m_client == nullptr)
        return -1;
    return m_client->SendExtMsg(static_cast<rtsp_method_t>(method), message, nullptr, 0);
}

int CExpRtspClient::Pause() {
    CMutexGuard guard(m_mutex);
    if (m_client != nullptr)
        m_client->Pause();
    return 0;
}

int CExpRtspClient::Resume(bool flag) {
    CMutexGuard guard(m_mutex);
    if (flag || m_client == nullptr) {
        XL_LOG(kLogError, "CExpRtspClient::Resume\n");
        return -1;
    }
    // A PLAY without Range goes on from the pause; the stored range would start the playback over.
    const int result =
        m_ranged ? m_client->Play(nullptr, nullptr, 1.0f, false) : m_client->Play(0.0f, 0.0f, 1.0f, false);
    if (result != 0)
        XL_LOG(kLogError, "CExpRtspClient::Resume failed.\n");
    return result;
}

int CExpRtspClient::seekByTime(const Quelto::Bascor::CTime& time) {
    XL_LOG(kLogError, "CExpRtspClient::seekByTime Called!\n");
    CMutexGuard guard(m_mutex);
    if (m_client == nullptr) {
        XL_LOG(kLogError, "CExpRtspClient::seekByTime m_client is NULL!\n");
        return -1;
    }
    const UtcTime start{time.year, time.month, time.day, time.hour, time.minute, time.second, 0};
    return m_client->Play(&start, &m_playEnd, 1.0f, false);
}

int CExpRtspClient::seek(int, int) { return -1; }

const char* CExpRtspClient::getSdp() {
    CMutexGuard guard(m_mutex);
    return m_sdp.empty() ? nullptr : m_sdp.c_str();
}

bool CExpRtspClient::setOnBuffer(void (CRtspBuffer::*setter)(int), int value) {
    CMutexGuard guard(m_mutex);
    CRtspBuffer* buffer = openBuffer();
    if (buffer == nullptr) {
        XL_LOG(kLogError, "m_buffer == NULL\n");
        return false;
    }
    (buffer->*setter)(value);
    return true;
}

bool CExpRtspClient::setFramePolicy(int policy) { return setOnBuffer(&CRtspBuffer::setFramePolicy, policy); }

bool CExpRtspClient::setFrameRate(int rate) { return setOnBuffer(&CRtspBuffer::setFrameRate, rate); }

bool CExpRtspClient::setMonitorChannel(int channel) { return setOnBuffer(&CRtspBuffer::setChannel, channel); }

}  // namespace RPC
