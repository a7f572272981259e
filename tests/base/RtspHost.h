// What the RTSP wrapper's tests share: a host that keeps the frames it is given, and a reader of the private
// frame format written from its definition, so that the tests do not lean on the library's own writer.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "base/ExpRtspClient.h"
#include "xenolink/MediaFrame.h"

namespace rtsptest {

// One frame as its head and trailer describe it.
struct QlavFrame {
    uint8_t type = 0;  // 0xFD I, 0xFC P, 0xFE B, 0xFB JPEG, 0xF0 audio
    uint8_t channel = 0;
    uint32_t sequence = 0;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> blocks;  // tag and whole block
    std::vector<uint8_t> payload;

    // The block with that tag, if the frame has one.
    std::optional<std::vector<uint8_t>> block(uint8_t tag) const {
        for (const auto& [t, bytes] : blocks)
            if (t == tag)
                return bytes;
        return std::nullopt;
    }
};

inline uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Nothing for bytes that are not one whole, consistent frame.
inline std::optional<QlavFrame> readQlav(const uint8_t* data, size_t size) {
    if (size < 32 || data[0] != 'Q' || data[1] != 'L' || data[2] != 'A' || data[3] != 'V')
        return std::nullopt;
    const uint32_t total = le32(data + 12);
    const size_t extension = data[22];
    uint8_t sum = 0;
    for (int i = 0; i < 23; ++i)
        sum = static_cast<uint8_t>(sum + data[i]);
    if (total != size || sum != data[23] || 24 + extension + 8 > size)
        return std::nullopt;
    const uint8_t* trailer = data + size - 8;
    if (trailer[0] != 'q' || trailer[1] != 'l' || trailer[2] != 'a' || trailer[3] != 'v' || le32(trailer + 4) != total)
        return std::nullopt;
    QlavFrame frame;
    frame.type = data[4];
    frame.channel = data[6];
    frame.sequence = le32(data + 8);
    for (size_t at = 24; at < 24 + extension;) {
        const uint8_t tag = data[at];
        const size_t length = tag == 0x81 || tag == 0x83 ? 4 : 8;
        if (at + length > 24 + extension)
            return std::nullopt;
        frame.blocks.emplace_back(tag, std::vector<uint8_t>(data + at, data + at + length));
        at += length;
    }
    frame.payload.assign(data + 24 + extension, trailer);
    return frame;
}

inline std::optional<QlavFrame> readQlav(const Quelto::Stream::CMediaFrame& frame) {
    return readQlav(frame.getBuffer(), frame.size());
}

// The host's side of a stream: every frame it was given, in order.
class Host {
public:
    using Proc = RPC::CExpRtspClient::FrameProc;

    Proc proc() { return Proc(&Host::onFrame, this); }
    // Runs inside the callback, after the frame is kept.
    std::function<void(const Quelto::Stream::CMediaFrame&)> hook;

    std::vector<Quelto::Stream::CMediaFrame> frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    size_t count(char type) const {
        std::lock_guard lock(m_mutex);
        size_t n = 0;
        for (const auto& f : m_frames)
            n += f.valid() && f.getType() == static_cast<uint8_t>(type) ? 1 : 0;
        return n;
    }
    size_t videoCount() const { return count('I') + count('P') + count('B'); }
    size_t emptyCount() const {
        std::lock_guard lock(m_mutex);
        size_t n = 0;
        for (const auto& f : m_frames)
            n += f.valid() ? 0 : 1;
        return n;
    }
    size_t total() const {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }

private:
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        {
            std::lock_guard lock(m_mutex);
            m_frames.push_back(frame);
        }
        if (hook)
            hook(frame);
    }

    mutable std::mutex m_mutex;
    std::vector<Quelto::Stream::CMediaFrame> m_frames;
};

}  // namespace rtsptest
