// What a SOAP message holds, shared by the files that implement it.
#pragma once

#include "soap/SOAPMessage.h"
#include "soap/SOAPXmlTree.h"

#include <map>
#include <string>
#include <vector>

namespace Quelto::SOAPFramework {

struct CSOAPMessage::Impl {
    enum State { fresh = 1, building = 2, received = 4 };

    int error = 0;
    int lastResult = 0;
    bool hasHeader = false;
    unsigned part = 0;
    State state = fresh;
    std::string version;
    std::string partPath;
    CSOAPXmlTree tree;
    // The texts of the last WS-Security header built.
    struct {
        std::string digest, created, nonce, expires;
    } security;
    std::map<std::string, std::string> roles;  // "envelope", "encoding", "wsse", "wsu" -> prefix and ":"
    std::map<int, std::string> partNames;
    int mtomMode = 0;
    std::vector<CSOAPAttachment> attachments;
    std::string boundary;

    int record(int result) {
        lastResult = result;
        if (result != 0)
            error = result;
        return result;
    }

    std::string role(const char* name) const {
        const auto found = roles.find(name);
        return found == roles.end() ? std::string() : found->second;
    }
    // The paths of the envelope's parts, with the prefixes of this message's roles.
    enum class Path { envelope, header, body, fault, security };
    std::string pathOf(Path which) const;
    // An absolute path gets the selected part's path in front; anything else goes to the tree as it is.
    std::string fullPath(const char* path) const;
};

// "%Y-%m-%dT%H:%M:%SZ" of a UTC time in seconds.
std::string utcTimeText(std::int64_t seconds);

}  // namespace Quelto::SOAPFramework
