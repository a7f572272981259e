// Conversion between UTF-8, the host's text encoding, and GB2312, which some cameras and platforms use for
// names and on-screen titles.
#pragma once

#include <span>
#include <string_view>

#include "xenolink/Export.h"

namespace Quelto::Utils {

// Both write the converted text with a terminating zero into `out` and answer its length without the zero.
// A negative result is a failure: input that is not valid in its encoding (a cut character included), a
// character that the other encoding lacks, or a result that does not fit; `out` then holds, zero-terminated,
// the whole characters converted before it.
XL_PLATFORM_API int utf8TGb2312(std::string_view utf8, std::span<char> out);
XL_PLATFORM_API int Gb2312TUtf8(std::string_view gb2312, std::span<char> out);

}  // namespace Quelto::Utils
