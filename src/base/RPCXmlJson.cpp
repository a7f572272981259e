#include "base/RPCXmlJson.h"

#include <tinyxml.h>

#include <array>
#include <cctype>
#include <charconv>
#include <cstring>

#include "base/Log.h"
#include "base/RPCXmlPdu.h"
#include "platform/http/Redaction.h"

namespace RPC {

namespace {

std::string join(const std::string& path, const std::string& step) { return path.empty() ? step : path + "/" + step; }

std::string indexed(const std::string& step, int index) { return step + "(" + std::to_string(index) + ")"; }

// Json::Value::operator[] on a const value gives null for a missing member; "empty" is also an empty array
// or object.
bool isEmpty(const Json::Value& value) { return value.empty(); }

bool isScalar(const Json::Value& value) { return value.isString() || value.isNumeric() || value.isBool(); }

// XML 1.0 names (ASCII letters, digits, "_", "-", ".", ":" and anything beyond ASCII): a member name is
// written as an element or attribute name, which cannot be escaped.
bool isXmlName(const std::string& name) {
    if (name.empty())
        return false;
    auto start = [](unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; };
    if (!start(static_cast<unsigned char>(name[0])))
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!start(u) && !std::isdigit(u) && u != '-' && u != '.')
            return false;
    }
    return true;
}

bool namesFit(const Json::Value& value) {
    if (value.isArray()) {
        for (const Json::Value& entry : value)
            if (!namesFit(entry))
                return false;
    } else if (value.isObject()) {
        for (const std::string& member : value.getMemberNames()) {
            const bool attributes = member.size() > 1 && member[0] == '@';
            if (!isXmlName(attributes ? member.substr(1) : member) || !namesFit(value[member]))
                return false;
        }
    }
    return true;
}

void setAttributes(TiXmlElement* element, const Json::Value& attributes) {
    if (!element || !attributes.isObject())
        return;
    for (const std::string& name : attributes.getMemberNames())
        element->SetAttribute(name, CRPCXmlJson::jsonValueToString(attributes[name]));
}

}  // namespace

std::string CRPCXmlJson::jsonValueToString(const Json::Value& value) {
    switch (value.type()) {
        case Json::intValue:
            return std::to_string(value.asLargestInt());
        case Json::uintValue:
            return std::to_string(value.asLargestUInt());
        case Json::realValue: {
            std::array<char, 400> text{};
            const auto result =
                std::to_chars(text.data(), text.data() + text.size(), value.asDouble(), std::chars_format::fixed, 6);
            return std::string(text.data(), result.ptr);
        }
        case Json::stringValue:
            return value.asString();
        case Json::booleanValue:
            return value.asBool() ? "true" : "false";
        default:
            return std::string();
    }
}

Json::Value& CRPCXmlJson::createJsonMember(Json::Value& parent, const std::string& name, int index) {
    Json::Value& member = index == -1 ? parent[name] : parent[name][index];
    member = Json::Value();
    return member;
}

bool CRPCXmlJson::parseXmlAttribute(const TiXmlElement& element, Json::Value& parent, int index) {
    bool wrote = false;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        if (!*a->Name() || !a->Value())
            continue;
        Json::Value& attributes = index == -1 ? parent["@" + std::string(element.Value())]
                                              : parent["@" + std::string(element.Value())][index];
        attributes[a->Name()] = a->Value();
        wrote = true;
    }
    return wrote;
}

void CRPCXmlJson::parseXml2Json(CRPCXmlPdu& pdu, Json::Value& parent, const std::string& path, int index) {
    if (!pdu.changeRoot(path, false)) {
        XL_LOG(kLogError, "changeRoot fail\n");
        return;
    }
    const TiXmlElement* element = pdu.getCurrentElement();
    parseXmlAttribute(*element, parent, index);
    if (!element->FirstChild())
        return;
    Json::Value& target = createJsonMember(parent, element->Value(), index);
    for (const TiXmlNode* child = element->FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlText* text = child->ToText()) {
            target = text->Value();
            return;
        }
        const TiXmlElement* inner = child->ToElement();
        if (!inner)
            continue;
        const std::string name = inner->Value();
        int earlier = 0;
        for (const TiXmlElement* e = element->FirstChildElement(name); e && e != inner; e = e->NextSiblingElement(name))
            ++earlier;
        const bool repeated = earlier > 0 || inner->NextSiblingElement(name) != nullptr;
        // The walk moves the cursor; the element pointers stay valid, since reading changes nothing.
        if (repeated)
            parseXml2Json(pdu, target, join(path, indexed(name, earlier)), earlier);
        else
            parseXml2Json(pdu, target, join(path, name), -1);
    }
}

bool CRPCXmlJson::Xml2Json(const char* xml, Json::Value& out) {
    if (!out.isNull() && !out.isObject())
        return false;
    CRPCXmlPdu pdu;
    if (!xml || !pdu.parseBody(xml, static_cast<int>(std::strlen(xml)))) {
        XL_LOG(kLogError, "parseBody is error,%s\n", xml ? Quelto::Webtrel::bodyForLog(xml).c_str() : "");
        return false;
    }
    parseXml2Json(pdu, out, "", -1);
    return !out.empty();
}

