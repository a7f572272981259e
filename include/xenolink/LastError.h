// The last error of the calling thread, as the host reads it after an operation answered false or null.
#pragma once

#include "xenolink/Export.h"

namespace Quelto::Bascor {

// The one code the library sets: the device or the component cannot do what was asked.
inline constexpr int kErrorNotSupported = 0x10030010;

XL_PLATFORM_API void setLastError(int code);
XL_PLATFORM_API int getLastError();

}  // namespace Quelto::Bascor
