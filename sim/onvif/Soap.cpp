/*
 * Turns request text into a parsed SOAP 1.2 envelope and builds the reply and fault texts sent
 * back. Parsing hands out nodes for header, body and operation; the header node then goes to the
 * token search, and the token found goes to the credential check along with the device's own time.
 * Replies are assembled as strings, and a fault is written as a body first and then wrapped by the
 * same function as an ordinary reply.
 */
#include "Soap.h"

#include <tinyxml2.h>

#include <chrono>

#include "Crypto.h"
#include "Namespaces.h"
#include "TimeText.h"

namespace xlsim {

// Defined here rather than in the header, where XMLDocument is only forward declared: destroying
// the unique_ptr needs the complete type.
SoapEnvelope::SoapEnvelope() = default;
SoapEnvelope::~SoapEnvelope() = default;
SoapEnvelope::SoapEnvelope(SoapEnvelope&&) noexcept = default;

SoapEnvelope SoapEnvelope::parse(std::string_view text, const UndeclaredPrefixes* undeclared, Problem& problem) {
    SoapEnvelope e;
    // The document lives on the heap, so moving the envelope out leaves its address unchanged for
    // the nodes built from it.
    e.doc_ = std::make_unique<tinyxml2::XMLDocument>(true, tinyxml2::PRESERVE_WHITESPACE);
    if (e.doc_->Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS || !e.doc_->RootElement()) {
        problem = Problem::notXml;
        return e;
    }
    e.envelope = XmlNode(e.doc_->RootElement(), undeclared);
    if (e.envelope.local() != "Envelope") {
        problem = Problem::notEnvelope;
        return e;
    }
    // SOAP 1.1 is told apart from an unknown namespace so that the caller can answer it
    // differently.
    const std::string envNs = e.envelope.ns();
    if (envNs == ns::soap11) {
        problem = Problem::soap11;
        return e;
    }
    if (envNs != ns::soap12) {
        problem = Problem::notEnvelope;
        return e;
    }
    e.header = e.envelope.child(ns::soap12, "Header");
    e.body = e.envelope.child(ns::soap12, "Body");
    if (!e.body) {
        problem = Problem::noBody;
        return e;
    }
    // A missing Header is no problem here, and neither is a Body without a child element; only a
    // missing Body is refused.
    e.operation = e.body.firstElement();
    problem = Problem::none;
    return e;
}

std::optional<UsernameToken> findUsernameToken(const XmlNode& header) {
    const XmlNode token = header.child(ns::wsse, "Security").child(ns::wsse, "UsernameToken");
    if (!token)
        return std::nullopt;
    UsernameToken t;
    // Absent children become empty strings, so a token lacking Created is still returned and fails
    // later as badCreated.
    t.username = token.childText(ns::wsse, "Username").value_or("");
    const XmlNode password = token.child(ns::wsse, "Password");
    t.password = password.text();
    t.passwordType = password.attr("Type").value_or("");
    t.nonce = token.childText(ns::wsse, "Nonce").value_or("");
    t.created = token.childText(ns::wsu, "Created").value_or("");
    return t;
}

// The first failing check decides the result: user, form of Created, password or digest, then
// clock skew. Thus clockSkew is reported only when the credentials already matched.
TokenCheck checkUsernameToken(const UsernameToken& token, std::string_view user, std::string_view password,
                              std::chrono::system_clock::time_point now, std::chrono::seconds tolerance) {
    if (trim(token.username) != user)
        return TokenCheck::wrongUser;
    const auto created = parseDateTime(token.created);
    if (!created)
        return TokenCheck::badCreated;
    // The type is matched by its last 13 characters, the length of "#PasswordText". Other types,
    // including an empty one, are checked as a digest.
    const bool plain = token.passwordType.size() >= 13 &&
                       token.passwordType.compare(token.passwordType.size() - 13, 13, "#PasswordText") == 0;
    if (plain) {
        if (token.password != password)
            return TokenCheck::wrongPassword;
    } else {
        const auto nonce = base64Decode(token.nonce);
        if (!nonce)
            return TokenCheck::badNonce;
        // The digest covers Created exactly as written, not as parsed.
        const std::string digest = base64Encode(sha1(*nonce + token.created + std::string(password)));
        if (std::string(trim(token.password)) != digest)
            return TokenCheck::wrongPassword;
    }
    // Subtracting the earlier time from the later gives a distance that is never negative. A
    // difference equal to the tolerance still passes.
    const auto skew = *created > now ? *created - now : now - *created;
    if (skew > tolerance)
        return TokenCheck::clockSkew;
    return TokenCheck::ok;
}

namespace {

std::string envelopeStart() {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s12:Envelope";
    for (const auto& b : ns::kReplyBindings) {
        out += " xmlns:";
        out += b.prefix;
        out += "=\"";
        out += b.uri;
        out += '"';
    }
    return out + '>';
}

// "ter:NotAuthorized" names the ONVIF error namespace; the device writes it with its own prefix.
std::string faultValue(std::string_view qname) {
    // Only a leading "ter:" is replaced, so "ter:NotAuthorized" becomes "er:NotAuthorized" and
    // other names pass unchanged.
    if (qname.rfind("ter:", 0) == 0)
        return "er:" + std::string(qname.substr(4));
    return std::string(qname);
}

}  // namespace

// The body goes in unescaped, so it must be well-formed XML using prefixes that are declared on
// the Envelope or in the body itself.
std::string replyEnvelope(std::string_view body, std::string_view action) {
    std::string out = envelopeStart();
    if (!action.empty())
        out += "<s12:Header><ad:Action>" + xmlEscape(action) + "</ad:Action></s12:Header>";
    out += "<s12:Body>";
    out += body;
    out += "</s12:Body></s12:Envelope>";
    return out;
}

std::string faultEnvelope(const SoapFaultSpec& fault, std::string_view detail, std::string_view code) {
    XmlWriter w;
    w.open("s12:Fault").open("s12:Code");
    // An explicit code wins over the fault's receiver flag; with no code, a false flag gives
    // "s12:Sender".
    w.leaf("s12:Value", "s12:" + std::string(code.empty() ? (fault.receiver ? "Receiver" : "Sender") : code));
    if (!fault.subcode.empty()) {
        w.open("s12:Subcode").leaf("s12:Value", faultValue(fault.subcode));
        // The second subcode nests inside the first, so it is written only when the first one
        // exists.
        if (!fault.subsubcode.empty())
            w.open("s12:Subcode").leaf("s12:Value", faultValue(fault.subsubcode)).close();
        w.close();
    }
    w.close();
    w.open("s12:Reason").open("s12:Text").attr("xml:lang", "en").text(fault.reason).close().close();
    if (!detail.empty())
        w.open("s12:Detail").raw(detail).close();
    w.close();
    return replyEnvelope(w.str(), "http://www.w3.org/2005/08/addressing/soap/fault");
}

}  // namespace xlsim
