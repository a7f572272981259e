#include "platform/runtime/TripleDes.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace Quelto::Utils {

namespace {
constexpr size_t kBlock = 8;
constexpr size_t kTwoKeyLength = 16;
}  // namespace

CTripleDes::CTripleDes(std::span<const uint8_t> key, int blockType)
    : m_key(key.begin(), key.end()), m_blockType(blockType) {}

bool CTripleDes::encrypt(uint8_t* out, const uint8_t* in, size_t length) const {
    if (m_blockType != kEcbTwoKey || m_key.size() != kTwoKeyLength || length % kBlock != 0 || length > INT_MAX)
        return false;
    if (length == 0)
        return true;
    if (out == nullptr || in == nullptr)
        return false;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                  &EVP_CIPHER_CTX_free);
    int written = 0;
    int last = 0;
    return context != nullptr &&
           EVP_EncryptInit_ex(context.get(), EVP_des_ede_ecb(), nullptr, m_key.data(), nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
           EVP_EncryptUpdate(context.get(), out, &written, in, static_cast<int>(length)) == 1 &&
           EVP_EncryptFinal_ex(context.get(), out + written, &last) == 1 && written + last == static_cast<int>(length);
}

}  // namespace Quelto::Utils
