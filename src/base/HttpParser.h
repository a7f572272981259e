// The request of one inbound push, as the event server (port 8686) and the embedded web server (port 8181)
// read it. Cameras push proper HTTP requests, bare SOAP documents without any head, and on 8686 also a line of
// bare text; the holder gives the last two a made-up head, so that every listener reads every push the same way,
// through the HTTP message library's parser. It owns no socket: the servers feed it what they read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/http/HttpParser.h"

namespace RPC {

class CHttpParser : public Quelto::Webtrel::CHttpParser {
public:
    // What a server makes of a push that is not HTTP.
    struct Dialect {
        const char* host;                 // the Host of a made-up head ("127.0.0.1:8686")
        std::string_view xmlDeclaration;  // a push that holds this is a bare XML document
        bool bareTextAsGet;               // any other text is a GET of its first line, else it goes to the parser
        size_t maxBytes;                  // the most that one push may bring
    };
    static const Dialect kEventServer;
    static const Dialect kWebServer;

    explicit CHttpParser(const Dialect& dialect) : m_dialect(dialect) {}

    // Forgets the last push, before the next connection.
    void clear();

    // Takes the next bytes of the push: complete once a request is whole (an XML document, once its root
    // element has closed; bare text, at its first line end), error when it is malformed or too large.
    Quelto::Webtrel::HttpParseStatus take(std::string_view bytes);
    // The camera has closed (`closed`) or fallen silent: true when what came is still a request to hand on.
    bool end(bool closed);

    // The push came without an HTTP head.
    bool headMadeUp() const { return m_madeUp; }

    const char* getURI() const { return GetURI(); }
    const char* getContent() const { return GetContent(); }

private:
    enum class Kind { undecided, http, xml, bareText };

    Quelto::Webtrel::HttpParseStatus classify();
    Quelto::Webtrel::HttpParseStatus takeXml(bool force);
    Quelto::Webtrel::HttpParseStatus takeBareText(std::string_view text);

    Dialect m_dialect;
    Kind m_kind = Kind::undecided;
    std::string m_held;  // what came before the kind was known, or the XML document so far
    size_t m_taken = 0;
    bool m_madeUp = false;
};

// True once `text` holds a whole XML element after any prolog: its root's end tag has come, or the root was
// an empty element. Comments, processing instructions, CDATA and quoted attribute values are skipped.
bool xmlDocumentComplete(std::string_view text);

}  // namespace RPC
