// Drives the readers of what HTTP peers send: the one head and body parser fed in pieces (chunked bodies, heads
// cut anywhere, a close), the push reader of the event and web servers, the SOAP transport's head reader, the
// Digest challenge reader and its answer, and the URL splitters that read the URLs devices hand back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "base/HttpParser.h"
#include "base/Url.h"
#include "platform/http/HttpAuthentication.h"
#include "platform/http/HttpMessageParser.h"
#include "platform/http/HttpParser.h"
#include "platform/http/Url.h"
#include "soap/HttpHeadParser.h"

using namespace Quelto::Webtrel;

namespace {

// Each record goes to the parser as one read; a complete message starts the next one on the bytes it left.
void parseStream(XlFuzz::Input& input, bool smallLimits) {
    HttpMessageParser parser(smallLimits ? HttpMessageParser::Limits{.maxHead = 512, .maxBody = 4096}
                                         : HttpMessageParser::Limits{});
    while (!input.empty()) {
        auto bytes = input.recordText();
        while (!bytes.empty()) {
            size_t consumed = 0;
            const auto status = parser.feed(bytes, &consumed);
            if (status == HttpParseStatus::needMore)
                break;
            if (status == HttpParseStatus::complete) {
                const auto& message = parser.message();
                message.header("Content-Length");
                message.headerValues("WWW-Authenticate");
            }
            parser.reset();
            if (consumed == 0)
                break;
            bytes.remove_prefix(consumed);
        }
    }
    parser.finish();
}

void challenges(std::string_view text) {
    for (const auto& challenge : parseAuthChallenges(text)) {
        challenge.param("realm");
        if (const auto digest = digestChallenge(challenge)) {
            digest->supported();
            digestCredentials(*digest, "admin", "secret", "GET", "/cgi-bin/a?b=c", 1);
        }
    }
}

void push(XlFuzz::Input& input, bool webServer) {
    RPC::CHttpParser parser(webServer ? RPC::CHttpParser::kWebServer : RPC::CHttpParser::kEventServer);
    while (!input.empty()) {
        const auto status = parser.take(input.recordText());
        if (status != HttpParseStatus::needMore) {
            parser.getURI();
            parser.getContent();
            parser.clear();
        }
    }
    parser.end(true);
    parser.getContent();
}

void urls(std::string_view text) {
    splitUrlPieces(text, AuthorityEnd::slash);
    splitUrlPieces(text, AuthorityEnd::slashQueryOrFragment);
    splitUrl(text, 80);
    const std::string url(text);
    RPC::splitUrl(text);
    std::string path, host, out;
    int port = 0;
    RPC::splitRtspUrl(url, path, host, port);
    RPC::parseHttpUrl(url, path, host, port);
    RPC::replaceUrlHost(url, "192.0.2.7", out);
    RPC::urlForLog(text);
    RPC::requestForLog(text);
    RPC::bodyForLog(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    switch (choice % 7) {
        case 0:
            parseStream(input, choice & 0x80);
            break;
        case 1: {
            CHttpParser parser;
            parser.Append(input.restText().data(), input.restText().size());
            parser.AppendEnd();
            parser.GetValue("Content-Type");
            parser.GetContent();
            break;
        }
        case 2:
            challenges(input.restText());
            break;
        case 3:
            push(input, choice & 0x80);
            break;
        case 4: {
            Quelto::SOAPFramework::CHttpHeadParser parser;
            std::string value;
            parser.parse(input.restText(), choice & 0x80);
            parser.get("content_length", value);
            parser.get("Content-Type", value);
            break;
        }
        case 5:
            urls(input.restText());
            break;
        default:
            RPC::xmlDocumentComplete(input.restText());
            break;
    }
    return 0;
}
