// Cuts the units of a track into RTP payloads as the payload formats define them: H.264 single NAL units, STAP-A
// and FU-A (RFC 6184), MPEG-4 visual (RFC 3016), JPEG (RFC 2435) and G.711 (RFC 3551).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "MediaContent.h"

namespace xlsim {

// Receives one payload: a head written by the packetiser, then a slice of the unit, and the RTP marker bit.
using PayloadSink =
    std::function<void(std::span<const std::uint8_t> head, std::span<const std::uint8_t> body, bool marker)>;

// `maxPayload` bounds each payload; `aggregate` lets small H.264 NAL units share a STAP-A.
void packetize(const Track& track, const Unit& unit, std::size_t maxPayload, bool aggregate, const PayloadSink& sink);

constexpr std::size_t kRtpHeaderSize = 12;

// The fixed RTP header (RFC 3550, 5.1) with no CSRC and no extension.
void writeRtpHeader(std::uint8_t* out, bool marker, int payloadType, std::uint16_t sequence, std::uint32_t timestamp,
                    std::uint32_t ssrc);

}  // namespace xlsim
