#include "platform/runtime/Digest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace Quelto::Utils {
namespace {

// The reactor's threads may still sign a request while the process exits, and OpenSSL's own clean-up at exit
// would free what they use. Started here, at load, OpenSSL leaves its state to the end of the process; and
// being set up before any event-loop thread runs, it is not taken for a leak there. A C call cannot throw.
// NOLINTNEXTLINE(cert-err58-cpp)
[[maybe_unused]] const bool kCryptoKeptToTheEnd = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

}  // namespace

struct CDigest::Context {
    explicit Context(const EVP_MD* md) : algorithm(md), context(EVP_MD_CTX_new()) {}
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    ~Context() { EVP_MD_CTX_free(context); }

    const EVP_MD* algorithm;
    EVP_MD_CTX* context;
};

CDigest::CDigest(Algorithm algorithm)
    : m_context(std::make_unique<Context>(algorithm == Algorithm::md5 ? EVP_md5() : EVP_sha1())) {
    init();
}

CDigest::~CDigest() = default;

void CDigest::init() { EVP_DigestInit_ex(m_context->context, m_context->algorithm, nullptr); }

void CDigest::update(const void* data, size_t length) {
    if (data != nullptr && length > 0)
        EVP_DigestUpdate(m_context->context, data, length);
}

void CDigest::digest(uint8_t* out) const {
    // Finish a copy, so that the running computation can go on.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    EVP_MD_CTX_copy_ex(copy, m_context->context);
    EVP_DigestFinal_ex(copy, out, nullptr);
    EVP_MD_CTX_free(copy);
}

std::string CDigest::hex() const {
    uint8_t bytes[EVP_MAX_MD_SIZE];
    digest(bytes);
    const auto size = static_cast<size_t>(EVP_MD_get_size(m_context->algorithm));
    std::string text(size * 2, '\0');
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < size; ++i) {
        text[2 * i] = kDigits[bytes[i] >> 4];
        text[2 * i + 1] = kDigits[bytes[i] & 0x0F];
    }
    return text;
}

CMd5::Digest CMd5::final() const {
    Digest out{};
    digest(out.data());
    return out;
}

std::string CMd5::hexOf(std::string_view text) {
    CMd5 md5;
    md5.update(text);
    return md5.hex();
}

CSha1::Digest CSha1::final() const {
    Digest out{};
    digest(out.data());
    return out;
}

}  // namespace Quelto::Utils
