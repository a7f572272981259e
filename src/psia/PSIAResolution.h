// The PSIA client's picture-size names: the name of a width and height, and the name found in a device's option
// text. The names are the shared vocabulary's (base/ResolutionNames.h), less a few sizes; the search of a text is
// PSIA's own.
#pragma once

#include <string>

namespace RPC::PSIA {

// The name of the size, or "" (with a warning) for a size without one.
std::string WxH2SizeStr(int width, int height);

// The first name of the search list that occurs in the text, else "1080p" or "720p" when the text holds
// "1080" or "720", else "".
std::string Str2SizeStr(const std::string& text);

}  // namespace RPC::PSIA
