#include "platform/rtsp/RtspAuth.h"

#include <array>
#include <cstdio>

#include "platform/rtsp/Text.h"
#include "platform/runtime/Base64.h"
#include "platform/runtime/Digest.h"
#include "platform/runtime/Random.h"

namespace Quelto::Rivosvr {
namespace {

using Text::trim;

// Reads `name=value` or `name="value"` from the front of `text`; the quoted form may hold commas and escaped
// quotes.
bool nextParam(std::string_view& text, std::string& name, std::string& value) {
    text = trim(text);
    while (!text.empty() && text.front() == ',')
        text = trim(text.substr(1));
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos)
        return false;
    name = std::string(trim(text.substr(0, equals)));
    if (name.find(' ') != std::string::npos)
        return false;  // the next challenge's scheme
    text = trim(text.substr(equals + 1));
    value.clear();
    if (!text.empty() && text.front() == '"') {
        size_t i = 1;
        for (; i < text.size() && text[i] != '"'; ++i) {
            if (text[i] == '\\' && i + 1 < text.size())
                ++i;
            value += text[i];
        }
        text = text.substr(i < text.size() ? i + 1 : i);
    } else {
        const size_t end = text.find_first_of(", \t");
        value = std::string(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
    }
    return true;
}

std::vector<std::string> qopList(std::string_view text) {
    std::vector<std::string> options;
    while (!text.empty()) {
        const std::string_view option = trim(Text::nextToken(text, ','));
        if (!option.empty())
            options.emplace_back(option);
    }
    return options;
}

void parseValue(std::string_view text, std::vector<RtspChallenge>& out) {
    for (text = trim(text); !text.empty(); text = trim(text)) {
        const size_t end = text.find_first_of(" \t,");
        const std::string_view scheme = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
        if (scheme.empty() || scheme.find('=') != std::string_view::npos) {
            text = text.empty() ? text : text.substr(1);
            continue;
        }
        RtspChallenge challenge;
        challenge.scheme = Text::iequals(scheme, "Digest")  ? RtspChallenge::Scheme::digest
                           : Text::iequals(scheme, "Basic") ? RtspChallenge::Scheme::basic
                                                            : RtspChallenge::Scheme::other;
        std::string name, value;
        for (std::string_view rest = text; nextParam(rest, name, value); text = rest) {
            if (Text::iequals(name, "realm"))
                challenge.realm = value;
            else if (Text::iequals(name, "nonce"))
                challenge.nonce = value;
            else if (Text::iequals(name, "opaque"))
                challenge.opaque = value;
            else if (Text::iequals(name, "algorithm"))
                challenge.algorithm = value;
            else if (Text::iequals(name, "qop"))
                challenge.qop = qopList(value);
        }
        out.push_back(std::move(challenge));
    }
}

bool digestUsable(const RtspChallenge& c) {
    return c.scheme == RtspChallenge::Scheme::digest && !c.nonce.empty() &&
           (c.algorithm.empty() || Text::iequals(c.algorithm, "MD5"));
}

std::string quoted(std::string_view value) {
    std::string out = "\"";
    for (char c : value) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

std::vector<RtspChallenge> parseChallenges(const std::vector<std::string_view>& values) {
    std::vector<RtspChallenge> challenges;
    for (std::string_view value : values)
        parseValue(value, challenges);
    return challenges;
}

bool RtspCredentials::accept(const std::vector<RtspChallenge>& challenges) {
    if (m_user.empty())
        return false;
    const RtspChallenge* chosen = nullptr;
    for (const RtspChallenge& c : challenges)
        if (digestUsable(c)) {
            chosen = &c;
            break;
        }
    if (chosen == nullptr)
        for (const RtspChallenge& c : challenges)
            if (c.scheme == RtspChallenge::Scheme::basic) {
                chosen = &c;
                break;
            }
    if (chosen == nullptr)
        return false;
    if (!m_challenge || m_challenge->nonce != chosen->nonce)
        m_nonceCount = 0;
    m_challenge = *chosen;
    return true;
}

std::string RtspCredentials::authorization(std::string_view method, std::string_view uri) {
    if (!m_challenge)
        return {};
    if (m_challenge->scheme == RtspChallenge::Scheme::basic)
        return "Basic " + Utils::base64Encode(m_user + ":" + m_password);

    const RtspChallenge& c = *m_challenge;
    const std::string ha1 = Utils::CMd5::hexOf(m_user + ":" + c.realm + ":" + m_password);
    const std::string ha2 = Utils::CMd5::hexOf(std::string(method) + ":" + std::string(uri));
    bool auth = false;
    for (const std::string& option : c.qop)
        auth = auth || Text::iequals(option, "auth");

    std::string value = "Digest username=" + quoted(m_user) + ", realm=" + quoted(c.realm) +
                        ", nonce=" + quoted(c.nonce) + ", uri=" + quoted(uri);
    if (auth) {
        std::array<uint8_t, 20> random{};
        Utils::randomBytes(random);
        const std::string cnonce = Utils::base64Encode(random);
        char nc[9];
        std::snprintf(nc, sizeof nc, "%08x", ++m_nonceCount);
        const std::string response = Utils::CMd5::hexOf(ha1 + ":" + c.nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
        value += ", response=" + quoted(response) + ", qop=auth, nc=" + nc + ", cnonce=" + quoted(cnonce);
    } else {
        // RFC 2069: a challenge without qop is answered without qop, nc and cnonce.
        value += ", response=" + quoted(Utils::CMd5::hexOf(ha1 + ":" + c.nonce + ":" + ha2));
    }
    if (!c.algorithm.empty())
        value += ", algorithm=" + c.algorithm;
    if (!c.opaque.empty())
        value += ", opaque=" + quoted(c.opaque);
    return value;
}

}  // namespace Quelto::Rivosvr
