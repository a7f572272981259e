// The one way an ONVIF operation talks to a device: the request built in the service's namespaces and signed
// with the core's credentials, one exchange with the service address, and the reply read from its response
// element. An ordinary operation is only its name and its field tables:
//
//     constexpr Field kDeviceInformation[] = {
//         {"Manufacturer", "Manufacturer"},
//         {"Model",        "Model"},
//     };
//     return perform(key(), NamespaceSet::device,
//                    {.request = "tds:GetDeviceInformation", .out = kDeviceInformation}, in, out, __func__);
//
// Operations with steps of their own use COnvifExchange directly.
#pragma once

#include <json/value.h>

#include <climits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "onvif/services/OnvifCore.h"
#include "onvif/services/OnvifNamespaces.h"
#include "soap/SOAPMessage.h"
#include "soap/SOAPTransport.h"

namespace RPC::Onvif {

enum class Kind : unsigned char {
    text,       // as the document writes it
    shortText,  // a text that must stay below 256 bytes; a longer one is not read
    integer,
    boolean,
    real,
    fragment,  // request only: a text that is meant as XML and goes in as elements
};

// When a field is written: into the request from the input, or into the output from the reply.
enum class Use : unsigned char {
    optional,    // request: when the member is given (there, and neither null nor [] nor {}); reply: when the node is
    required,    // request: the member must be there (a null, [] or {} writes no element); reply: the node must be
    always,      // reply: written also without the node (0, false or 0.0)
    nonEmpty,    // request: as optional, and a text must not be empty either
    byDefault,   // request: the fallback when the member is absent or null
    unlessNull,  // request: the fallback when the member is absent, nothing when it is null
};

// One value: a JSON path ("SystemDateAndTime/UTCDateTime/Time/Hour") and an XML path relative to the
// operation or response element ("tds:UTCDateTime/tt:Time/tt:Hour", "@token"). An empty path names the
// value or element itself.
struct Field {
    const char* json;
    const char* xml;
    Kind kind = Kind::text;
    Use use = Use::optional;
    const char* fallback = nullptr;
};

// Like-named reply elements read into a JSON array: "Profiles"[i] from "trt:Profiles"[i]. An item of which
// nothing was read leaves its place in the array unwritten.
struct List {
    const char* json;
    const char* xml;
    std::span<const Field> fields;
    int limit = INT_MAX;
    bool required = false;  // a reply without any item fails the operation
    // Lists within each item ("Track"[j] of "RecordingInformation"[i]), read and written after its fields.
    std::span<const List> lists = {};
};

// Milliseconds; 0 keeps the transport's own phase time-out.
struct Timeouts {
    int wholeMs = 5000;
    int sendMs = 0;
    int recvMs = 0;
};

enum class Security {
    fromInput,         // time stamp as "UseStamp" says, Created shifted by "TimeDifference"
    withoutTimestamp,  // Created shifted by "TimeDifference", never a time stamp
    none,              // no token, whatever the key holds
};

struct Operation {
    const char* request;  // the operation element, with its service prefix; the response is its name + "Response"
    std::span<const Field> in = {};
    std::span<const Field> out = {};
    std::span<const List> lists = {};
    std::span<const List> inLists = {};  // written after `in`
    bool selectResponse = true;          // select the Body's first child before reading; off: the presence is enough
    const char* failLine = nullptr;      // logged before "[ERRLN]" when the response element is missing
    Timeouts timeouts = {};
    Security security = Security::fromInput;
    bool echoIn = false;  // the members of `in` that the input gives are repeated in the output
};

class COnvifExchange {
public:
    // `function` names the operation's handler in the log.
    COnvifExchange(const OnvifCoreKey& key, NamespaceSet set, const char* function);
    ~COnvifExchange();
    COnvifExchange(const COnvifExchange&) = delete;
    COnvifExchange& operator=(const COnvifExchange&) = delete;

    // A new SOAP 1.2 request to the input's "XAddr": the service's namespaces, the security header when the key
    // has a user (an empty Header without one), and the operation element below the Body as the context node.
    bool open(const Json::Value& in, const char* element, Security security = Security::fromInput, int mtomMode = 0);
    // The same to an address of the caller's.
    bool openAt(std::string endpoint, const Json::Value& in, const char* element, Security security, int mtomMode = 0);
    // Adds the security header to a request opened without it.
    bool addSecurity(const Json::Value& in, Security security = Security::fromInput);