bool CRPCXmlJson::parseJsonAttribute(CRPCXmlPdu& pdu, const Json::Value& parent, const std::string& name,
                                     const std::string& path, int index) {
    const Json::Value& holder = parent["@" + name];
    const Json::Value& attributes = index == -1 ? holder : (holder.isArray() ? holder[index] : Json::Value::null);
    if (isEmpty(attributes) || !pdu.changeRoot(path, true))
        return false;
    setAttributes(pdu.getCurrentElement(), attributes);
    return true;
}

void CRPCXmlJson::parseJson2Xml(CRPCXmlPdu& pdu, const Json::Value& value, const std::string& path) {
    auto walkBack = [&pdu, &path] {
        if (pdu.changeRoot(path, true))
            return true;
        XL_LOG(kLogError, "changeRoot fail\n");
        return false;
    };
    if (value.isObject()) {
        for (const std::string& member : value.getMemberNames()) {
            if (!walkBack())
                return;
            const Json::Value& item = value[member];
            if (member[0] == '@') {
                const std::string name = member.substr(1);
                if (!isEmpty(value[name]))
                    continue;
                if (item.isObject()) {
                    parseJsonAttribute(pdu, value, name, join(path, name), -1);
                } else if (item.isArray()) {
                    for (Json::ArrayIndex i = 0; i < item.size(); ++i)
                        parseJsonAttribute(pdu, value, name, join(path, indexed(name, static_cast<int>(i))),
                                           static_cast<int>(i));
                }
                if (!walkBack())
                    return;
            } else if (item.isObject()) {
                const std::string inner = join(path, member);
                parseJsonAttribute(pdu, value, member, inner, -1);
                parseJson2Xml(pdu, item, inner);
            } else if (item.isArray()) {
                for (Json::ArrayIndex i = 0; i < item.size(); ++i) {
                    const int entry = static_cast<int>(i);
                    const std::string inner = join(path, indexed(member, entry));
                    parseJsonAttribute(pdu, value, member, inner, entry);
                    if (isScalar(item[i])) {
                        // A list of plain values: one element each, with its text.
                        if (pdu.changeRoot(inner, true)) {
                            const std::string text = jsonValueToString(item[i]);
                            if (!text.empty())
                                pdu.getCurrentElement()->InsertEndChild(TiXmlText(text));
                        }
                    } else {
                        parseJson2Xml(pdu, item[i], inner);
                    }
                }
            } else {
                TiXmlElement* parent = pdu.getCurrentElement();
                TiXmlElement child(member);
                if (const std::string text = jsonValueToString(item); !text.empty())
                    child.InsertEndChild(TiXmlText(text));
                TiXmlNode* added = parent->InsertEndChild(child);
                if (added)
                    setAttributes(added->ToElement(), value["@" + member]);
            }
        }
    } else if (value.isArray()) {
        for (Json::ArrayIndex i = 0; i < value.size(); ++i) {
            if (!walkBack())
                return;
            parseJson2Xml(pdu, value[i], path.empty() ? path : indexed(path, static_cast<int>(i)));
        }
    } else {
        XL_LOG(kLogError, "||<><><><><><><><> Json::else\n");
    }
    walkBack();
}

bool CRPCXmlJson::parseRootJson(CRPCXmlPdu& pdu, const Json::Value& object) {
    for (const std::string& member : object.getMemberNames()) {
        const Json::Value& item = object[member];
        if (member[0] != '@') {
            if (item.isObject())
                pdu.setRoot(member, nullptr);
            else if (isScalar(item))
                pdu.setRoot(member, jsonValueToString(item).c_str());
            if (!isEmpty(object["@" + member]))
                setAttributes(pdu.getCurrentElement(), object["@" + member]);
            parseJson2Xml(pdu, item, "");
        } else {
            const std::string name = member.substr(1);
            if (isEmpty(object[name]) && item.isObject()) {
                pdu.setRoot(name, nullptr);
                setAttributes(pdu.getCurrentElement(), item);
            }
        }
    }
    return true;
}

bool CRPCXmlJson::Json2Xml(const Json::Value& json, char* out, int size) {
    if (!out)
        return false;
    if (!namesFit(json)) {
        XL_LOG(kLogError, "Json2Xml: a member name is no XML name\n");
        if (size > 0)
            out[0] = '\0';
        return false;
    }
    const std::unique_ptr<CRPCXmlPdu> pdu = CRPCXmlPdu::createPdu("Json2Xml");
    if (!pdu) {
        XL_LOG(kLogError, "NULL == pXmlPdu \n");
        return false;
    }
    if (json.isObject()) {
        parseRootJson(*pdu, json);
    } else if (json.isArray()) {
        for (const Json::Value& entry : json)
            if (entry.isObject())
                parseRootJson(*pdu, entry);
    }
    const std::string text = pdu->packetBody();
    if (size <= 0 || static_cast<std::size_t>(size) <= text.size()) {
        // A cut document is broken XML; the device gets none.
        XL_LOG(kLogWarning, "Msg return size[%d], while total size[%d]\n", size - 1, static_cast<int>(text.size()));
        if (size > 0)
            out[0] = '\0';
        return false;
    }
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace RPC
