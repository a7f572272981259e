// The Authorization line that the own HTTP client sends after a 401: Basic, or Digest as RFC 2617 computes it.
// Each function appends to the caller's text, without a line end.
#pragma once

#include <string>

namespace RPC {

// "Authorization: Basic " and the Base64 form of user:password. Always true.
bool basicAuthorization(const char* user, const char* password, std::string& out);

// "Authorization: Digest " and the credentials answering `challenge`, the value of the reply's
// WWW-Authenticate header that offers Digest. `uri` is the request target exactly as the request line has it.
// Parameters that the challenge lacks are logged and left empty; always true.
bool digestAuthorization(const char* user, const char* password, const std::string& method, const std::string& uri,
                         const std::string& challenge, std::string& out);

}  // namespace RPC