    // Writes the fields, in table order, below `base`; false when a required member is missing or a member has
    // the wrong type (nothing has been sent then).
    bool write(std::span<const Field> fields, const Json::Value& in, std::string_view base = ".");

    // Writes each entry of the input's array at `list.json` as the next like-named element `list.xml`, its
    // fields below it; null entries write nothing. No array writes nothing.
    bool write(const List& list, const Json::Value& in, std::string_view base = ".");

    // One exchange; every send starts with a fresh reply.
    bool send(const Timeouts& timeouts = {});
    bool send(Quelto::SOAPFramework::ISOAPTransport& transport);
    // What the last send's call answered (Quelto::SOAPFramework::CallResult): which side of it failed.
    int callResult() const { return m_callResult; }

    // Finds "/Envelope/Body/<operation>Response" in the reply, which then is the context node, and selects
    // the Body's first child when asked to.
    bool receive(bool selectResponse = true);

    // Reads the fields below `base` into `out`; false when a required one is missing.
    bool read(std::span<const Field> fields, Json::Value& out, std::string_view base = ".");
    bool read(const List& list, Json::Value& out, std::string_view base = ".");

    // Logs the message, if any, and "[ERRLN]"; answers kCoreFailed.
    int fail(const char* message = nullptr, const char* argument = nullptr);

    Quelto::SOAPFramework::CSOAPMessage& request() { return *m_request; }
    Quelto::SOAPFramework::CSOAPMessage& reply() { return *m_reply; }
    const std::string& endpoint() const { return m_endpoint; }

private:
    bool build(const Json::Value& in, const char* element, Security security, int mtomMode);

    const OnvifCoreKey& m_key;
    const NamespaceTable& m_namespaces;
    const char* m_function;
    std::string m_endpoint;
    std::string m_response;  // "/Envelope/Body/...Response"
    std::unique_ptr<Quelto::SOAPFramework::CSOAPMessage> m_request;
    std::unique_ptr<Quelto::SOAPFramework::CSOAPMessage> m_reply;
    int m_callResult = 0;
    int m_replyStatus = 0;  // the HTTP status of the last answer, 0 for none
    bool m_signed = false;  // the request carries the key's credentials
};

// The device service as the key names it: "http://", the device's address, ":" and the port unless it is 80 or
// 0, "/onvif/device_service". Nothing for an empty address, or one that is no plain host name or IPv4 address.
std::optional<std::string> deviceServiceAddress(const OnvifCoreKey& key);

// The member at a "/"-separated path of object members, or null; never creates anything.
const Json::Value* findMember(const Json::Value& root, std::string_view path);
// The member at such a path, created (as objects on the way) when missing.
Json::Value& makeMember(Json::Value& root, std::string_view path);
// Puts every member of `from` into `into`, objects merged member by member.
void mergeInto(Json::Value& into, const Json::Value& from);

// A request member that counts as given: there, and neither null nor an empty object or array.
bool isGiven(const Json::Value* member);

// Puts the input's member `name` into the output when it is given.
void copyGiven(const Json::Value& in, const char* name, Json::Value& out);

// The whole of an operation whose reply has a shape of its own: open, write `in`, send, find the response, and
// `read(exchange, result)`, which answers false to fail it. The output is written only once everything has been
// read.
template <class Read>
int perform(const OnvifCoreKey& key, NamespaceSet set, const Operation& operation, const Json::Value& in,
            Json::Value& out, const char* function, Read read) {
    COnvifExchange exchange(key, set, function);
    if (!exchange.open(in, operation.request, operation.security) || !exchange.write(operation.in, in))
        return exchange.fail();
    for (const List& list : operation.inLists) {
        if (!exchange.write(list, in))
            return exchange.fail();
    }
    if (!exchange.send(operation.timeouts))
        return exchange.fail();
    if (!exchange.receive(operation.selectResponse))
        return exchange.fail(operation.failLine);
    Json::Value result(Json::objectValue);
    if (operation.echoIn) {
        for (const Field& field : operation.in)
            copyGiven(in, field.json, result);
    }
    if (!read(exchange, result))
        return exchange.fail();
    mergeInto(out, result);
    return kCoreOk;
}

// The whole of an ordinary operation, its reply read with `out` and the lists.
int perform(const OnvifCoreKey& key, NamespaceSet set, const Operation& operation, const Json::Value& in,
            Json::Value& out, const char* function);

}  // namespace RPC::Onvif
