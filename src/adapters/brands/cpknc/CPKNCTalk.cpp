#include <chrono>

#include "adapters/brands/cpknc/CPKNC.h"
#include "base/Log.h"
#include "platform/media/QlavFrame.h"
#include "platform/runtime/NoThrow.h"

namespace RPC::HttpRtsp {

namespace {

using Clock = std::chrono::steady_clock;
using Quelto::Tramnet::NetStatus;

constexpr auto kConnectWait = std::chrono::seconds(4);
constexpr auto kHeadWait = std::chrono::seconds(4);
// How long one receive waits before the thread looks whether it is asked to stop.
constexpr auto kReceiveWait = std::chrono::milliseconds(200);
constexpr int kBoundaryAttempts = 10;
constexpr size_t kMaxBoundary = 255;

// The multipart boundary of a reply head: what follows "boundary=" up to its line end.
std::optional<std::string> boundaryOf(std::string_view head) {
    const size_t at = head.find("boundary=");
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t begin = at + 9;
    const size_t end = head.find_first_of("\r\n", begin);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(head.substr(begin, end - begin));
}

}  // namespace

CCPKNCVideoTalkPeer::CCPKNCVideoTalkPeer(CHttpClient& http) : CTalkPeer(http) {}

void CCPKNCVideoTalkPeer::closeBeforeDestruction() {
    hangup();
    m_talk.close();
}

Quelto::Stream::CMediaFrame CCPKNCVideoTalkPeer::audioFrame(std::string_view chunk, uint32_t sequence) {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch());
    Quelto::Media::QlavFrameHeader head(Quelto::Media::QlavFrameType::audio, 0, sequence,
                                        Quelto::Media::qlavDateTimeNow(), static_cast<uint16_t>(millis.count()));
    const std::span<const uint8_t> payload(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size());
    head.addChecksum(payload).addAudio(static_cast<uint8_t>(Quelto::Media::QlavAudioCodec::g711Mulaw),
                                       Quelto::Media::kQlavAudioRate8k);
    Quelto::Stream::CMediaFrame frame(head.totalLength(chunk.size()));
    head.write(frame, payload);
    return frame;
}

bool CCPKNCVideoTalkPeer::invite(const char*, const Json::Value&) {
    return Quelto::Bascor::answerWithoutThrowing("CCPKNCVideoTalkPeer::invite", false, [&] {
        XL_LOG(kLogInfo, "CCPKNCVideoTalkPeer::invite\n");
        std::lock_guard lock(m_mutex);
        const auto deadline = Clock::now() + kConnectWait;
        if (!m_transmit) {
            const Quelto::Component::ServerInfo server = camera().server();
            if (server.address.empty()) {
                XL_LOG(kLogError, "err, pszIpStr is NULL\n");
                return false;
            }
            auto connection = std::make_unique<Quelto::Tramnet::CTcpConnection>();
            if (server.port <= 0 || server.port > 65535 ||
                !connection->connect(server.address, static_cast<uint16_t>(server.port), deadline)) {
                XL_LOG(kLogError, "err, connect error\n");
                return false;
            }
            m_transmit = std::move(connection);
        }
        if (m_transmit->sendAll(kTransmitRequest.data(), kTransmitRequest.size(), deadline) != NetStatus::ok) {
            XL_LOG(kLogError, "err, send error!\n");
            m_transmit.reset();
            return false;
        }
        return true;
    });
}

bool CCPKNCVideoTalkPeer::hangup() {
    return Quelto::Bascor::answerWithoutThrowing("CCPKNCVideoTalkPeer::hangup", false, [&] {
        XL_LOG(kLogInfo, "CCPKNCVideoTalkPeer::hangup\n");
        m_talk.close();
        std::unique_lock lock(m_mutex);
        joinThread(lock);  // a reception that a procedure stopped from inside, still on its way out
        m_transmit.reset();
        return true;
    });
}

void CCPKNCVideoTalkPeer::joinThread(std::unique_lock<std::mutex>& lock) {
    if (!m_thread.joinable())
        return;
    if (onReceptionThread()) {
        m_thread.detach();  // this very thread is ending and touches the peer no more once its procedure returns
        return;
    }
    std::thread ended = std::move(m_thread);
    lock.unlock();
    ended.join();
    lock.lock();
}

