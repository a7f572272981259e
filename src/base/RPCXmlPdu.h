// A small document object over TinyXML for SOAP 1.2 envelopes and plain XML: builds an envelope with its
// namespace declarations and WS-Addressing header, appends elements along a cursor, and parses a received
// envelope while learning the prefixes that its sender chose, so that names are always written the document's
// own way.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

namespace RPC {

class CRPCXmlPdu {
public:
    // The namespaces that the PDU knows by number.
    enum NamespaceId : int {
        kSoapEnvelope = 1,
        kSoapEncoding = 2,
        kDiscovery = 3,       // WS-Discovery, April 2005
        kAddressing2004 = 4,  // WS-Addressing, August 2004
        kOnvifNetwork = 5,
        kBaseNotification = 6,
        kAddressing = 7,  // WS-Addressing 1.0
        kOnvifSchema = 8,
        kOnvifTopics = 9,
        kOtherNamespace = 10,
    };

    struct Namespace {
        std::string attribute;  // "xmlns:wsa"
        std::string uri;
        int id = kOtherNamespace;
        std::string prefix;
    };

    struct Header {
        std::string action;
        std::string messageId;
        std::string destination;
    };

    // "Json2Xml" gives a plain document with its declaration and no root yet; any other name a SOAP envelope
    // with the SOAP-ENV, wsd, wsa and dn namespaces.
    static std::unique_ptr<CRPCXmlPdu> createPdu(const std::string& rootName);

    CRPCXmlPdu();
    ~CRPCXmlPdu();
    CRPCXmlPdu(const CRPCXmlPdu&) = delete;
    CRPCXmlPdu& operator=(const CRPCXmlPdu&) = delete;

    // The name with the prefix of the first namespace of that id, or bare when there is none.
    std::string getQualifiedName(int namespaceId, const std::string& name) const;

    // Appends MessageID, To and Action to the Header, which it creates when missing and leaves current.
    bool setHeader(const Header& header);

    // Moves the cursor: steps of names joined by "/", each optionally with "(index)"; from the root element,
    // which the empty path names. With create, a missing step is appended. A failed walk leaves no cursor.
    bool changeRoot(const std::string& path, bool create);

    // Appends a child to the cursor, with text unless it is empty; the cursor stays.
    bool setValue(const std::string& name, std::string_view text);
    // The text of the cursor's first child of that name ("" when none), which is then removed, so that
    // repeated calls read successive like-named children.
    std::string getValue(const std::string& name);
    // A new top-level element, optionally with text, which becomes root and cursor.
    void setRoot(const std::string& name, const char* text);
    bool setAttribute(const std::string& name, const std::string& value);
    TiXmlElement* getCurrentElement() const { return current_; }

    // Parses a received document and reads the namespaces that its root element declares.
    bool parseBody(const char* text, int length);
    // The whole document as printed by TinyXML; empty without a document.
    std::string packetBody() const;

    const std::string& name() const { return name_; }
    const std::vector<Namespace>& namespaces() const { return namespaces_; }

private:
    bool initEnvelope();
    TiXmlDocument& document();

    std::string name_;
    std::vector<Namespace> namespaces_;
    std::unique_ptr<TiXmlDocument> document_;
    TiXmlElement* root_ = nullptr;
    TiXmlElement* current_ = nullptr;
};

}  // namespace RPC
