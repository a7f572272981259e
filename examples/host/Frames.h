// The frames a host receives: the private frame format around each picture, sound or still.
#pragma once

#include <cstdint>
#include <span>

#include "xenolink/MediaFrame.h"

namespace xlhost {

// The bytes inside a frame's private head and trailer ("QLAV" ... "qlav"): an elementary-stream access unit, a
// sound block or a JPEG picture. A frame without that head is all payload; a head that does not fit the frame
// gives nothing.
std::span<const uint8_t> payloadOf(const Quelto::Stream::CMediaFrame& frame);

}  // namespace xlhost