bool CCPKNCVideoTalkPeer::openReception() {
    std::unique_lock lock(m_mutex);
    if (onReceptionThread() && m_reception) {
        // A procedure that stopped the reception and starts it again, from inside the reception, keeps it.
        m_reception->stop = false;
        return true;
    }
    joinThread(lock);  // a reception that ended, or is ending, is waited for before the next one
    m_reception = std::make_shared<Reception>();
    m_thread = std::thread([this, reception = m_reception] {
        receive(*reception);
        if (!reception->stop)
            m_talk.lost();  // the camera ended it: the next start connects again
    });
    XL_LOG(kLogInfo, "CPKNCAudioTalkInThread::Start Called, %d\n", 1);
    return true;
}

bool CCPKNCVideoTalkPeer::closeReception() {
    std::unique_lock lock(m_mutex);
    if (m_reception)
        m_reception->stop = true;
    // From inside the reception the thread ends once its procedure returns, unless the procedure starts again.
    if (!onReceptionThread())
        joinThread(lock);
    return true;
}

bool CCPKNCVideoTalkPeer::startRecv(AudioProc proc) {
    return Quelto::Bascor::answerWithoutThrowing("CCPKNCVideoTalkPeer::startRecv", false, [&] {
        XL_LOG(kLogInfo, "CCPKNCVideoTalkPeer::startRecv\n");
        const int attached = m_talk.start(proc);
        if (startRefused(attached))
            XL_LOG(kLogError, "CPKNC AttachAudioTalkIn is failed,iRet = %d\n", attached);
        return startAnswer(attached);  // a reception always opens: it connects on its own thread
    });
}

bool CCPKNCVideoTalkPeer::stop(AudioProc proc) {
    return Quelto::Bascor::answerWithoutThrowing("CCPKNCVideoTalkPeer::stop", false, [&] {
        m_talk.stop(proc);  // the last procedure ends the reception
        return true;
    });
}

void CCPKNCVideoTalkPeer::receive(Reception& reception) {
    const Quelto::Component::ServerInfo server = camera().server();
    if (server.address.empty()) {
        XL_LOG(kLogError, "err, pszIpStr is NULL\n");
        return;
    }
    Quelto::Tramnet::CTcpConnection connection;
    if (server.port <= 0 || server.port > 65535 ||
        !connection.connect(server.address, static_cast<uint16_t>(server.port), Clock::now() + kConnectWait)) {
        XL_LOG(kLogError, "err, connect error\n");
        return;
    }

    std::string buffer;
    std::string boundary;
    char chunk[kBufferSize];
    for (int attempt = 0; attempt < kBoundaryAttempts && boundary.empty() && !reception.stop; ++attempt) {
        if (connection.sendAll(kReceiveRequest.data(), kReceiveRequest.size(), Clock::now() + kConnectWait) !=
            NetStatus::ok) {
            XL_LOG(kLogError, "err, send error!\n");
            continue;
        }
        size_t received = 0;
        const NetStatus status = connection.receiveSome(chunk, sizeof chunk, received, Clock::now() + kHeadWait);
        if (status == NetStatus::closed || status == NetStatus::failed)
            break;
        if (status != NetStatus::ok)
            continue;
        const std::string_view head(chunk, received);
        const std::optional<std::string> found = boundaryOf(head);
        if (!found)
            continue;
        if (found->empty() || found->size() > kMaxBoundary) {
            XL_LOG(kLogError, "Audio boundary len beyond the limit\n");
            return;
        }
        boundary = *found;
        XL_LOG(kLogInfo, "Audio boundary = (%s)\n", boundary.c_str());
        // The parts that came with the head are kept.
        const size_t headEnd = head.find("\r\n\r\n");
        if (headEnd != std::string_view::npos)
            buffer.assign(head.substr(headEnd + 4));
    }
    if (boundary.empty()) {
        XL_LOG(kLogError, "can not find Audio boundary\n");
        return;
    }

    uint32_t sequence = 0;
    bool open = false;
    size_t openAt = 0;
    const auto emitChunk = [&](std::string_view audio) { m_talk(audioFrame(audio, sequence++)); };
    cutParts(buffer, boundary, open, openAt, emitChunk);
    while (!reception.stop) {
        if (buffer.size() >= kBufferSize) {
            // A part larger than the buffer never completes: start the search again.
            buffer.clear();
            open = false;
        }
        size_t received = 0;
        const NetStatus status =
            connection.receiveSome(chunk, kBufferSize - buffer.size(), received, Clock::now() + kReceiveWait);
        if (status == NetStatus::timedOut)
            continue;
        if (status != NetStatus::ok) {
            XL_LOG(kLogWarning, "CPKNC audio: the camera ended the reception\n");
            return;
        }
        buffer.append(chunk, received);
        cutParts(buffer, boundary, open, openAt, emitChunk);
    }
}

}  // namespace RPC::HttpRtsp
