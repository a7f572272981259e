#include "gb28181/media/GB28181StreamConvertor.h"

#include "base/Log.h"

namespace RPC::GB28181 {

namespace {

constexpr size_t kRtpHeaderSize = 12;

MediasInfo programStream() {
    MediasInfo info;
    info.streamKind = CRPCRTPParseHandle::kProgramStream;
    info.iRtpType = 1;  // bare RTP, no interleave prefix
    return info;
}

}  // namespace

CGB28181StreamConvertor::CGB28181StreamConvertor() { m_handle.setStreamParam(programStream()); }

bool CGB28181StreamConvertor::RTPPacketHandle(std::span<const uint8_t> datagram) {
    if (datagram.size() <= kRtpHeaderSize) {
        markGone();  // a stray datagram: what is gathered stays, for the packets that may follow
        return true;
    }
    return m_handle.RTPPacketHandle(datagram.data(), static_cast<int>(datagram.size()));
}

void CGB28181StreamConvertor::sendInvalidPacket() {
    // The stream was lost: no next packet will end the unit held, so it leaves before the mark.
    m_handle.flush();
    markGone();
}

void CGB28181StreamConvertor::markGone() {
    XL_LOG(kLogError, "goto reconnect\n");
    m_handle.RTPPacketHandle(nullptr, 0);
}

}  // namespace RPC::GB28181
