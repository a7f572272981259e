#include "base/RPCXmlPdu.h"

#include "base/XmlLimits.h"

#include <tinyxml.h>

#include <charconv>

namespace RPC {

namespace {

constexpr std::size_t kMaxNamespaces = 64;

struct KnownNamespace {
    int id;
    const char* uri;
};

constexpr KnownNamespace kKnown[] = {
    {CRPCXmlPdu::kSoapEnvelope, "http://www.w3.org/2003/05/soap-envelope"},
    {CRPCXmlPdu::kSoapEncoding, "http://www.w3.org/2003/05/soap-encoding"},
    {CRPCXmlPdu::kDiscovery, "http://schemas.xmlsoap.org/ws/2005/04/discovery"},
    {CRPCXmlPdu::kAddressing2004, "http://schemas.xmlsoap.org/ws/2004/08/addressing"},
    {CRPCXmlPdu::kOnvifNetwork, "http://www.onvif.org/ver10/network/wsdl"},
    {CRPCXmlPdu::kBaseNotification, "http://docs.oasis-open.org/wsn/b-2"},
    {CRPCXmlPdu::kAddressing, "http://www.w3.org/2005/08/addressing"},
    {CRPCXmlPdu::kOnvifSchema, "http://www.onvif.org/ver10/schema"},
    {CRPCXmlPdu::kOnvifTopics, "http://www.onvif.org/ver10/topics"},
};

const char* uriOf(int id) {
    for (const KnownNamespace& known : kKnown)
        if (known.id == id)
            return known.uri;
    return "";
}

int idOf(const std::string& uri) {
    for (const KnownNamespace& known : kKnown)
        if (uri == known.uri)
            return known.id;
    return CRPCXmlPdu::kOtherNamespace;
}

// The prefix that an attribute other than a declaration stands for, by its namespace.
std::string defaultPrefix(int id) {
    switch (id) {
        case CRPCXmlPdu::kSoapEnvelope:
            return "env";
        case CRPCXmlPdu::kDiscovery:
            return "d";
        case CRPCXmlPdu::kAddressing2004:
            return "a";
        case CRPCXmlPdu::kOnvifNetwork:
            return "dn";
        default:
            return "";
    }
}

}  // namespace

std::unique_ptr<CRPCXmlPdu> CRPCXmlPdu::createPdu(const std::string& rootName) {
    auto pdu = std::make_unique<CRPCXmlPdu>();
    if (rootName == "Json2Xml") {
        pdu->document().Parse("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>");
        return pdu;
    }
    for (const auto& [prefix, id] : {std::pair{"SOAP-ENV", kSoapEnvelope}, std::pair{"wsd", kDiscovery},
                                     std::pair{"wsa", kAddressing2004}, std::pair{"dn", kOnvifNetwork}})
        pdu->namespaces_.push_back({std::string("xmlns:") + prefix, uriOf(id), id, prefix});
    if (!pdu->initEnvelope())
        return nullptr;
    return pdu;
}

CRPCXmlPdu::CRPCXmlPdu() = default;

CRPCXmlPdu::~CRPCXmlPdu() = default;

TiXmlDocument& CRPCXmlPdu::document() {
    if (!document_)
        document_ = std::make_unique<TiXmlDocument>();
    return *document_;
}

bool CRPCXmlPdu::initEnvelope() {
    TiXmlDocument& doc = document();
    doc.Parse("<?xml version=\"1.0\" ?>");
    if (doc.Error())
        return false;
    TiXmlElement envelope(getQualifiedName(kSoapEnvelope, "Envelope"));
    for (const Namespace& entry : namespaces_)
        envelope.SetAttribute(entry.attribute, entry.uri);
    TiXmlNode* added = doc.InsertEndChild(envelope);
    if (!added)
        return false;
    root_ = current_ = added->ToElement();
    name_ = root_->Value();
    return true;
}

std::string CRPCXmlPdu::getQualifiedName(int namespaceId, const std::string& name) const {
    for (const Namespace& entry : namespaces_) {
        if (entry.id == namespaceId)
            return entry.prefix.empty() ? name : entry.prefix + ":" + name;
    }
    return name;
}

bool CRPCXmlPdu::setHeader(const Header& header) {
    if (!changeRoot(getQualifiedName(kSoapEnvelope, "Header"), true))
        return false;
    return setValue(getQualifiedName(kAddressing2004, "MessageID"), header.messageId) &&
           setValue(getQualifiedName(kAddressing2004, "To"), header.destination) &&
           setValue(getQualifiedName(kAddressing2004, "Action"), header.action);
}

bool CRPCXmlPdu::changeRoot(const std::string& path, bool create) {
    current_ = root_;
    if (path.empty())
        return current_ != nullptr;
    std::string_view rest(path);
    while (current_ && !rest.empty()) {
        const std::size_t slash = rest.find('/');
        std::string_view step = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);

        int index = 0;
        if (const std::size_t open = step.find('('); open != std::string_view::npos) {
            const std::string_view digits = step.substr(open + 1);
            std::from_chars(digits.data(), digits.data() + digits.size(), index);
            step = step.substr(0, open);
        }
        const std::string name(step);
        TiXmlElement* next = current_->FirstChildElement(name);
        for (int i = 0; next && i < index; ++i)
            next = next->NextSiblingElement(name);
        if (!next && create && !name.empty()) {
            TiXmlNode* added = current_->InsertEndChild(TiXmlElement(name));
            next = added ? added->ToElement() : nullptr;
        }
        current_ = next;
    }
    return current_ != nullptr;
}

