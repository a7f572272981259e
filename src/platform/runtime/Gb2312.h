// Conversion between UTF-8, the host's text encoding, and GB2312, which some cameras and platforms use for
// names and on-screen titles.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "xenolink/Export.h"

namespace Quelto::Utils {

// Both write the converted text with a terminating zero into `out` and answer its length without the zero.
// A negative result is a failure: input that is not valid in its encoding (a cut character included), a
// character that the other encoding lacks, or a result that does not fit; `out` then holds, zero-terminated,
// the whole characters converted before it.
XL_PLATFORM_API int utf8TGb2312(std::string_view utf8, std::span<char> out);
XL_PLATFORM_API int Gb2312TUtf8(std::string_view gb2312, std::span<char> out);

// GB18030 text, which holds GBK and GB2312 as they stand, in UTF-8; a byte that begins no GB18030 character
// becomes U+FFFD, so that what comes out is always UTF-8.
XL_PLATFORM_API std::string gb18030TUtf8(std::string_view gb18030);
enum class GbEncoding { gb2312, gbk, gb18030 };
// Whether `text` can be in the encoding: ASCII and, for GB2312, byte pairs of the rows that hold its characters
// (A1-A9 and B0-F7) and their cells (A1-FE); for GBK, pairs led by 81-FE; for GB18030, those and its four-byte
// sequences.
XL_PLATFORM_API bool isGbText(std::string_view text, GbEncoding encoding);
// Whether `text` is well-formed UTF-8 (RFC 3629: no overlong forms, surrogates or values past U+10FFFF).
XL_PLATFORM_API bool isUtf8(std::string_view text);

}  // namespace Quelto::Utils
