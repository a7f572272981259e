// What the KZPL tests share: FFmpeg's transport stream of FFmpeg's H.264, as FFmpeg wrote it or closed so that
// its last picture completes before the stream ends, the pictures it decodes to, and a sink that collects
// frames from any thread.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "MediaContent.h"
#include "TestContent.h"
#include "xenolink/MediaFrame.h"

namespace kzpltest {

using Bytes = std::vector<uint8_t>;
using Quelto::Stream::CMediaFrame;

inline std::vector<std::string> decodedPictures(const std::filesystem::path& stream, const char* format) {
    const auto sums = std::filesystem::path(stream).replace_extension(".framemd5");
    xlsim::runFfmpeg({"-f", format, "-i", stream.string(), "-map", "0:v", "-f", "framemd5", sums.string()});
    std::ifstream in(sums);
    std::vector<std::string> pictures;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#')
            pictures.push_back(line.substr(line.rfind(',') + 1));
    return pictures;
}

// One transport-stream packet (ISO/IEC 13818-1, 2.4.3.2) of `pid` carrying `payload` (at most 183 bytes),
// padded in front with an adaptation field.
inline Bytes tsPacket(uint16_t pid, int continuity, bool unitStart, const Bytes& payload) {
    Bytes packet{0x47, static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8)), static_cast<uint8_t>(pid),
                 static_cast<uint8_t>(0x30 | (continuity & 0x0F))};
    const size_t adaptation = 184 - payload.size() - 1;  // the bytes after the length byte
    packet.push_back(static_cast<uint8_t>(adaptation));
    if (adaptation > 0) {
        packet.push_back(0x00);
        packet.insert(packet.end(), adaptation - 1, 0xFF);
    }
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

// Where the payload of the transport-stream packet at `at` begins.
inline size_t payloadOf(const Bytes& stream, size_t at) {
    return at + 4 + ((stream[at + 3] & 0x20) ? 1 + size_t{stream[at + 4]} : 0);
}

// The PID of the first packet that begins a PES of a video stream id; -1 when there is none.
inline int videoPidOf(const Bytes& stream) {
    for (size_t at = 0; at + 188 <= stream.size(); at += 188) {
        const size_t p = payloadOf(stream, at);
        if ((stream[at + 1] & 0x40) && p + 4 <= at + 188 && stream[p] == 0 && stream[p + 1] == 0 &&
            stream[p + 2] == 1 && (stream[p + 3] & 0xF0) == 0xE0)
            return (stream[at + 1] & 0x1F) << 8 | stream[at + 2];
    }
    return -1;
}

// The offset of the packet that begins the `index`-th picture's PES (from 0).
inline size_t pictureStart(const Bytes& stream, int index) {
    const int pid = videoPidOf(stream);
    int seen = 0;
    for (size_t at = 0; at + 188 <= stream.size(); at += 188)
        if (((stream[at + 1] & 0x1F) << 8 | stream[at + 2]) == pid && (stream[at + 1] & 0x40) && seen++ == index)
            return at;
    return stream.size();
}

struct Content {
    Bytes transportStream;              // with the closing packet, unless it was asked without
    std::vector<std::string> pictures;  // what the source decodes to
};

// Two seconds of 352x288 H.264 at 25 pictures a second, a key frame a second, in FFmpeg's transport stream.
// Unless `closed` is false, a last PES on the video PID (access unit delimiters) follows, since while the
// stream goes on a picture is known to be whole only once the next one begins.
inline Content makeContent(const std::filesystem::path& folder, bool closed = true) {
    const auto h264 = xlsim::makeH264(folder, {.width = 352, .height = 288, .seconds = 2, .keyInterval = 25});
    const auto ts = folder / "camera.ts";
    xlsim::runFfmpeg({"-f", "h264", "-r", "25", "-i", h264.string(), "-c", "copy", "-f", "mpegts", ts.string()});
    Content content{xlsim::readFile(ts), decodedPictures(h264, "h264")};
    const int videoPid = videoPidOf(content.transportStream);
    if (videoPid < 0)
        throw std::runtime_error("no video PID in FFmpeg's transport stream");
    if (!closed)
        return content;
    int continuity = 0;
    const Bytes& stream = content.transportStream;
    for (size_t at = 0; at + 188 <= stream.size(); at += 188)
        if (((stream[at + 1] & 0x1F) << 8 | stream[at + 2]) == videoPid && (stream[at + 3] & 0x10))
            continuity = stream[at + 3] & 0x0F;
    // PES with a PTS (2.4.3.7), far after the last picture's.
    const uint64_t pts = 90000 * 60;
    const Bytes pes{0x00,
                    0x00,
                    0x01,
                    0xE0,
                    0x00,
                    0x00,
                    0x80,
                    0x80,
                    0x05,
                    static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                    static_cast<uint8_t>(pts >> 22),
                    static_cast<uint8_t>(0x01 | ((pts >> 14) & 0xFE)),
                    static_cast<uint8_t>(pts >> 7),
                    static_cast<uint8_t>(0x01 | ((pts << 1) & 0xFE)),
                    0x00,
                    0x00,
                    0x00,
                    0x01,
                    0x09,
                    0xF0,
                    0x00,
                    0x00,
                    0x00,
                    0x01,
                    0x09,
                    0xF0};
    const Bytes closing = tsPacket(static_cast<uint16_t>(videoPid), continuity + 1, true, pes);
    content.transportStream.insert(content.transportStream.end(), closing.begin(), closing.end());
    return content;
}

// The frames' bytes one after another, decoded as H.264.
inline std::vector<std::string> decodeFrames(const std::vector<CMediaFrame>& frames,
                                             const std::filesystem::path& folder) {
    const auto out = folder / "received.h264";
    std::ofstream file(out, std::ios::binary);
    for (const CMediaFrame& frame : frames)
        file.write(reinterpret_cast<const char*>(frame.getBuffer()), static_cast<std::streamsize>(frame.size()));
    file.close();
    return decodedPictures(out, "h264");
}

class FrameSink {
public:
    void add(const CMediaFrame& frame) {
        std::lock_guard lock(m_mutex);
        m_frames.push_back(frame);
    }
    std::vector<CMediaFrame> frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<CMediaFrame> m_frames;
};

}  // namespace kzpltest
