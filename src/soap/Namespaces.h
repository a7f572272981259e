// Namespace tables and the URIs of the standards that the SOAP framework speaks itself.
#pragma once

#include <map>
#include <string>

namespace Quelto::SOAPFramework {

// Prefix to namespace URI, iterated in ascending prefix order (the order of the Envelope's declarations).
using NamespaceTable = std::map<std::string, std::string>;

namespace ns {
inline constexpr const char* kSoap11Envelope = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kSoap11Encoding = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr const char* kSoap12Envelope = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* kSoap12Encoding = "http://www.w3.org/2003/05/soap-encoding";
inline constexpr const char* kWsseSecext =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* kWsseUtility =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr const char* kPasswordDigest =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest";
inline constexpr const char* kPasswordText =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordText";
inline constexpr const char* kXopInclude = "http://www.w3.org/2004/08/xop/include";
}  // namespace ns

// The envelope tables: "s1"/"sc1" for SOAP 1.1, "s"/"sc" for SOAP 1.2.
const NamespaceTable& soap11Namespaces();
const NamespaceTable& soap12Namespaces();

}  // namespace Quelto::SOAPFramework
