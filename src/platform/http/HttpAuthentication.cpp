#include "platform/http/HttpAuthentication.h"

#include <array>
#include <cstdio>
#include <span>

#include "platform/runtime/Ascii.h"
#include "platform/runtime/Base64.h"
#include "platform/runtime/Digest.h"
#include "platform/runtime/Random.h"

namespace Quelto::Webtrel {
namespace {

using Utils::base64Encode;
std::string md5Hex(std::string_view text) { return Utils::CMd5::hexOf(text); }

using Utils::equalsNoCase;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Characters that end a bare word: blanks, the separators of the grammar and quotes.
bool endsWord(char c) { return isBlank(c) || c == ',' || c == '=' || c == '"'; }

}  // namespace

bool AuthChallenge::is(std::string_view name) const { return equalsNoCase(scheme, name); }

const AuthParam* AuthChallenge::param(std::string_view name) const {
    for (const AuthParam& p : params) {
        if (equalsNoCase(p.name, name))
            return &p;
    }
    return nullptr;
}

std::vector<AuthChallenge> parseAuthChallenges(std::string_view text) {
    std::vector<AuthChallenge> challenges;
    size_t pos = 0;
    auto skipBlanks = [&] {
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
    };
    while (pos < text.size()) {
        while (pos < text.size() && (isBlank(text[pos]) || text[pos] == ','))
            ++pos;
        if (pos >= text.size())
            break;
        if (text[pos] == '=' || text[pos] == '"') {  // stray punctuation: step over it
            ++pos;
            continue;
        }
        const size_t wordStart = pos;
        while (pos < text.size() && !endsWord(text[pos]))
            ++pos;
        const std::string_view word = text.substr(wordStart, pos - wordStart);
        skipBlanks();
        if (pos >= text.size() || text[pos] != '=') {
            challenges.push_back(AuthChallenge{std::string(word), {}});
            continue;
        }
        ++pos;  // "="
        skipBlanks();
        AuthParam param{std::string(word), {}, false};
        if (pos < text.size() && text[pos] == '"') {
            ++pos;
            bool closed = false;
            while (pos < text.size()) {
                const char c = text[pos++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && pos < text.size())
                    param.value += text[pos++];
                else
                    param.value += c;
            }
            if (!closed) {
                param.value.clear();
                param.unterminated = true;
            }
        } else {
            const size_t valueStart = pos;
            while (pos < text.size() && !isBlank(text[pos]) && text[pos] != ',')
                ++pos;
            param.value = std::string(text.substr(valueStart, pos - valueStart));
        }
        // Parameters before any scheme belong to no challenge.
        if (!challenges.empty())
            challenges.back().params.push_back(std::move(param));
    }
    return challenges;
}

std::string DigestChallenge::chosenQop() const {
    for (const std::string& option : qopOptions) {
        if (equalsNoCase(option, "auth"))
            return "auth";
    }
    return {};
}

bool DigestChallenge::supported() const { return algorithm.empty() || equalsNoCase(algorithm, "MD5"); }

std::optional<DigestChallenge> digestChallenge(const AuthChallenge& challenge) {
    if (!challenge.is("Digest"))
        return std::nullopt;
    DigestChallenge digest;
    auto value = [&](std::string_view name) {
        const AuthParam* p = challenge.param(name);
        return p != nullptr ? p->value : std::string();
    };
    digest.realm = value("realm");
    digest.nonce = value("nonce");
    digest.opaque = value("opaque");
    digest.algorithm = value("algorithm");
    // qop is a quoted, comma-separated list: "auth,auth-int".
    const std::string qop = value("qop");
    size_t start = 0;
    while (start <= qop.size()) {
        size_t end = qop.find(',', start);
        if (end == std::string::npos)
            end = qop.size();
        size_t first = start;
        size_t last = end;
        while (first < last && isBlank(qop[first]))
            ++first;
        while (last > first && isBlank(qop[last - 1]))
            --last;
        if (last > first)
            digest.qopOptions.push_back(qop.substr(first, last - first));
        start = end + 1;
    }
    return digest;
}

DigestAnswer answerDigest(const DigestChallenge& challenge, std::string_view user, std::string_view password,
                          std::string_view method, std::string_view uri, std::string_view nonceCount,
                          std::string_view cnonce) {
    auto join = [](std::initializer_list<std::string_view> parts) {
        std::string text;
        bool first = true;
        for (const std::string_view part : parts) {
            if (!first)
                text += ':';
            text += part;
            first = false;
        }
        return text;
    };
    const std::string ha1 = md5Hex(join({user, challenge.realm, password}));
    const std::string ha2 = md5Hex(join({method, uri}));
    DigestAnswer answer;
    answer.qop = challenge.chosenQop();
    if (answer.qop.empty()) {
        answer.response = md5Hex(join({ha1, challenge.nonce, ha2}));
    } else {
        answer.nc = std::string(nonceCount);
        answer.cnonce = std::string(cnonce);
        answer.response = md5Hex(join({ha1, challenge.nonce, nonceCount, cnonce, answer.qop, ha2}));
    }
    return answer;
}

std::string digestCredentials(const DigestChallenge& challenge, std::string_view user, std::string_view password,
                              std::string_view method, std::string_view uri, uint32_t nonceCount) {
    char nc[16];
    std::snprintf(nc, sizeof nc, "%08x", nonceCount);
    const DigestAnswer answer = answerDigest(challenge, user, password, method, uri, nc, makeClientNonce());
    std::string line = "Digest username=" + quotedString(user) + ", realm=" + quotedString(challenge.realm) +
                       ", nonce=" + quotedString(challenge.nonce) + ", uri=" + quotedString(uri) +
                       ", response=" + quotedString(answer.response);
    if (!challenge.algorithm.empty())
        line += ", algorithm=" + challenge.algorithm;
    if (!answer.qop.empty())
        line += ", qop=" + answer.qop + ", nc=" + answer.nc + ", cnonce=" + quotedString(answer.cnonce);
    if (!challenge.opaque.empty())
        line += ", opaque=" + quotedString(challenge.opaque);
    return line;
}

std::string quotedString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

std::string basicCredentials(std::string_view user, std::string_view password) {
    const std::string pair = std::string(user) + ":" + std::string(password);
    return "Basic " + base64Encode(std::string_view(pair));
}

std::string makeClientNonce() {
    std::array<uint8_t, 20> bytes{};
    if (!Utils::randomBytes(bytes))
        return {};
    return base64Encode(bytes);
}

}  // namespace Quelto::Webtrel
