#include "base/Utility.h"

#include "platform/runtime/Random.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace RPC {

namespace {

struct CodecSpelling {
    std::string_view text;
    std::string_view name;
};

// Only these spellings are known; "Mpeg4" or "H265" give nothing.
constexpr CodecSpelling kCodecSpellings[] = {
    {"H.264", "H.264"}, {"H264", "H.264"}, {"h.264", "H.264"}, {"h264", "H.264"},  {"MPEG4", "MPEG4"},
    {"mpeg4", "MPEG4"}, {"JPEG", "JPEG"},  {"jpeg", "JPEG"},   {"MJPEG", "MJPEG"}, {"mjpeg", "MJPEG"},
};

struct Resolution {
    int width;
    int height;
    const char* name;
};

// The hosts' names for these sizes, "SVGA" at 592 lines included.
constexpr Resolution kResolutions[] = {
    {640, 480, "VGA"},     {320, 240, "QVGA"},  {480, 480, "SVCD"},   {160, 128, "QQVGA"},   {800, 592, "SVGA"},
    {1024, 768, "XVGA"},   {1280, 800, "WXGA"}, {1280, 1024, "SXGA"}, {1600, 1024, "WSXGA"}, {1600, 1200, "UXGA"},
    {1920, 1200, "WUXGA"}, {240, 192, "ND1"},   {1280, 720, "720P"},  {1920, 1080, "1080P"}, {960, 720, "DV720P"},
};

}  // namespace

std::string normalizeCodecName(const std::string& name) {
    for (const CodecSpelling& spelling : kCodecSpellings) {
        if (spelling.text == name)
            return std::string(spelling.name);
    }
    return {};
}

std::string resolutionName(int width, int height) {
    for (const Resolution& resolution : kResolutions) {
        if (resolution.width == width && resolution.height == height)
            return resolution.name;
    }
    char text[12];
    std::snprintf(text, sizeof text, "%dx%d", width, height);
    return text;
}

std::array<unsigned char, kCnonceSize> makeCnonce() {
    std::array<unsigned char, kCnonceSize> nonce{};
    Quelto::Utils::randomBytes(nonce);
    // Some callers still read the nonce as a zero-terminated text: keep every byte non-zero.
    for (unsigned char& b : nonce)
        b = b == 0 ? 1 : b;
    return nonce;
}

int countSubstring(const std::string& text, const std::string& part) {
    if (part.empty())
        return 0;
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
        std::printf("position:%d.  count:%d\n", static_cast<int>(at) + 1, count);
    }
    return count;
}

int formatString(char* buffer, std::size_t size, const char* format, ...) {
    if (buffer == nullptr || size == 0)
        return 0;
    buffer[0] = '\0';
    if (format == nullptr)
        return 0;
    va_list args;
    va_start(args, format);
    const int wanted = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (wanted < 0) {
        buffer[0] = '\0';
        return 0;
    }
    return static_cast<std::size_t>(wanted) < size ? wanted : static_cast<int>(size - 1);
}

}  // namespace RPC
