#include "base/HttpAuth.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "base/Log.h"
#include "platform/http/HttpAuthentication.h"

namespace RPC {
namespace {

using Quelto::Webtrel::AuthChallenge;
using Quelto::Webtrel::AuthParam;
using Quelto::Webtrel::DigestChallenge;
using Quelto::Webtrel::quotedString;

// One nonce count for the whole process, as this client has always counted: shared by every device and nonce,
// printed in decimal.
std::atomic<unsigned> g_nonceCount{0};

// Warns of a parameter that the challenge lacks or leaves unclosed; its value is then empty.
void checkParam(const AuthChallenge& challenge, const char* name, const char* missing, const char* broken) {
    const AuthParam* param = challenge.param(name);
    if (param == nullptr)
        XL_LOG(kLogWarning, "%s", missing);
    else if (param->unterminated)
        XL_LOG(kLogWarning, "%s", broken);
}

// The Digest challenge in the header value; a value that names no scheme is read as Digest parameters.
AuthChallenge findDigest(const std::string& value) {
    for (AuthChallenge& challenge : Quelto::Webtrel::parseAuthChallenges(value)) {
        if (challenge.is("Digest"))
            return challenge;
    }
    std::vector<AuthChallenge> bare = Quelto::Webtrel::parseAuthChallenges("Digest " + value);
    return bare.empty() ? AuthChallenge{} : bare.front();
}

}  // namespace

bool basicAuthorization(const char* user, const char* password, std::string& out) {
    out += "Authorization: " +
           Quelto::Webtrel::basicCredentials(user != nullptr ? user : "", password != nullptr ? password : "");
    return true;
}

bool digestAuthorization(const char* user, const char* password, const std::string& method, const std::string& uri,
                         const std::string& challenge, std::string& out) {
    const std::string userName = user != nullptr ? user : "";
    const std::string secret = password != nullptr ? password : "";
    const AuthChallenge parsed = findDigest(challenge);

    checkParam(parsed, "realm", "can't find  realm information strRspAuthorization\n",
               "The information about realm is error\n");
    checkParam(parsed, "qop", "can't find  qop information strRspAuthorization\n",
               " The information about qop is error\n");
    checkParam(parsed, "nonce", ":can't find  nonce information strRspAuthorization\n",
               " The information about nonce is error\n");
    checkParam(parsed, "opaque", "can't find  opaque information strRspAuthorization\n",
               " The information about opaque is error\n");
    // The qop options come as one list ("auth,auth-int"), from which "auth" is chosen.
    const DigestChallenge digest = Quelto::Webtrel::digestChallenge(parsed).value_or(DigestChallenge{});
    if (!digest.opaque.empty())
        XL_LOG(kLogDebug, "strOpaque:%s\n", digest.opaque.c_str());

    std::string nonceCount;
    std::string cnonce;
    if (!digest.chosenQop().empty()) {
        char text[16];
        std::snprintf(text, sizeof text, "%08u", g_nonceCount.fetch_add(1) + 1);
        nonceCount = text;
        cnonce = Quelto::Webtrel::makeClientNonce();
    }
    const Quelto::Webtrel::DigestAnswer answer =
        Quelto::Webtrel::answerDigest(digest, userName, secret, method, uri, nonceCount, cnonce);

    out += "Authorization: Digest username=" + quotedString(userName) + ",realm=" + quotedString(digest.realm) +
           ",nonce=" + quotedString(digest.nonce) + ",uri=" + quotedString(uri);
    if (!answer.qop.empty())
        out += ",nc=" + answer.nc + ",cnonce=" + quotedString(answer.cnonce);
    out += ",response=" + quotedString(answer.response);
    if (!answer.qop.empty())
        out += ",qop=" + quotedString(answer.qop);
    if (!digest.opaque.empty())
        out += ",opaque=" + quotedString(digest.opaque);
    return true;
}

}  // namespace RPC
