// SOAP 1.2 envelopes as the device reads and writes them, and the WS-Security UsernameToken check.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Misbehaviour.h"
#include "Xml.h"

namespace tinyxml2 {
class XMLDocument;
}

namespace xlsim {

class SoapEnvelope {
public:
    SoapEnvelope();
    ~SoapEnvelope();
    SoapEnvelope(SoapEnvelope&&) noexcept;

    enum class Problem { none, notXml, notEnvelope, soap11, noBody };
    // Parses a request; `problem` says why a text is not a usable SOAP 1.2 request.
    static SoapEnvelope parse(std::string_view text, const UndeclaredPrefixes* undeclared, Problem& problem);

    XmlNode envelope, header, body, operation;

private:
    std::unique_ptr<tinyxml2::XMLDocument> doc_;
};

struct UsernameToken {
    std::string username, password, passwordType, nonce, created;
};

// The first UsernameToken below wsse:Security in the header, if any.
std::optional<UsernameToken> findUsernameToken(const XmlNode& header);

enum class TokenCheck { ok, wrongUser, wrongPassword, badNonce, badCreated, clockSkew };
// Checks the digest (Base64 of SHA-1 over nonce, Created and password) or a plain password, and that Created
// lies within `tolerance` of the device's time `now`.
TokenCheck checkUsernameToken(const UsernameToken& token, std::string_view user, std::string_view password,
                              std::chrono::system_clock::time_point now, std::chrono::seconds tolerance);

// A fault thrown by a service handler and answered as SOAP 1.2 Fault.
class SoapFault : public std::runtime_error {
public:
    explicit SoapFault(SoapFaultSpec spec, std::string detail = {})
        : std::runtime_error(spec.reason), spec_(std::move(spec)), detail_(std::move(detail)) {}

    static SoapFault sender(std::string subcode, std::string subsubcode, std::string reason) {
        return SoapFault({false, std::move(subcode), std::move(subsubcode), std::move(reason)});
    }
    static SoapFault receiver(std::string subcode, std::string subsubcode, std::string reason) {
        return SoapFault({true, std::move(subcode), std::move(subsubcode), std::move(reason)});
    }
    // The usual "argument invalid" fault of ONVIF.
    static SoapFault invalidArg(std::string subsubcode, std::string reason) {
        return sender("ter:InvalidArgVal", std::move(subsubcode), std::move(reason));
    }

    const SoapFaultSpec& spec() const { return spec_; }
    const std::string& detail() const { return detail_; }
    int httpStatus() const { return spec_.receiver ? 500 : 400; }

private:
    SoapFaultSpec spec_;
    std::string detail_;  // written into env:Detail as it stands
};

// A whole reply: the Envelope declaring the device's namespaces, an optional wsa:Action header and the body.
std::string replyEnvelope(std::string_view body, std::string_view action = {});
// A whole fault reply; `code` is Sender, Receiver, MustUnderstand or VersionMismatch.
std::string faultEnvelope(const SoapFaultSpec& fault, std::string_view detail = {}, std::string_view code = {});

inline constexpr std::string_view kSoapContentType = "application/soap+xml; charset=utf-8";

}  // namespace xlsim
