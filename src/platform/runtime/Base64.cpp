#include "platform/runtime/Base64.h"

#include <openssl/evp.h>

namespace Quelto::Utils {

namespace {

bool isBase64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::string base64Encode(std::span<const uint8_t> bytes) {
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string base64Encode(std::string_view text) {
    return base64Encode(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

std::optional<std::vector<uint8_t>> base64Decode(std::string_view text) {
    std::string digits;
    digits.reserve(text.size() + 3);
    size_t padding = 0;
    for (const char c : text) {
        if (isSpace(c))
            continue;
        if (c == '=') {
            ++padding;
        } else if (!isBase64(c) || padding > 0) {
            return std::nullopt;  // not of the alphabet, or data after the padding
        }
        digits += c;
    }
    if (padding > 2)
        return std::nullopt;
    digits.erase(digits.size() - padding);
    if (digits.size() % 4 == 1)
        return std::nullopt;
    const size_t missing = (4 - digits.size() % 4) % 4;
    digits.append(missing, '=');

    std::vector<uint8_t> bytes(digits.size() / 4 * 3);
    const int length = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(digits.data()),
                                       static_cast<int>(digits.size()));
    if (length < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts the bytes that the padding stands for.
    bytes.resize(static_cast<size_t>(length) - missing);
    return bytes;
}

}  // namespace Quelto::Utils
