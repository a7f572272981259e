// Message digests: MD5 (RFC 1321) for HTTP Digest authentication and device logins, SHA-1 (FIPS 180) for
// WS-Security password digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "xenolink/Export.h"

namespace Quelto::Utils {

// The common part: feed bytes with update, read the digest of everything fed since init. Reading does not end
// the computation; more bytes may follow.
class XL_PLATFORM_API CDigest {
public:
    CDigest(const CDigest&) = delete;
    CDigest& operator=(const CDigest&) = delete;
    ~CDigest();

    // Starts over; a new object is already started.
    void init();
    void update(const void* data, size_t length);
    void update(std::string_view text) { update(text.data(), text.size()); }
    // The digest as lower-case hexadecimal digits.
    std::string hex() const;

protected:
    enum class Algorithm { md5, sha1 };
    explicit CDigest(Algorithm algorithm);
    void digest(uint8_t* out) const;

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

class XL_PLATFORM_API CMd5 : public CDigest {
public:
    static constexpr size_t kSize = 16;
    using Digest = std::array<uint8_t, kSize>;

    CMd5() : CDigest(Algorithm::md5) {}
    Digest final() const;

    // The hexadecimal digest of one text, as HTTP Digest writes it.
    static std::string hexOf(std::string_view text);
};

class XL_PLATFORM_API CSha1 : public CDigest {
public:
    static constexpr size_t kSize = 20;
    using Digest = std::array<uint8_t, kSize>;

    CSha1() : CDigest(Algorithm::sha1) {}
    Digest final() const;
};

}  // namespace Quelto::Utils
