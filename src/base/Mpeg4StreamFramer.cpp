#include "base/Mpeg4StreamFramer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/Log.h"
#include "platform/media/StartCode.h"

namespace RPC {

namespace {

constexpr uint8_t kVop = 0xB6;
constexpr uint8_t kSequenceHeader = 0xB0;
constexpr uint8_t kUserData = 0xB2;
// Some cameras put 29 bytes of sequence header and settings in front of the user data that opens a frame.
constexpr size_t kUserDataLead = 29;

bool codeAt(std::span<const uint8_t> data, size_t at, uint8_t code) {
    return at + 4 <= data.size() && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 && data[at + 3] == code;
}

// The next start code `code` at or after `from`, or npos.
size_t findCode(std::span<const uint8_t> data, size_t from, uint8_t code) {
    for (size_t at = Quelto::Media::findStartCode(data, from); at < data.size();
         at = Quelto::Media::findStartCode(data, at + 3))
        if (codeAt(data, at, code))
            return at;
    return std::string_view::npos;
}

}  // namespace

void CMpeg4StreamFramer::hold(std::span<const uint8_t> bytes) {
    const size_t count = std::min(bytes.size(), space().size());
    std::copy_n(bytes.begin(), count, space().begin());
    m_held += count;
}

bool CMpeg4StreamFramer::received(size_t count, const Sink& sink) {
    m_held += std::min(count, m_buffer.size() - m_held);
    return m_cut == Cut::jvc ? cutJvc(sink) : cutUserData(sink);
}

void CMpeg4StreamFramer::reset() {
    m_held = 0;
    m_scanFrom = 0;
    m_firstVop = false;
}

void CMpeg4StreamFramer::keepFrom(size_t from) {
    if (from == 0)
        return;
    std::memmove(m_buffer.data(), m_buffer.data() + from, m_held - from);
    m_held -= from;
    m_scanFrom -= std::min(m_scanFrom, from);
}

bool CMpeg4StreamFramer::cutJvc(const Sink& sink) {
    const std::span<const uint8_t> data(m_buffer.data(), m_held);
    size_t frameStart = 0;
    bool ok = true;
    bool waiting = false;  // a VOP whose coding type, the byte behind its start code, has not come
    size_t vop = findCode(data, m_scanFrom, kVop);
    for (; vop != std::string_view::npos; vop = findCode(data, vop + 4, kVop)) {
        if (vop + 4 >= data.size()) {
            waiting = true;
            break;
        }
        m_scanFrom = vop + 4;
        if (!m_firstVop) {
            m_firstVop = true;  // the first frame runs from the stream's start to the next VOP
            continue;
        }
        size_t boundary = vop;
        const unsigned codingType = data[vop + 4] >> 6;
        if (codingType == 0) {
            // An intra VOP's frame begins with the sequence header in front of it.
            boundary = std::string_view::npos;
            for (size_t at = vop; at-- > frameStart;)
                if (codeAt(data, at, kSequenceHeader)) {
                    boundary = at;
                    break;
                }
            if (boundary == std::string_view::npos) {
                XL_LOG(kLogInfo, "Find I Frame start:0x000001B0 Failed!\n");
                ok = false;
                break;
            }
        } else if (codingType != 1) {
            XL_LOG(kLogInfo, "Parse next frame type error!\n");
            ok = false;
            break;
        }
        if (boundary > frameStart) {
            const bool more = sink(data.subspan(frameStart, boundary - frameStart));
            frameStart = boundary;
            if (!more)
                break;
        }
    }
    if (waiting)
        m_scanFrom = vop;
    else if (vop == std::string_view::npos && m_held >= 3)
        m_scanFrom = std::max(m_scanFrom, m_held - 3);  // a start code may be cut by the end of what came
    keepFrom(frameStart);
    return ok;
}

bool CMpeg4StreamFramer::cutUserData(const Sink& sink) {
    for (;;) {
        const std::span<const uint8_t> data(m_buffer.data(), m_held);
        const size_t first = findCode(data, 0, kUserData);
        const size_t second = first == std::string_view::npos ? first : findCode(data, first + 4, kUserData);
        if (second == std::string_view::npos)
            return true;  // the frame is not complete yet
        size_t boundary = second;
        if (second > kUserDataLead && codeAt(data, second - kUserDataLead, kSequenceHeader))
            boundary = second - kUserDataLead;
        const bool more = sink(data.first(boundary));
        keepFrom(boundary);
        if (!more)
            return true;
    }
}

Mpeg4FrameInfo readMpeg4FrameInfo(std::span<const uint8_t> frame) {
    Mpeg4FrameInfo info;
    const size_t vop = findCode(frame, 0, kVop);
    if (vop == std::string_view::npos || vop + 4 >= frame.size())
        return info;
    const unsigned codingType = frame[vop + 4] >> 6;
    if (codingType == 1)
        info.type = Mpeg4FrameInfo::Type::predicted;
    if (codingType != 0)
        return info;
    info.type = Mpeg4FrameInfo::Type::intra;
    if (!codeAt(frame, 0, kSequenceHeader) || frame.size() < 27)
        return info;
    info.sequenceHeader = true;
    // The size fields of the video object layer that these cameras put at a fixed place behind the header.
    const uint32_t word = uint32_t{frame[23]} << 24 | uint32_t{frame[24]} << 16 | uint32_t{frame[25]} << 8 | frame[26];
    info.width = static_cast<int>((word & 0x07FFC000u) >> 14);
    info.height = static_cast<int>((uint32_t{frame[25]} << 8 | frame[26]) & 0x1FFFu);
    // The camera's user data names its rate as "FrmRate: 25".
    if (frame.size() > 33) {
        const std::string_view text(reinterpret_cast<const char*>(frame.data()) + 33,
                                    std::min<size_t>(94, frame.size() - 33));
        const size_t name = text.find("FrmRate");
        const size_t end = name == std::string_view::npos ? name : text.find("\r\n", name);
        if (end != std::string_view::npos && name + 8 < end) {
            int rate = 0;
            bool digits = false;
            for (char c : text.substr(name + 8, end - name - 8)) {
                if (c >= '0' && c <= '9') {
                    rate = rate * 10 + (c - '0');
                    digits = true;
                    if (rate > 1000)
                        break;
                } else if (digits || c != ' ') {
                    break;
                }
            }
            info.frameRate = rate;
        }
    }
    return info;
}

}  // namespace RPC
