#include "gb28181/media/GB28181RecvTalkThread.h"

#include "base/Log.h"

namespace RPC::GB28181 {

namespace {
constexpr size_t kInterleaveHead = 4;
constexpr size_t kMinFrame = 13;  // the head and a whole RTP header
}  // namespace

size_t splitInterleavedFrames(std::span<const uint8_t> buffer, int channel,
                              const std::function<void(std::span<const uint8_t>)>& frame) {
    size_t at = 0;
    while (at < buffer.size()) {
        if (buffer[at] != '$' || at + 1 >= buffer.size() || buffer[at + 1] - '0' != channel) {
            if (buffer[at] == '$' && at + 1 >= buffer.size())
                return at;  // the channel digit has not come yet
            ++at;
            continue;
        }
        if (at + 12 >= buffer.size())
            return at;
        // The length is little-endian and counts the 4-byte head too.
        const size_t length = size_t{buffer[at + 2]} + size_t{buffer[at + 3]} * 256 + kInterleaveHead;
        if (length < kMinFrame || length > kMaxInterleavedFrame) {
            XL_LOG(kLogError, "uDataLen = %u   %x %x \n", static_cast<unsigned>(length), buffer[at + 2],
                   buffer[at + 3]);
            ++at;
            continue;
        }
        if (at + length > buffer.size())
            return at;
        frame(buffer.subspan(at, length));
        at += length;
    }
    return at;
}

GB28181_RecvTalkThread& GB28181_RecvTalkThread::instance() {
    static GB28181_RecvTalkThread pool;
    return pool;
}

int GB28181_RecvTalkThread::Push(GB28181SocketServer* server) { return m_pool.add(server); }
int GB28181_RecvTalkThread::Pop(GB28181SocketServer* server) { return m_pool.remove(server); }
size_t GB28181_RecvTalkThread::TaskCount() const { return m_pool.count(); }

}  // namespace RPC::GB28181
