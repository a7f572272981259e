// The fields of an HTTP reply head as the SOAP transport asks for them by name. It stands on the one HTTP
// message parser and adds only the transport's view: known names matched loosely, absent fields read as empty
// text (so that an absent Content-Length differs from 0), and the parameters of a multipart/related type.
#pragma once

#include "platform/http/HttpMessageParser.h"

#include <string>
#include <string_view>

namespace Quelto::SOAPFramework {

class CHttpHeadParser {
public:
    enum Result : int {
        kHeadOk = 0,
        kBadFieldName = 4,  // a field name that is empty or holds a blank
        kHeadNotClosed = 5,
        kHeadUnreadable = 6,  // too long (see kMaxReplyHeadBytes) or no status or request line
        kUnknownField = 7,
    };

    // Reads a head closed by its empty line; a failed parse keeps what the lines before the failure gave. A
    // MIME part's head (mimePart) has no status line: its first line, the boundary line, is passed over, and
    // Content-Type, Location, Content-Transfer-Encoding and Content-ID are the part's.
    int parse(std::string_view head, bool mimePart = false);
    int lastError() const { return error_; }

    // Names compare in any letter case, and a "-" in a known name stands for any one character
    // ("content_length" is Content-Length). kUnknownField, with the value untouched, for other names.
    int get(std::string_view name, std::string& value) const;

private:
    int parseMimePart(std::string_view head);

    Webtrel::HttpMessage message_;
    bool mimePart_ = false;
    int error_ = 0;
};

}  // namespace Quelto::SOAPFramework
