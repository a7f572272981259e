#include "platform/runtime/Gb2312.h"

#include <iconv.h>

#include <climits>
#include <cstdint>

namespace Quelto::Utils {

namespace {

int convert(const char* from, const char* to, std::string_view in, std::span<char> out) {
    if (out.empty())
        return -1;
    out[0] = '\0';
    if (in.size() > INT_MAX)
        return -1;
    const iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(static_cast<intptr_t>(-1)))  // NOLINT(performance-no-int-to-ptr)
        return -1;
    auto* inBytes = const_cast<char*>(in.data());  // iconv's signature; it does not write the input
    size_t inLeft = in.size();
    char* outBytes = out.data();
    size_t outLeft = out.size() - 1;  // room for the zero
    const size_t done = iconv(converter, &inBytes, &inLeft, &outBytes, &outLeft);
    const bool complete = done != static_cast<size_t>(-1) &&
                          iconv(converter, nullptr, nullptr, &outBytes, &outLeft) != static_cast<size_t>(-1);
    iconv_close(converter);
    *outBytes = '\0';
    return complete && inLeft == 0 ? static_cast<int>(outBytes - out.data()) : -1;
}

}  // namespace

int utf8TGb2312(std::string_view utf8, std::span<char> out) { return convert("UTF-8", "GB2312", utf8, out); }

int Gb2312TUtf8(std::string_view gb2312, std::span<char> out) { return convert("GB2312", "UTF-8", gb2312, out); }

}  // namespace Quelto::Utils
