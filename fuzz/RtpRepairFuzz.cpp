// Drives the RTP parse handle that the brands whose streams need repairs go through: RTP packets, behind their
// interleave prefix or bare, restored and composed into frames for each kind of stream it knows (vendor H.264
// with its checksum block, Airpop's and Xunmei's H.264, GB/T 28181 and program streams in RTP, plain
// interleaved RTP), with the picture size given or learnt from the stream. Records are the packets.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "base/RPCRTPParseHandle.h"
#include "xenolink/MediaFrame.h"

using RPC::CRPCRTPParseHandle;

namespace {

struct Sink {
    void onFrame(const Quelto::Stream::CMediaFrame& frame) { bytes += frame.size(); }
    size_t bytes = 0;
};

constexpr int kKinds[] = {CRPCRTPParseHandle::kVendorH264,    CRPCRTPParseHandle::kAirpopH264,
                          CRPCRTPParseHandle::kXunmeiH264,    CRPCRTPParseHandle::kGb28181,
                          CRPCRTPParseHandle::kProgramStream, CRPCRTPParseHandle::kInterleaved};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    RPC::MediasInfo info;
    info.streamKind = kKinds[choice % std::size(kKinds)];
    info.iRtpType = choice >> 3 & 1;
    info.videoCodec = choice & 0x10 ? 1 : 3;
    info.audioApply = choice >> 5 & 1;
    info.analyse = choice & 0x40;
    if (!info.analyse) {
        info.width = 720;
        info.height = 480;
    }
    Sink sink;
    CRPCRTPParseHandle handle;
    const CRPCRTPParseHandle::FrameProc proc{&Sink::onFrame, &sink};
    handle.attach(proc);
    if (handle.setStreamParam(info)) {
        while (!input.empty()) {
            const auto packet = input.record();
            handle.RTPPacketHandle(packet.data(), static_cast<int>(packet.size()));
        }
        handle.flush();
    }
    handle.detach(proc);
    return 0;
}
