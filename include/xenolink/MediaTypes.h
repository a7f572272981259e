// Small value types that the stream, encoder and media interfaces share.
#pragma once

namespace Quelto::Media {

// Which of a channel's streams is meant. A device names its main and extra streams "Main" and "Extra" in its
// configuration tables; the third stream and the snapshot stream are only ever passed through.
enum StreamType : int {
    kStreamMain = 0,
    kStreamExtra = 1,
    kStreamThird = 2,
    kStreamSnapshot = 4,
};

// The encoder group a video encode device belongs to. The library stores it and tells devices apart by it, and
// it asks for the default group only.
enum VideoGroupMode : int {
    kVideoGroupDefault = 0,
};

}  // namespace Quelto::Media

namespace Quelto::Stream {
// The stream sources speak of the same stream types.
using Media::StreamType;
}  // namespace Quelto::Stream
