// Drives what RTP datagrams from a camera reach: the header parser, the H.264 and JPEG depacketisers, the frame
// assembler with each kind of track it takes (one datagram per record), and
// the MPEG-4 framer that elementary streams over HTTP pass through.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzInput.h"
#include "base/Mpeg4StreamFramer.h"
#include "platform/media/FrameBuilder.h"
#include "platform/media/MediaTrack.h"
#include "platform/media/RtpDepacketiser.h"
#include "platform/media/RtpFrameAssembler.h"
#include "platform/media/RtpPacket.h"

using namespace Quelto::Media;

namespace {

constexpr size_t kMaxFrame = 1 << 20;

// Walks the records as H.264 payloads. All of them go into one builder, so a frame's end shows
// only when a later payload opens the next, or when the input runs out.
void depacketiseH264(XlFuzz::Input& input) {
    H264Depacketiser depacketiser;
    FrameBuilder frame(4096, kMaxFrame);
    while (!input.empty()) {
        const auto payload = input.record();
        // The finished frame has to be inspected and taken before the push below adds the new
        // payload to the same builder. The empty check passes over an opener with nothing gathered
        // before it.
        if (H264Depacketiser::opensFrame(payload) && !frame.empty()) {
            inspectH264Frame(frame.bytes(), frame.units());
            frame.take();
        }
        // A refused payload resets the depacketiser alone; what the builder holds stays for the
        // next inspection, unlike in the JPEG loop.
        if (!depacketiser.push(payload, frame))
            depacketiser.reset();
        h264SliceType(payload);
    }
    inspectH264Frame(frame.bytes(), frame.units());
}

void depacketiseJpeg(XlFuzz::Input& input) {
    JpegDepacketiser depacketiser;
    FrameBuilder frame(4096, kMaxFrame);
    while (!input.empty()) {
        const auto payload = input.record();
        if (JpegDepacketiser::opensFrame(payload) && !frame.empty()) {
            // The depacketiser completes the picture in the builder first; taking the frame
            // earlier would leave finish() nothing of it to work on.
            depacketiser.finish(frame);
            frame.take();
        }
        // After a refusal both sides start afresh, so later payloads don't join a broken picture.
        if (!depacketiser.push(payload, frame)) {
            depacketiser.reset();
            frame.discard();
        }
    }
    depacketiser.finish(frame);
}

MediaTrack track(bool video, int payloadType, MediaCodec codec, uint32_t clock, std::vector<uint8_t> sets = {}) {
    return MediaTrack{.video = video,
                      .payloadType = payloadType,
                      .codecName = "fuzz",
                      .codec = codec,
                      .clockRate = clock,
                      .parameterSets = std::move(sets)};
}

// The choice arrives already divided by 6, so it is at most 42. An input byte of 99 gives 16 here:
// 16 % 3 = 1 picks the MPEG-4 tracks, and bit 4 turns the frame policy on.
void assemble(XlFuzz::Input& input, uint8_t choice) {
    std::vector<MediaTrack> tracks;
    switch (choice % 3) {
        case 0:
            tracks = {
                track(true, 96, MediaCodec::h264, 90000, {0,    0,    0, 1, 0x67, 0x42, 0x00, 0x1E, 0x95, 0xA8, 0x2C,
                                                          0x04, 0x9A, 0, 0, 0,    1,    0x68, 0xCE, 0x3C, 0x80}),
                track(false, 8, MediaCodec::pcma, 8000)};
            break;
        case 1:
            tracks = {track(true, 96, MediaCodec::mpeg4, 90000, {0, 0, 1, 0xB0, 0x01}),
                      track(false, 0, MediaCodec::pcmu, 8000)};
            break;
        default:
            tracks = {track(true, 26, MediaCodec::jpeg, 90000)};
            break;
    }
    RtpFrameAssembler assembler;
    if (!assembler.init(tracks))
        return;
    assembler.setFramePolicy(choice >> 4 & 1);
    while (!input.empty()) {
        if (assembler.put(input.record()) == RtpFrameAssembler::kFramesReady)
            while (assembler.get().valid()) {
            }
    }
    // Takes whatever frames are still ready after the last record.
    while (assembler.get().valid()) {
    }
}

void frameMpeg4(XlFuzz::Input& input, bool jvc) {
    RPC::CMpeg4StreamFramer framer(jvc ? RPC::CMpeg4StreamFramer::Cut::jvc : RPC::CMpeg4StreamFramer::Cut::userData);
    const auto sink = [](std::span<const uint8_t> frame) {
        RPC::readMpeg4FrameInfo(frame);
        return true;
    };
    while (!input.empty()) {
        const auto read = input.record();
        auto space = framer.space();
        if (space.empty()) {
            // With no room left the framer is reset, and the record just read is dropped with it.
            framer.reset();
            continue;
        }
        // A record longer than the room is cut: 10 bytes into a space of 4 copies 4, and the other
        // 6 are lost.
        const size_t count = read.size() < space.size() ? read.size() : space.size();
        std::copy_n(read.begin(), count, space.begin());
        if (!framer.received(count, sink))
            framer.reset();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    // The remainder picks the reader and other parts of the same byte set its options: 130 % 6 = 4
    // runs the MPEG-4 framer, and its top bit selects the jvc cut.
    switch (choice % 6) {
        case 0:
            parseRtp(input.rest());
            break;
        case 1:
            depacketiseH264(input);
            break;
        case 2:
            depacketiseJpeg(input);
            break;
        case 3:
            assemble(input, choice / 6);
            break;
        case 4:
            frameMpeg4(input, choice & 0x80);
            break;
        default:
            RPC::readMpeg4FrameInfo(input.rest());
            break;
    }
    return 0;
}
