// One SOAP envelope, built for a device or parsed from its reply, addressed by short path strings.
//
// An absolute path ("/tds:GetHostname") starts at the selected part (selectPart), a relative one ("./tt:Name")
// at the context node that the last absolute path resolved. Readers find elements by namespace URI, so a reply
// may use any prefixes it likes once the caller has registered its own. Every operation records its result: the
// last one in getLastResult, the last failure in getError until clearError.
#pragma once

#include "soap/Namespaces.h"
#include "soap/SOAPAttachment.h"
#include "soap/SOAPResults.h"

#include <cstddef>
#include <memory>
#include <string>

namespace Quelto::SOAPFramework {

// The parts that selectPart chooses from.
enum MessagePart : unsigned {
    kPartEnvelope = 0,
    kPartHeader = 1,
    kPartBody = 2,
    kPartBodyChild = 3,    // the operation, its response or the Fault
    kPartFaultDetail = 4,  // created when missing
};

enum class PasswordType : int { digest = 0, text = 1 };

class CSOAPMessage {
public:
    // A new outgoing message: version 1 is SOAP 1.1, any other non-zero value SOAP 1.2, 0 leaves it empty
    // (kBadVersion). mtomMode 1 sends it as an MTOM package.
    CSOAPMessage(bool hasHeader, int version, int mtomMode);
    // A message parsed from a device's text; a null text leaves it empty (kNullText) for a later parse.
    explicit CSOAPMessage(const char* text);
    ~CSOAPMessage();
    CSOAPMessage(const CSOAPMessage&) = delete;
    CSOAPMessage& operator=(const CSOAPMessage&) = delete;

    // Registers every pair or none; on a message being built, also declares them on the Envelope.
    int setNamespaces(const NamespaceTable& table);
    int addNamespace(const char* prefix, const char* uri);
    bool selectPart(unsigned part);

    // Creates what the path names and sets its text. The text is always text: markup in it is escaped.
    int setText(const char* path, const char* text);
    // As setText, for a value that is meant as XML: a text that starts with "<" and parses goes in as elements.
    int setXmlFragment(const char* path, const char* xml);
    int setInt(const char* path, int value);
    int setBool(const char* path, bool value);
    int setDouble(const char* path, double value);

    // The readers that take a format print arg1 and arg2 into its "%d"s; -1 stands for no argument.
    // The text (or attribute value), "" for an element without text, null when absent (kNotFound recorded).
    const char* getString(const char* pathFormat, int arg1 = -1, int arg2 = -1);
    // 0, false or 0.0 when absent or not a number; nothing recorded.
    int getInt(const char* pathFormat, int arg1 = -1, int arg2 = -1);
    bool getBool(const char* pathFormat, int arg1 = -1, int arg2 = -1);
    double getDouble(const char* pathFormat, int arg1 = -1, int arg2 = -1);
    // Copies the text with its terminator; -199 when it does not fit (buffer untouched).
    int getText(const char* path, char* buffer, std::size_t size);
    // Like-named siblings of the element, itself included; negative when the path does not resolve. The
    // arguments are printed into a relative path only.
    int getCount(const char* pathFormat, int arg1 = -1, int arg2 = -1);
    // The n-th child element (from 1), named with the prefix this message registered for its namespace; null
    // when absent or its namespace is not registered. A null path names a part's element.
    const char* getChildName(const char* path, int n);
    // The same child's name exactly as the document writes it.
    const char* getChildNameAsWritten(const char* path, int n);

    int parse(const char* text);
    int serialize(std::string& out);
    // Prints the whole document on standard output, on one line: secrets hidden, control bytes escaped.
    void dump() const;

    int getError() const;
    int getLastResult() const;
    int clearError();
    const std::string& getVersion() const;

    // WS-Security UsernameToken (and, with useTimestamp, a Timestamp) in the Header. Created is this computer's
    // UTC time plus timeDifference; the digest is Base64(SHA-1(nonce + Created + password)).
    bool addSecurityHeader(const char* user, const char* password, bool useTimestamp, int timeDifference,
                           const char* id, int passwordType);

    int getMtomMode() const;
    int getAttachmentCount() const;
    // Fills the part's description, its MIME head built; -1 past the end.
    int getAttachment(int index, CSOAPAttachment::Content& content);
    // Refers to the part at the path (its content id as text or attribute value) and keeps a copy of it.
    int addAttachment(const char* path, const CSOAPAttachment& attachment);
    // The MIME boundary of the package, set with the first attachment.
    const std::string& getBoundary() const;

    // The same request without its Header element, attachments kept; null when the Header is missing or empty.
    std::unique_ptr<CSOAPMessage> copyWithoutHeader();

    struct Impl;

private:
    CSOAPMessage();
    std::unique_ptr<Impl> impl_;
};

}  // namespace Quelto::SOAPFramework
