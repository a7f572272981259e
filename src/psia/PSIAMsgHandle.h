// The PSIA client's one way to talk to a device: a resource read, written or deleted as JSON over HTTP with
// Basic or Digest authentication. A request is a JSON object whose "urlPath" names the resource; its other
// members, in name order, are the XML body of a write. A reply is the device's XML as JSON (elements become
// members, repeated elements arrays, attributes the member "@" and the element's name, every value text).
// Each handle opens one connection per exchange and closes it after the reply.
#pragma once

#include <json/value.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "xenolink/ServerInfo.h"

namespace RPC {
class CRPCHttpClient;
}

namespace RPC::PSIA {

using Quelto::Component::ServerInfo;

class CPSIAMsgHandle {
public:
    explicit CPSIAMsgHandle(const ServerInfo& server);
    ~CPSIAMsgHandle();
    CPSIAMsgHandle(const CPSIAMsgHandle&) = delete;
    CPSIAMsgHandle& operator=(const CPSIAMsgHandle&) = delete;

    // GET: the device's document in `reply`. A 200 reply without a body leaves `reply` as it was and succeeds.
    bool GetPsiaInfo(const Json::Value& request, Json::Value& reply);
    // PUT of the body built from `request`; the device's answer in `reply`.
    bool SetPsiaInfo(const Json::Value& request, Json::Value& reply);
    // DELETE, with the body built from `request` as a write has it.
    bool DeletePsiaInfo(const Json::Value& request, Json::Value& reply);

private:
    bool exchange(int method, const Json::Value& request, Json::Value& reply);

    const ServerInfo m_server;
    std::unique_ptr<CRPCHttpClient> m_http;
};

// True when the PSIA status document of a write says success (statusCode "1"); logs the outcome under
// `operation`.
bool parseRspStatus(const Json::Value& reply, const std::string& operation);

// The value at `path` of a device's document, or null: a document of an unexpected shape reads as missing.
const Json::Value& element(const Json::Value& document, JsonPath path);

// A PSIA list element as a list: one entry arrives as an object, several as an array; anything else is empty.
std::vector<const Json::Value*> asList(const Json::Value& element);

// Resource identifiers and codec names from a device go into paths and URLs as they are; one holding anything
// but letters, digits, ".", "-", "_" and "~" is refused.
bool isPlainToken(std::string_view text);

// The decimal number at the start of a device's text (as atoi reads it, clamped to int); 0 for a missing or
// non-text value.
int textInt(const Json::Value& value);

// "<base>/<id>" when the identifier is plain, else empty (and a log line).
std::string resourcePath(std::string_view base, const std::string& id, std::string_view tail = {});

}  // namespace RPC::PSIA
