// MTOM/XOP packages (multipart/related bodies whose root part is the SOAP envelope), as a device receives them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xlsim {

struct MimePart {
    std::string contentId;  // without angle brackets
    std::string contentType;
    std::string data;  // exactly the part's bytes
};

struct MultipartRelated {
    std::vector<MimePart> parts;
    std::size_t root = 0;  // the part named by the start parameter, else the first

    const MimePart* find(std::string_view contentId) const;
};

// A parameter of a header value such as Content-Type ("boundary", "start"), unquoted.
std::optional<std::string> headerParameter(std::string_view value, std::string_view name);

// Any multipart body (related, form-data) with its boundary in `contentType`.
std::optional<MultipartRelated> parseMultipartRelated(std::string_view contentType, std::string_view body);

// Reduces the forms a reference to a part takes to the bare content id: "cid:a%40b" (RFC 2392), "<a@b>" as
// some clients write it into xop:Include/@href, and "a@b".
std::string bareContentId(std::string_view reference);

}  // namespace xlsim
