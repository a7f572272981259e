// Triple DES encryption for device logins that send their credentials encrypted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "xenolink/Export.h"

namespace Quelto::Utils {

class XL_PLATFORM_API CTripleDes {
public:
    // Block type 1: two-key triple DES (K1, K2, K1; encrypt, decrypt, encrypt) in ECB mode, without padding.
    static constexpr int kEcbTwoKey = 1;

    // A 16-byte key (K1 then K2) and the block type.
    CTripleDes(std::span<const uint8_t> key, int blockType);

    // Encrypts `length` bytes, a multiple of 8, from `in` into `out`, which holds as many. False for another
    // length, a key of another size or another block type.
    bool encrypt(uint8_t* out, const uint8_t* in, size_t length) const;

private:
    std::vector<uint8_t> m_key;
    int m_blockType;
};

}  // namespace Quelto::Utils
