// The frames a host receives: the private frame format around each picture, sound or still.
#pragma once

#include <cstdint>
#include <span>

#include "xenolink/MediaFrame.h"

namespace xlhost {

// The bytes inside a frame's private head and trailer ("QLAV" ... "qlav"), less a header of the device's own
// that the head announces: an elementary-stream access unit, a sound block, a JPEG picture or a piece of a
// program stream. A frame without that head is all payload; a head that does not fit the frame gives nothing.
std::span<const uint8_t> payloadOf(const Quelto::Stream::CMediaFrame& frame);

}  // namespace xlhost
