/*
 * Builds the challenges of a 401 reply and checks the Authorization header that comes back against
 * one set of credentials. Each Digest challenge() puts its nonce into a set held by the object,
 * and admits() turns away a Digest answer whose nonce is not in that set, so both have to be
 * called on the same CameraAuth. admits() only picks the scheme; admitsDigest() recomputes the
 * expected hash and admitsBasic() decodes the pair and compares it. The mutex guards the nonce set
 * alone, as the credentials are only read here.
 */
#include "CameraAuth.h"

#include <openssl/evp.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <optional>
#include <random>

namespace xlsim {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters: std::tolower is undefined for the negative values that a
    // signed char gives for bytes above 0x7f.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && lower(text.substr(0, prefix.size())) == lower(prefix);
}

std::optional<std::string> base64Decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    // Padding carries no data, so "TQ==" and "TQ" decode alike. An '=' further inside has no value
    // and fails the whole text.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (const char c : text) {
        const int v = value(c);
        if (v < 0)
            return std::nullopt;
        // Six bits enter per character and a byte leaves once eight are waiting. For "TWFu", T=19
        // and W=22 give 19*64+22=1238 with 12 bits; shifting right by 4 yields 77, 'M', and 4 bits
        // stay for the next byte. Older bits that overflow the top of the word have already been
        // written out.
        bits = (bits << 6) | static_cast<unsigned>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xff));
        }
    }
    return out;
}

std::string randomHex(std::size_t bytes) {
    // The generator is one for the whole process, shared by all CameraAuth objects, so it needs
    // its own lock rather than the mutex of an object.
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::lock_guard lock(mutex);
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(random() & 0xff));
        out += digits;
    }
    return out;
}

}  // namespace

std::string md5Hex(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned size = 0;
    EVP_Digest(text.data(), text.size(), digest.data(), &size, EVP_md5(), nullptr);
    std::string out;
    // MD5 yields 16 bytes, so the result has 32 digits. They are in lower case, which the
    // comparison in admitsDigest() and the nested hashes ha1 and ha2 depend on.
    for (unsigned i = 0; i < size; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", digest[i]);
        out += digits;
    }
    return out;
}

std::map<std::string, std::string> parseAuthParams(std::string_view text) {
    std::map<std::string, std::string> params;
    std::size_t at = 0;
    auto skip = [&](std::string_view chars) {
        while (at < text.size() && chars.find(text[at]) != std::string_view::npos)
            ++at;
    };
    while (at < text.size()) {
        skip(" \t,");
        const std::size_t nameBegin = at;
        while (at < text.size() && text[at] != '=' && text[at] != ',' && text[at] != ' ')
            ++at;
        std::string name = lower(text.substr(nameBegin, at - nameBegin));
        skip(" \t");
        if (at >= text.size() || text[at] != '=') {
            // A name without '=' is kept with an empty value, and an earlier value under that name
            // is left alone. The scan has already moved past the name, so the loop still advances.
            if (!name.empty())
                params[name];
            continue;
        }
        ++at;
        skip(" \t");
        std::string value;
        if (at < text.size() && text[at] == '"') {
            for (++at; at < text.size() && text[at] != '"'; ++at) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value.
                if (text[at] == '\\' && at + 1 < text.size())
                    ++at;
                value += text[at];
            }
            // Steps over the closing quote. If the quote is missing, the position ends one past
            // the size, which the "<" tests of the loops tolerate.
            ++at;
        } else {
            const std::size_t valueBegin = at;
            // A bare value ends only at a comma, so spaces inside it survive and those before the
            // comma are trimmed below.
            while (at < text.size() && text[at] != ',')
                ++at;
            value = std::string(text.substr(valueBegin, at - valueBegin));
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
                value.pop_back();
        }
        params[std::move(name)] = std::move(value);
    }
    return params;
}

std::vector<std::string> CameraAuth::challenge() {
    std::vector<std::string> values;
    if (credentials_.auth == Auth::digest || credentials_.auth == Auth::digestOrBasic) {
        const std::string nonce = randomHex(16);
        {
            // The nonce must be recorded before the challenge is returned, or a quick client could
            // answer with one that admitsDigest() does not know yet.
            std::lock_guard lock(mutex_);
            nonces_.insert(nonce);
        }
        std::string value = "Digest realm=\"" + credentials_.realm + "\", nonce=\"" + nonce + "\", algorithm=MD5";
        if (!credentials_.qop.empty())
            value += ", qop=\"" + credentials_.qop + "\"";
        values.push_back(std::move(value));
    }
    if (credentials_.auth == Auth::basic || credentials_.auth == Auth::digestOrBasic)
        values.push_back("Basic realm=\"" + credentials_.realm + "\"");
    return values;
}

bool CameraAuth::admits(std::string_view method, std::string_view uri, std::string_view authorization, bool rejectAll) {
    if (credentials_.auth == Auth::none)
        return true;
    // This test comes after the one for Auth::none, so a camera without authentication admits
    // requests even when rejectAll is set.
    if (rejectAll)
        return false;
    const bool digest = credentials_.auth == Auth::digest || credentials_.auth == Auth::digestOrBasic;
    const bool basic = credentials_.auth == Auth::basic || credentials_.auth == Auth::digestOrBasic;
    if (digest && startsWithNoCase(authorization, "Digest "))
        return admitsDigest(method, uri, authorization.substr(7));
    if (basic && startsWithNoCase(authorization, "Basic "))
        return admitsBasic(authorization.substr(6));
    return false;
}

bool CameraAuth::admitsDigest(std::string_view method, std::string_view uri, std::string_view text) {
    auto params = parseAuthParams(text);
    {
        std::lock_guard lock(mutex_);
        // A missing parameter reads as an empty string through operator[], and the nonces made
        // here have 32 digits, so a header without a nonce is refused.
        if (!nonces_.contains(params["nonce"]))
            return false;
    }
    // The client signs the target as it sent it (RFC 2617, 3.2.2.5).
    if (params["username"] != credentials_.user || params["realm"] != credentials_.realm || params["uri"] != uri)
        return false;
    // The algorithm may be left out, which means MD5. contains() is asked first because operator[]
    // would create the entry.
    if (params.contains("algorithm") && lower(params["algorithm"]) != "md5")
        return false;

    const std::string ha1 = md5Hex(credentials_.user + ":" + credentials_.realm + ":" + credentials_.password);
    const std::string ha2 = md5Hex(std::string(method) + ":" + std::string(uri));
    std::string expected;
    // Without an offered qop the hash covers only ha1, the nonce and ha2, and whatever qop, nc or
    // cnonce the client sent is ignored.
    if (credentials_.qop.empty()) {
        expected = md5Hex(ha1 + ":" + params["nonce"] + ":" + ha2);
    } else {
        // A client that was offered qop must choose one of them (RFC 2617, 3.2.2); this camera knows "auth".
        if (params["qop"] != "auth" || params["nc"].empty() || params["cnonce"].empty())
            return false;
        expected = md5Hex(ha1 + ":" + params["nonce"] + ":" + params["nc"] + ":" + params["cnonce"] + ":auth:" + ha2);
    }
    return lower(params["response"]) == expected;
}

bool CameraAuth::admitsBasic(std::string_view text) const {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    const auto decoded = base64Decode(text);
    // The whole "user:password" text is compared without splitting it, so a colon inside the
    // password does no harm. Text that is not Base64 decodes to nullopt and is refused.
    return decoded && *decoded == credentials_.user + ":" + credentials_.password;
}

}  // namespace xlsim
