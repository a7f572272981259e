// Small helpers that the protocol clients share: codec and resolution names, the Digest client nonce, and a
// few text and number functions. None keeps state; all may be called from any thread. URLs, JSON tables and
// socket probes have headers of their own (Url.h, Json.h, Network.h).
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace RPC {

// "H.264", "MPEG4", "JPEG" or "MJPEG" for the spellings cameras use for them; empty for any other text.
std::string normalizeCodecName(const std::string& name);

// The common name of a frame size ("VGA", "720P", ...), else "<width>x<height>".
std::string resolutionName(int width, int height);

inline constexpr std::size_t kCnonceSize = 20;

// A Digest client nonce: random bytes from the system, none of them zero, so that callers that read it as a
// zero-terminated text take all of it.
std::array<unsigned char, kCnonceSize> makeCnonce();

// How often `part` occurs in `text`, overlapping occurrences included. Prints each hit on standard output.
int countSubstring(const std::string& text, const std::string& part);

// Bounds for the row and column indexes of the 33 x 60 cell grid of motion areas.
inline unsigned char clampMax32(unsigned char value) { return value > 32 ? 32 : value; }
inline unsigned char clampMax59(unsigned char value) { return value > 59 ? 59 : value; }

// printf into `buffer`, cut to fit `size` and always ended with a zero byte (when `size` is not 0). Answers
// the length of the text written.
int formatString(char* buffer, std::size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace RPC
