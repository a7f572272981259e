#include "hikvision/HikvisionConnection.h"

#include <algorithm>

#include "base/Log.h"
#include "platform/net/SockAddrIPv4.h"
#include "platform/net/SocketUtil.h"
#include "platform/runtime/ByteOrder.h"

namespace RPC::HIKVISION {

using Quelto::Tramnet::NetStatus;
using SteadyClock = std::chrono::steady_clock;

ReplyEnd endByLength(size_t used, size_t capacity) {
    return [used, capacity](std::span<const uint8_t> bytes) -> std::optional<size_t> {
        const auto word = replyLengthWord(bytes);
        if (!word)
            return std::nullopt;
        size_t wanted = used;
        if (*word >= kReplyHeaderSize && *word <= capacity)
            wanted = std::max<size_t>(wanted, *word);
        wanted = std::min(wanted, capacity);
        if (bytes.size() >= wanted)
            return wanted;
        return std::nullopt;
    };
}

ReplyEnd endByPause(size_t capacity) {
    return [capacity](std::span<const uint8_t> bytes) -> std::optional<size_t> {
        if (bytes.size() >= capacity)
            return capacity;
        return std::nullopt;
    };
}

ReplyEnd endOfLoginReply(size_t capacity) {
    return [capacity](std::span<const uint8_t> bytes) -> std::optional<size_t> {
        if (bytes.size() < 12)
            return std::nullopt;
        const uint32_t status = Quelto::Utils::be32(bytes.data() + 8);
        if (status == kStatusChallenge)
            return endByPause(capacity)(bytes);
        return endByLength(status == kStatusOk ? kLoginRecordUsed : kReplyHeaderSize, capacity)(bytes);
    };
}

bool CHikvisionConnection::connect(const std::string& address, int port) {
    m_localIp = 0;
    if (port <= 0 || port > 0xFFFF ||
        !m_tcp.connect(address, static_cast<uint16_t>(port), SteadyClock::now() + kConnectTimeout)) {
        XL_LOG(kLogError, "connectTCPSrv Connect failed,error == %d:ClientAddr:%s:%d\n", m_tcp.lastError(),
               address.c_str(), port);
        return false;
    }
    if (const auto local = Quelto::Tramnet::localAddress(m_tcp.handle()))
        m_localIp = Quelto::Tramnet::CSockAddrIPv4(local->c_str(), 0).GetIp();
    return true;
}

bool CHikvisionConnection::sendAll(std::span<const uint8_t> bytes) {
    if (m_tcp.sendAll(bytes.data(), bytes.size(), SteadyClock::now() + kSendTimeout) == NetStatus::ok)
        return true;
    XL_LOG(kLogError, "send data is failed,errno = %d\n", m_tcp.lastError());
    return false;
}

bool CHikvisionConnection::sendNow(std::span<const uint8_t> bytes) {
    if (m_tcp.sendAll(bytes.data(), bytes.size(), SteadyClock::now()) == NetStatus::ok)
        return true;
    XL_LOG(kLogError, "send data is failed,errno = %d\n", m_tcp.lastError());
    return false;
}

std::optional<Reply> CHikvisionConnection::readReply(const ReplyEnd& end) {
    Reply reply;
    Bytes& got = reply.bytes;
    const auto deadline = SteadyClock::now() + kReplyTimeout;
    uint8_t chunk[4096];
    for (;;) {
        if (const auto whole = end(got)) {
            reply.following.assign(got.begin() + static_cast<std::ptrdiff_t>(*whole), got.end());
            got.resize(*whole);
            return reply;
        }
        // The first byte may take the whole time; once the reply has begun, a pause ends it.
        const auto now = SteadyClock::now();
        const auto wait = got.empty() ? deadline : std::min(deadline, now + kReplyPause);
        if (now >= wait)
            break;
        size_t received = 0;
        const NetStatus status = m_tcp.receiveSome(chunk, sizeof chunk, received, wait);
        if (status == NetStatus::ok) {
            got.insert(got.end(), chunk, chunk + received);
            if (got.size() > kReadChunk + kLoginRecordSize)
                break;  // no reply is that long: what came is all the reply there is
            continue;
        }
        if (status == NetStatus::failed && got.empty())
            return std::nullopt;
        break;  // timed out, paused or closed
    }
    if (got.empty())
        return std::nullopt;
    return reply;
}

long CHikvisionConnection::readNow(uint8_t* buffer, size_t capacity) {
    size_t received = 0;
    switch (m_tcp.receiveSome(buffer, capacity, received, SteadyClock::now())) {
        case NetStatus::ok:
            return static_cast<long>(received);
        case NetStatus::timedOut:
            return 0;
        case NetStatus::closed:
        case NetStatus::failed:
            break;
    }
    return -1;
}

}  // namespace RPC::HIKVISION
