// One binary part of an MTOM/XOP package: its MIME head fields and the caller's bytes, which travel unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Quelto::SOAPFramework {

class CSOAPAttachment {
public:
    // A part as its owner describes it. Empty texts take their defaults; the data stays the caller's and must
    // outlive the send.
    struct Content {
        std::string boundary;          // taken from the message when the part is added
        std::string contentId;         // "<id>" or "<cid:id>"; empty: a new one
        std::string contentType;       // empty: "binary"
        std::string transferEncoding;  // empty: "binary"
        std::string partHead;          // filled by CSOAPMessage::getAttachment
        std::span<const std::uint8_t> data;
    };

    // 0, or -1 for a malformed content id or a head field that would break its header line (the other fields
    // are taken over all the same).
    int setContent(const Content& content);
    int getContent(Content& content) const;

private:
    friend class CSOAPMessage;
    Content content_;
};

}  // namespace Quelto::SOAPFramework
