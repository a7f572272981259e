// The request of one inbound push, as the event server (port 8686) and the embedded web server (port 8181)
// read it. Cameras push proper HTTP requests, bare SOAP documents without any head, and on 8686 also a line of
// bare text; the holder gives the last two a made-up head, so that every listener reads every push the same way,
// through the HTTP message library's parser. It owns no socket: the servers feed it what they read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http/HttpParser.h"

namespace RPC {

// The end of a bare XML document, found as its bytes come: its root element's end tag, or a root that is an empty
// element, after any prolog. Comments, processing instructions, CDATA, declarations and quoted attribute values
// are skipped. Each byte is looked at once, so a peer that trickles a document costs no more than one that
// sends it whole.
class XmlCompletion {
public:
    // Takes the next bytes; true once the document is whole (and from then on).
    bool feed(std::string_view bytes);

private:
    enum class State { text, opening, tag, skipping };

    void decide();
    void inTag(char c);
    void skipping(char c);

    State m_state = State::text;
    std::string m_opening;   // what followed a "<" while it could still begin a comment or CDATA
    std::string_view m_end;  // what ends the construct being skipped
    std::string m_tail;      // its last bytes, as many as could begin m_end
    char m_quote = 0;        // inside a tag: the quote of the attribute value being read
    char m_last = '<';       // inside a tag: the byte before
    bool m_endTag = false;
    int m_depth = 0;
    bool m_whole = false;
};

// True once `text` holds a whole XML element after any prolog, as XmlCompletion finds it.
bool xmlDocumentComplete(std::string_view text);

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

    // `source` is the address the push comes from, for the lines that it makes us say.
    explicit CHttpParser(const Dialect& dialect, std::string source = {})
        : m_dialect(dialect), m_source(std::move(source)) {}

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
    // The document so far as a POST, once `whole`; else needs more.
    Quelto::Webtrel::HttpParseStatus takeXml(bool whole);
    Quelto::Webtrel::HttpParseStatus takeBareText(std::string_view text);

    Dialect m_dialect;
    std::string m_source;
    Kind m_kind = Kind::undecided;
    std::string m_held;  // what came before the kind was known, or the XML document so far
    XmlCompletion m_xmlEnd;
    size_t m_taken = 0;
    bool m_madeUp = false;
};

}  // namespace RPC
