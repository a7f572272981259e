// The HTTP message library's reply and request parser: bytes in, and the parts of the message out as texts.
// The downloader hands one out for each reply; the servers feed one per connection.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/http/HttpMessageParser.h"
#include "xenolink/Export.h"

namespace Quelto::Webtrel {

class XL_PLATFORM_API CHttpParser {
public:
    CHttpParser() = default;
    // Takes over a message that the core parser has read.
    explicit CHttpParser(HttpMessageParser parsed) : m_parser(std::move(parsed)) {}
    CHttpParser(const CHttpParser&) = delete;
    CHttpParser& operator=(const CHttpParser&) = delete;
    virtual ~CHttpParser();

    void Reset();
    // Takes the next bytes. Bytes beyond a complete message are ignored.
    HttpParseStatus Append(const char* data, size_t length);
    // The peer has closed: a reply body that runs until the close is complete.
    HttpParseStatus AppendEnd();

    // Of a request; null until its request line has been read, and for a reply.
    const char* GetReqMethod() const;
    const char* GetURI() const;
    // Of a reply: the status code (0 for a request) and its reason phrase (empty when the device sent none).
    int GetStatusCode() const;
    const char* GetStatusStr() const;
    // The first header of that name, in any letter case; null when the message has none.
    const char* GetValue(const char* name) const;
    // The body, followed by a zero byte that GetContentLength does not count; null when there is no body.
    const char* GetContent() const;
    size_t GetContentLength() const;

    // A new parser holding the same message, which the caller deletes.
    CHttpParser* Clone() const;

    const HttpMessage& message() const { return m_parser.message(); }
    HttpParseStatus status() const { return m_parser.status(); }

private:
    friend class CHttpDownloaderBlock;

    HttpMessageParser m_parser;
};

}  // namespace Quelto::Webtrel
