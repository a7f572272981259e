#include "platform/media/EsAnalyser.h"

#include <array>
#include <cstdint>

#include "platform/media/BitReader.h"

namespace Quelto::Media {

namespace {

// Profiles whose SPS carries chroma_format_idc and the bit depths (H.264 7.3.2.1.1).
bool hasChromaInfo(unsigned profile) {
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

void skipScalingList(BitReader& r, int size) {
    int last = 8;
    int next = 8;
    for (int i = 0; i < size && r.ok(); ++i) {
        // delta_scale lies in -128..127; a broken SPS may carry any 32-bit value, which must not overflow.
        if (next != 0)
            next = static_cast<int>(((last + int64_t{r.se()}) % 256 + 256) % 256);
        last = next == 0 ? last : next;
    }
}

}  // namespace

std::optional<PictureFormat> parseH264Sps(std::span<const uint8_t> nal) {
    if (nal.size() < 4 || (nal[0] & 0x1F) != 7)
        return std::nullopt;
    std::array<uint8_t, 512> rbsp;
    const size_t length = unescapeRbsp(nal.subspan(1), rbsp);
    BitReader r(std::span<const uint8_t>(rbsp.data(), length));

    const unsigned profile = r.bits(8);
    r.skip(16);  // constraint flags, level_idc
    r.ue();      // seq_parameter_set_id
    unsigned chromaFormat = 1;
    bool separateColourPlanes = false;
    if (hasChromaInfo(profile)) {
        chromaFormat = r.ue();
        if (chromaFormat > 3)
            return std::nullopt;
        if (chromaFormat == 3)
            separateColourPlanes = r.flag();
        r.ue();  // bit_depth_luma_minus8
        r.ue();  // bit_depth_chroma_minus8
        r.skip(1);
        if (r.flag()) {  // seq_scaling_matrix_present_flag
            const int lists = chromaFormat == 3 ? 12 : 8;
            for (int i = 0; i < lists && r.ok(); ++i)
                if (r.flag())
                    skipScalingList(r, i < 6 ? 16 : 64);
        }
    }
    r.ue();  // log2_max_frame_num_minus4
    const unsigned pocType = r.ue();
    if (pocType == 0) {
        r.ue();
    } else if (pocType == 1) {
        r.skip(1);
        r.se();
        r.se();
        const unsigned cycle = r.ue();
        if (cycle > 255)
            return std::nullopt;
        for (unsigned i = 0; i < cycle && r.ok(); ++i)
            r.se();
    } else if (pocType != 2) {
        return std::nullopt;
    }
    r.ue();     // max_num_ref_frames
    r.skip(1);  // gaps_in_frame_num_value_allowed_flag
    const uint64_t widthInMbs = uint64_t{r.ue()} + 1;
    const uint64_t heightInMapUnits = uint64_t{r.ue()} + 1;
    const bool frameMbsOnly = r.flag();
    if (!frameMbsOnly)
        r.skip(1);  // mb_adaptive_frame_field_flag
    r.skip(1);      // direct_8x8_inference_flag
    uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (r.flag()) {
        cropLeft = r.ue();
        cropRight = r.ue();
        cropTop = r.ue();
        cropBottom = r.ue();
    }
    if (!r.ok())
        return std::nullopt;

    // 7.4.2.1.1: a field-coded SPS counts map units of two macroblock rows.
    const unsigned chromaArrayType = separateColourPlanes ? 0 : chromaFormat;
    const uint64_t subWidth = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
    const uint64_t subHeight = chromaArrayType == 1 ? 2 : 1;
    const uint64_t cropUnitX = chromaArrayType == 0 ? 1 : subWidth;
    const uint64_t cropUnitY = (chromaArrayType == 0 ? 1 : subHeight) * (frameMbsOnly ? 1 : 2);
    const uint64_t codedWidth = widthInMbs * 16;
    const uint64_t codedHeight = heightInMapUnits * 16 * (frameMbsOnly ? 1 : 2);
    const uint64_t cropX = cropUnitX * (cropLeft + cropRight);
    const uint64_t cropY = cropUnitY * (cropTop + cropBottom);
    if (cropX >= codedWidth || cropY >= codedHeight || codedWidth > 65535 || codedHeight > 65535)
        return std::nullopt;

    PictureFormat format;
    format.width = static_cast<int>(codedWidth - cropX);
    format.height = static_cast<int>(codedHeight - cropY);

    if (r.flag()) {  // vui_parameters_present_flag
        if (r.flag() && r.bits(8) == 255)
            r.skip(32);  // aspect_ratio_idc, Extended_SAR
        if (r.flag())
            r.skip(1);   // overscan
        if (r.flag()) {  // video_signal_type
            r.skip(4);
            if (r.flag())
                r.skip(24);
        }
        if (r.flag()) {  // chroma_loc_info
            r.ue();
            r.ue();
        }
        if (r.flag()) {  // timing_info
            const uint32_t unitsInTick = r.bits(32);
            const uint32_t timeScale = r.bits(32);
            if (r.ok() && unitsInTick != 0)
                format.frameRate = static_cast<int>(timeScale / (2 * uint64_t{unitsInTick}));
        }
    }
    return format;
}

namespace {

unsigned bitsFor(unsigned value) {
    unsigned count = 0;
    while (value) {
        ++count;
        value >>= 1;
    }
    return count;
}

// Reads a video object layer after its start code (ISO/IEC 14496-2, 6.2.3).
std::optional<Mpeg4VolFormat> readVol(BitReader& r, unsigned visualVerid) {
    Mpeg4VolFormat vol;
    r.skip(1);  // random_accessible_vol
    vol.objectTypeIndication = r.bits(8);
    unsigned verid = visualVerid;
    if (r.flag()) {  // is_object_layer_identifier
        verid = r.bits(4);
        r.skip(3);
    }
    if (r.bits(4) == 15)
        r.skip(16);  // aspect_ratio_info, extended PAR
    if (r.flag()) {  // vol_control_parameters
        r.skip(3);   // chroma_format, low_delay
        if (r.flag())
            r.skip(79);  // vbv_parameters
    }
    const unsigned shape = r.bits(2);
    if (shape == 3 && verid != 1)
        r.skip(4);
    r.skip(1);
    const unsigned resolution = r.bits(16);
    r.skip(1);
    if (r.flag())
        r.skip(resolution > 1 ? bitsFor(resolution - 1) : 1);  // fixed_vop_time_increment
    if (shape != 0)
        return std::nullopt;  // only rectangular layers have a size
    r.skip(1);
    vol.picture.width = static_cast<int>(r.bits(13));
    r.skip(1);
    vol.picture.height = static_cast<int>(r.bits(13));
    vol.vopTimeIncrementResolution = resolution;
    if (!r.ok() || vol.picture.width == 0 || vol.picture.height == 0)
        return std::nullopt;
    return vol;
}

}  // namespace

std::optional<Mpeg4VolFormat> parseMpeg4Vol(std::span<const uint8_t> data) {
    unsigned verid = 1;
    for (size_t i = 0; i + 4 < data.size(); ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const uint8_t code = data[i + 3];
        BitReader r(data.subspan(i + 4));
        if (code == 0xB5) {  // visual object
            verid = 1;
            if (r.flag()) {
                verid = r.bits(4);
                r.skip(3);
            }
            if (r.bits(4) != 1)
                return std::nullopt;  // not a video object
        } else if (code >= 0x20 && code <= 0x2F) {
            if (auto vol = readVol(r, verid))
                return vol;
        } else if (code == 0xB6) {
            return std::nullopt;  // a picture before any usable layer
        }
        i += 3;
    }
    return std::nullopt;
}

std::optional<PictureFormat> parseJpegSize(std::span<const uint8_t> jpeg) {
    // SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC), which share the range.
    const auto isStartOfFrame = [](uint8_t marker) {
        return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    };
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return std::nullopt;
    size_t i = 2;
    while (i + 4 <= jpeg.size()) {
        if (jpeg[i] != 0xFF)
            return std::nullopt;
        const uint8_t marker = jpeg[i + 1];
        if (marker == 0xFF) {  // fill bytes before a marker (B.1.1.2)
            ++i;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // TEM and RSTn stand alone
            i += 2;
            continue;
        }
        const size_t length = size_t{jpeg[i + 2]} << 8 | jpeg[i + 3];
        if (isStartOfFrame(marker)) {
            if (length < 7 || i + 9 > jpeg.size())
                return std::nullopt;
            PictureFormat format;
            format.height = jpeg[i + 5] << 8 | jpeg[i + 6];
            format.width = jpeg[i + 7] << 8 | jpeg[i + 8];
            return format;
        }
        // Scan data, or the end of the picture, before any frame header; or a length that cannot be.
        if (marker == 0xDA || marker == 0xD9 || length < 2)
            return std::nullopt;
        i += 2 + length;
    }
    return std::nullopt;
}

int analyseEsHeader(const uint8_t* data, int length, int& width, int& height, int& rate) {
    if (data == nullptr || length < 65)
        return -1;
    const std::span<const uint8_t> frame(data, static_cast<size_t>(length));
    for (size_t i = 0; i + 4 < frame.size(); ++i) {
        if (frame[i] != 0 || frame[i + 1] != 0 || frame[i + 2] != 1)
            continue;
        const uint8_t code = frame[i + 3];
        if (code == 0xB0) {
            // Only the object types that the decoders behind us take (simple, simple scalable, core, main).
            const auto vol = parseMpeg4Vol(frame.subspan(i));
            const unsigned type = vol ? vol->objectTypeIndication : 0;
            if (vol && (type == 0 || type == 1 || type == 3 || type == 4)) {
                width = vol->picture.width;
                height = vol->picture.height;
                rate = static_cast<int>(vol->vopTimeIncrementResolution);
                return 0;
            }
        } else if ((code & 0x1F) == 7 && (code & 0x80) == 0) {
            if (const auto sps = parseH264Sps(frame.subspan(i + 3))) {
                width = sps->width;
                height = sps->height;
                if (sps->frameRate)
                    rate = sps->frameRate;
                return 1;
            }
        }
    }
    return -1;
}

}  // namespace Quelto::Media
