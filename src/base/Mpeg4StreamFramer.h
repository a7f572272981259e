// Cuts a raw MPEG-4 video elementary stream, as some cameras send it in the body of an HTTP reply, into
// frames. It owns the receive buffer that the stream is read into, and no socket: the caller reads into
// space(), tells how much came, and is handed each frame that the new bytes complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace RPC {

class CMpeg4StreamFramer {
public:
    static constexpr size_t kBufferSize = 0x40000;

    // How frames are delimited. JVC cameras: at each VOP start code (00 00 01 B6), moved back to the visual
    // object sequence header (00 00 01 B0) in front of an intra-coded VOP. Others: at the second user-data
    // start code (00 00 01 B2) held, or at the sequence header 29 bytes before it.
    enum class Cut { jvc, userData };

    // Takes one frame; false ends the handling of what came.
    using Sink = std::function<bool(std::span<const uint8_t> frame)>;

    explicit CMpeg4StreamFramer(Cut cut) : m_cut(cut), m_buffer(kBufferSize) {}

    // The free part of the buffer; empty once it is full without a frame boundary.
    std::span<uint8_t> space() { return std::span<uint8_t>(m_buffer).subspan(m_held); }
    bool full() const { return m_held == m_buffer.size(); }
    size_t held() const { return m_held; }

    // `count` bytes have been written to space(); hands each completed frame to `sink`. False when the
    // stream breaks the rules of its cut (a VOP of another type than I or P, an I VOP with no sequence header
    // before it), after handing the frames in front of the fault; the bytes from there on are kept and the
    // stream goes on past that start code.
    bool received(size_t count, const Sink& sink);
    // Holds bytes that came another way, such as the start of the stream behind the reply head; they are cut
    // with the next bytes received.
    void hold(std::span<const uint8_t> bytes);

    // Drops what is held and looks for the stream's footing again, as at its start.
    void reset();

private:
    bool cutJvc(const Sink& sink);
    bool cutUserData(const Sink& sink);
    // Moves the bytes from `from` to the buffer's start.
    void keepFrom(size_t from);

    Cut m_cut;
    std::vector<uint8_t> m_buffer;
    size_t m_held = 0;
    size_t m_scanFrom = 0;  // JVC: the first position not yet looked at for a start code
    bool m_firstVop = false;
};

// What the payload of one frame tells: its VOP's coding type, and for an intra frame that begins with a
// visual object sequence header, the picture size and, from the camera's user data, the frame rate.
struct Mpeg4FrameInfo {
    enum class Type { unknown, intra, predicted };
    Type type = Type::unknown;    // of the first VOP; unknown without one or for B and S VOPs
    bool sequenceHeader = false;  // an intra frame that begins with one: width and height are read
    int width = 0, height = 0;
    int frameRate = 0;  // 0 when the user data names none
};
Mpeg4FrameInfo readMpeg4FrameInfo(std::span<const uint8_t> frame);

}  // namespace RPC