bool CRPCXmlPdu::setValue(const std::string& name, std::string_view text) {
    if (!current_ || name.empty())
        return false;
    TiXmlElement child(name);
    if (!text.empty())
        child.InsertEndChild(TiXmlText(std::string(text)));
    return current_->InsertEndChild(child) != nullptr;
}

std::string CRPCXmlPdu::getValue(const std::string& name) {
    if (!current_)
        return std::string();
    TiXmlElement* child = current_->FirstChildElement(name);
    if (!child)
        return std::string();
    const char* text = child->GetText();
    std::string value = text ? text : "";
    current_->RemoveChild(child);
    return value;
}

void CRPCXmlPdu::setRoot(const std::string& name, const char* text) {
    TiXmlElement element(name);
    if (text)
        element.InsertEndChild(TiXmlText(text));
    TiXmlNode* added = document().InsertEndChild(element);
    root_ = current_ = added ? added->ToElement() : nullptr;
    if (root_)
        name_ = root_->Value();
}

bool CRPCXmlPdu::setAttribute(const std::string& name, const std::string& value) {
    if (!current_ || name.empty())
        return false;
    current_->SetAttribute(name, value);
    return true;
}

bool CRPCXmlPdu::parseBody(const char* text, int length) {
    if (!text || length < 1)
        return false;
    const std::string copy = tinyXmlInput(std::string_view(text, static_cast<std::size_t>(length)));
    if (!xmlNestingWithin(copy))
        return false;
    // Parsed apart, so that a document that fails leaves the one held before, and the cursor into it, whole.
    auto parsed = std::make_unique<TiXmlDocument>();
    parsed->Parse(copy.c_str());
    if (parsed->Error())
        return false;
    TiXmlNode* last = parsed->LastChild();
    if (!last)
        return false;
    document_ = std::move(parsed);
    name_ = last->Value();
    root_ = current_ = last->ToElement();
    if (!root_)
        return true;

    namespaces_.clear();
    for (const TiXmlAttribute* a = root_->FirstAttribute(); a && namespaces_.size() < kMaxNamespaces; a = a->Next()) {
        Namespace entry{a->Name(), a->Value(), idOf(a->Value()), ""};
        const std::string_view attribute(entry.attribute);
        if (const std::size_t at = attribute.find("xmlns:"); at != std::string_view::npos)
            entry.prefix = attribute.substr(at + 6);
        else if (attribute != "xmlns")
            entry.prefix = defaultPrefix(entry.id);
        namespaces_.push_back(std::move(entry));
    }
    return true;
}

std::string CRPCXmlPdu::packetBody() const {
    if (!document_)
        return std::string();
    TiXmlPrinter printer;
    document_->Accept(&printer);
    return printer.CStr();
}

}  // namespace RPC
