#include "platform/runtime/Gb2312.h"

#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstdint>

namespace Quelto::Utils {

namespace {

// A converter kept open for the life of its thread. Opening one loads the character set's module and closing
// the last one unloads it again, which costs more than a message's conversion and, done on many threads at
// once, races inside the loader; and a converter's state is its thread's own.
class CConverter {
public:
    CConverter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~CConverter() {
        if (valid())
            iconv_close(m_cd);
    }
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    bool valid() const {
        return m_cd != reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1));  // NOLINT(performance-no-int-to-ptr)
    }
    // The converter in its initial state.
    iconv_t reset() const {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        return m_cd;
    }

private:
    iconv_t m_cd;
};

const CConverter& utf8FromGb2312() {
    thread_local const CConverter converter("UTF-8", "GB2312");
    return converter;
}
const CConverter& gb2312FromUtf8() {
    thread_local const CConverter converter("GB2312", "UTF-8");
    return converter;
}
const CConverter& utf8FromGb18030() {
    thread_local const CConverter converter("UTF-8", "GB18030");
    return converter;
}

int convert(const CConverter& with, std::string_view in, std::span<char> out) {
    if (out.empty())
        return -1;
    out[0] = '\0';
    if (in.size() > INT_MAX || !with.valid())
        return -1;
    const iconv_t converter = with.reset();
    auto* inBytes = const_cast<char*>(in.data());  // iconv's signature; it does not write the input
    size_t inLeft = in.size();
    char* outBytes = out.data();
    size_t outLeft = out.size() - 1;  // room for the zero
    const size_t done = iconv(converter, &inBytes, &inLeft, &outBytes, &outLeft);
    const bool complete = done != static_cast<size_t>(-1) &&
                          iconv(converter, nullptr, nullptr, &outBytes, &outLeft) != static_cast<size_t>(-1);
    *outBytes = '\0';
    return complete && inLeft == 0 ? static_cast<int>(outBytes - out.data()) : -1;
}

}  // namespace

int utf8TGb2312(std::string_view utf8, std::span<char> out) { return convert(gb2312FromUtf8(), utf8, out); }

int Gb2312TUtf8(std::string_view gb2312, std::span<char> out) { return convert(utf8FromGb2312(), gb2312, out); }

std::string gb18030TUtf8(std::string_view gb18030) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string utf8;
    const CConverter& with = utf8FromGb18030();
    if (!with.valid())
        return utf8;
    const iconv_t converter = with.reset();
    auto* inBytes = const_cast<char*>(gb18030.data());  // iconv's signature; it does not write the input
    size_t inLeft = gb18030.size();
    char chunk[4096];
    while (inLeft > 0) {
        char* outBytes = chunk;
        size_t outLeft = sizeof chunk;
        const size_t done = iconv(converter, &inBytes, &inLeft, &outBytes, &outLeft);
        utf8.append(chunk, static_cast<size_t>(outBytes - chunk));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            // A byte that starts no character here, or a character cut at the end: one replacement each.
            utf8 += kReplacement;
            ++inBytes;
            --inLeft;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return utf8;
}

bool isGbText(std::string_view text, GbEncoding encoding) {
    auto byte = [&](size_t i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t{0}; };
    auto within = [](uint8_t value, uint8_t low, uint8_t high) { return value >= low && value <= high; };
    for (size_t i = 0; i < text.size();) {
        const uint8_t lead = byte(i);
        const uint8_t next = byte(i + 1);
        if (lead < 0x80) {
            i += 1;
        } else if (encoding == GbEncoding::gb2312) {
            // Rows 1-9 (symbols) and 16-87 (hanzi); rows 10-15 and 88-94 hold no character.
            if (!(within(lead, 0xA1, 0xA9) || within(lead, 0xB0, 0xF7)) || !within(next, 0xA1, 0xFE))
                return false;
            i += 2;
        } else if (!within(lead, 0x81, 0xFE)) {
            return false;
        } else if (within(next, 0x40, 0xFE) && next != 0x7F) {
            i += 2;
        } else if (encoding == GbEncoding::gb18030 && within(next, 0x30, 0x39) && within(byte(i + 2), 0x81, 0xFE) &&
                   within(byte(i + 3), 0x30, 0x39)) {
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

bool isUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        size_t length = 0;
        uint32_t value = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            value = value << 6 | (next & 0x3F);
        }
        static constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kLeast[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}

}  // namespace Quelto::Utils
