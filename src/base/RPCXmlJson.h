// XML from devices to JSON and back, with one fixed mapping: elements become members, repeated elements
// arrays, an element's attributes an object in the member "@" and its name, and every value read is text.
#pragma once

#include <json/value.h>

#include <string>

class TiXmlElement;

namespace RPC {

class CRPCXmlPdu;

class CRPCXmlJson {
public:
    // False for text that does not parse, or when nothing came of it.
    static bool Xml2Json(const char* xml, Json::Value& out);
    // Writes the document with its terminator into out; false when it does not fit (out then holds the empty
    // text), when out is null, or when a member name cannot be an XML name.
    static bool Json2Xml(const Json::Value& json, char* out, int size);

    // The text that a scalar is written as: "%d", "%u", six decimals, the string, "true"/"false"; else "".
    static std::string jsonValueToString(const Json::Value& value);

private:
    static void parseXml2Json(CRPCXmlPdu& pdu, Json::Value& parent, const std::string& path, int index);
    static bool parseXmlAttribute(const TiXmlElement& element, Json::Value& parent, int index);
    static bool parseRootJson(CRPCXmlPdu& pdu, const Json::Value& object);
    static void parseJson2Xml(CRPCXmlPdu& pdu, const Json::Value& value, const std::string& path);
    static bool parseJsonAttribute(CRPCXmlPdu& pdu, const Json::Value& parent, const std::string& name,
                                   const std::string& path, int index);
    static Json::Value& createJsonMember(Json::Value& parent, const std::string& name, int index);
};

}  // namespace RPC
