// A device at the byte level: records each POST and answers from a script.
#pragma once

#include "soap/HttpPoster.h"

#include <deque>
#include <string>
#include <vector>

namespace soaptest {

using namespace Quelto::SOAPFramework;

struct FakePoster : IHttpPoster {
    struct Sent {
        std::string host;
        int port = 0;
        std::string head;
        std::string body;
        HttpPostTimeouts timeouts;
    };

    HttpPostReply post(const HttpPost& request, const HttpPostTimeouts& timeouts) override {
        Sent sent{request.host, request.port, request.head, {}, timeouts};
        for (const auto& piece : request.body)
            sent.body.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        posts.push_back(sent);
        HttpPostReply reply;
        reply.outcome = HttpPostReply::Outcome::receiveFailed;
        if (!replies.empty()) {
            reply = replies.front();
            replies.pop_front();
        }
        if (reply.outcome != HttpPostReply::Outcome::connectFailed &&
            reply.outcome != HttpPostReply::Outcome::sendFailed)
            reply.bytesSent = static_cast<std::int64_t>(sent.head.size() + sent.body.size());
        return reply;
    }

    // A reply with its status and body; the Content-Length is the body's unless given.
    void answer(int status, std::string body, std::string contentLength = "auto") {
        HttpPostReply reply;
        reply.outcome = HttpPostReply::Outcome::done;
        reply.status = status;
        reply.httpVersion = "HTTP/1.1";
        reply.statusText = status == 200 ? "OK" : "Refused";
        reply.contentLength = contentLength == "auto" ? std::to_string(body.size()) : contentLength;
        reply.head = "HTTP/1.1 " + std::to_string(status) + " " + reply.statusText + "\r\n" +
                     (reply.contentLength.empty() ? "" : "Content-Length: " + reply.contentLength + "\r\n") + "\r\n";
        reply.body = std::move(body);
        replies.push_back(reply);
    }

    void fail(HttpPostReply::Outcome outcome) {
        HttpPostReply reply;
        reply.outcome = outcome;
        replies.push_back(reply);
    }

    std::vector<Sent> posts;
    std::deque<HttpPostReply> replies;
};

inline std::string envelope(const std::string& body) {
    return "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><env:Body>" +
           body + "</env:Body></env:Envelope>";
}

}  // namespace soaptest
