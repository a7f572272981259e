// The private frame format, by the name the protocol clients use. Its one writer lives in the platform,
// beside the media frame it fills.
#pragma once

#include "platform/media/QlavFrame.h"

namespace RPC {

using QlavFrameHeader = Quelto::Media::QlavFrameHeader;
using Quelto::Media::calcFrameDataChecksum;
using Quelto::Media::calcFrameHeadChecksum;

}  // namespace RPC
