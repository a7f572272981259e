// What the simulated camera serves: elementary streams cut into the units that RTP carries, with what the SDP
// needs of them. Loading throws std::runtime_error on content it cannot cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace xlsim {

enum class Codec { h264, mpeg4, jpeg, pcma, pcmu };

const char* codecName(Codec codec);

// A byte range inside a unit.
struct Range {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// What RFC 2435 sends of a baseline JPEG picture: its main header fields and the entropy-coded scan.
struct JpegPicture {
    std::uint8_t type = 0;  // 0 for 4:2:2, 1 for 4:2:0, plus 64 with restart markers
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t restartInterval = 0;
    std::vector<std::uint8_t> tables;  // luma then chroma table, 64 bytes each, in zig-zag order
    Range scan;                        // from behind the SOS header to before EOI
};

// One unit that the camera sends at one time stamp: an H.264 access unit, an MPEG-4 VOP with the headers in front
// of it, a JPEG picture or 20 ms of G.711.
struct Unit {
    std::vector<std::uint8_t> bytes;
    std::vector<Range> nals;     // H.264: the NAL units, without start codes
    std::size_t headerSize = 0;  // MPEG-4: the VOS, VO and VOL headers in front of the GOV or VOP
    std::optional<JpegPicture> jpeg;
    bool key = false;
};

struct Track {
    Codec codec = Codec::h264;
    std::vector<Unit> units{};
    double unitsPerSecond = 25;
    int payloadType = 96;
    std::vector<std::vector<std::uint8_t>> parameterSets{};  // H.264: the first SPS and PPS
    std::vector<std::uint8_t> config{};                      // MPEG-4: the headers in front of the first VOP
    // Off, the camera sends SPS and PPS (or the MPEG-4 headers) in the SDP only, as some do (RFC 6184, 8.4).
    bool parameterSetsInBand = true;
    // The encoding name that the SDP gives, where it is not the codec's: a camera that streams a codec which a
    // client does not take ("H265").
    std::string sdpEncoding{};

    std::uint32_t clockRate() const { return codec == Codec::pcma || codec == Codec::pcmu ? 8000 : 90000; }
    bool isVideo() const { return codec == Codec::h264 || codec == Codec::mpeg4 || codec == Codec::jpeg; }
    // The RTP time stamp step from one unit to the next.
    std::uint32_t timestampStep() const;
};

struct MulticastGroup {
    std::string address{};   // for example 239.255.0.1
    std::uint16_t port = 0;  // the first track's RTP port; each further track takes the next pair
    int ttl = 1;
};

struct Stream {
    // What follows the address in the URL, for example "/live/main" or "/" (no path). A path that ends in "*"
    // serves every URL whose path begins with what precedes it (a camera that reads parameters from its URL).
    std::string path{};
    std::vector<Track> tracks{};
    std::optional<MulticastGroup> multicast{};
};

std::vector<std::uint8_t> readFile(const std::filesystem::path& path);

// H.264 Annex B, cut into access units (H.264, 7.4.1.2.3).
Track h264Track(std::span<const std::uint8_t> annexB, double framesPerSecond = 25);
// MPEG-4 part 2 visual elementary stream, cut in front of each VOP's headers.
Track mpeg4Track(std::span<const std::uint8_t> elementary, double framesPerSecond = 25);
// Baseline JPEG pictures one after another, as an MJPEG file holds them.
Track jpegTrack(std::span<const std::uint8_t> pictures, double framesPerSecond = 25);
// G.711 samples at 8000 Hz, cut into 20 ms packets (RFC 3551, 4.5.14).
Track g711Track(Codec law, std::span<const std::uint8_t> samples);

}  // namespace xlsim
