#include "hikvision/HikvisionConnection.h"

#include <algorithm>
#include <cerrno>

#include "base/Log.h"
#include "platform/net/SockAddrIPv4.h"
#include "platform/net/SocketUtil.h"
#include "platform/runtime/ByteOrder.h"

namespace RPC::HIKVISION {

using Quelto::Tramnet::WaitFor;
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
    const Quelto::Tramnet::CSockAddrIPv4 peer(address.c_str(), static_cast<uint16_t>(port));
    if (port <= 0 || port > 0xFFFF || !peer.IsValid() || m_socket.Connect(peer, kConnectTimeout) != 0) {
        XL_LOG(kLogError, "connectTCPSrv Connect failed,error == %d:ClientAddr:%s:%d\n", errno, address.c_str(), port);
        m_socket.Close();
        return false;
    }
    Quelto::Tramnet::CSockAddrIPv4 local;
    if (m_socket.GetLocalAddr(local) == 0)
        m_localIp = local.GetIp();
    return true;
}

bool CHikvisionConnection::sendUntil(std::span<const uint8_t> bytes, SteadyClock::time_point deadline) {
    while (!bytes.empty()) {
        const int sent = m_socket.Send(bytes.data(), bytes.size());
        if (sent < 0)
            break;
        if (sent > 0) {
            bytes = bytes.subspan(static_cast<size_t>(sent));
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - SteadyClock::now());
        if (left.count() <= 0 || Quelto::Tramnet::waitSocket(handle(), WaitFor::writable, left) <= 0)
            break;
    }
    if (bytes.empty())
        return true;
    XL_LOG(kLogError, "send data is failed,errno = %d\n", errno);
    return false;
}

bool CHikvisionConnection::sendAll(std::span<const uint8_t> bytes) {
    return sendUntil(bytes, SteadyClock::now() + kSendTimeout);
}

bool CHikvisionConnection::sendNow(std::span<const uint8_t> bytes) { return sendUntil(bytes, SteadyClock::now()); }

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
        const auto left = std::chrono::ceil<std::chrono::microseconds>(wait - now);
        if (left.count() <= 0)
            break;
        const int ready = Quelto::Tramnet::waitSocket(handle(), WaitFor::readable, left);
        if (ready < 0 && got.empty())
            return std::nullopt;
        if (ready <= 0)
            break;  // timed out or paused
        const int received = m_socket.Recv(chunk, sizeof chunk);
        if (received < 0) {
            if (got.empty())
                return std::nullopt;  // closed before any reply
            break;
        }
        got.insert(got.end(), chunk, chunk + received);
        if (got.size() > kReadChunk + kLoginRecordSize)
            break;  // no reply is that long: what came is all the reply there is
    }
    if (got.empty())
        return std::nullopt;
    return reply;
}

long CHikvisionConnection::readNow(uint8_t* buffer, size_t capacity) { return m_socket.Recv(buffer, capacity); }

}  // namespace RPC::HIKVISION
