// Receiving a camera's multicast RTP without RTSP and without a session description: the codec comes from the
// caller, the payload type from the first packet, and the frames leave in the private frame format as those
// of an RTSP stream do.
#pragma once

#include <cstdint>
#include <memory>

#include "xenolink/Export.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"

namespace Quelto::Rivosvr {

// The codec of the group's video: 1 H.264, 2 MPEG-4, 3 JPEG.
struct MulticastEncoding {
    int encoding = 0;
    int reserved = 0;
};

class XL_PLATFORM_API IMulticastStreamClient {
public:
    using FrameProc = Bascor::TFunction1<void, const Stream::CMediaFrame&>;

    static constexpr int kClientRtp = 1;
    static constexpr uint32_t kSilenceMs = 60000;

    // A client of that type (only kClientRtp), or null. Destroying it stops it.
    static std::unique_ptr<IMulticastStreamClient> Create(int type);
    virtual ~IMulticastStreamClient() = default;

    // Joins `group` and receives RTP on `port`. Each frame goes to `proc` on a reactor thread; when the group
    // falls silent for kSilenceMs, one empty frame tells the loss. Negative for an address that is no
    // multicast group, a codec other than the three, a socket that cannot be had, or a second start.
    virtual int Start(const char* group, uint16_t port, FrameProc proc, const MulticastEncoding& encoding) = 0;
    // Leaves the group. Once it returns no frame is being delivered, unless it is called from the frame
    // procedure itself, or under CUnwaitedCloses, which it leaves its wait to. 0.
    virtual int Stop() = 0;
};

}  // namespace Quelto::Rivosvr
