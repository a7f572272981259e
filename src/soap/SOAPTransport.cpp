#include "soap/SOAPTransport.h"

#include "base/Log.h"
#include "base/Url.h"
#include "platform/http/Url.h"
#include "soap/HttpHeadParser.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace Quelto::SOAPFramework {

namespace {

constexpr std::size_t kRequestLimit = 32768;  // head and envelope together

std::mutex g_posterLock;
std::shared_ptr<IHttpPoster> g_poster;

struct Endpoint {
    std::string host;
    int port = 80;
    std::string path;
};

// A dotted IPv4 address in canonical form ("192.168.001.010" is 192.168.1.10); host names are not resolved.
std::optional<std::string> canonicalIpv4(std::string_view text) {
    std::string canonical;
    for (int part = 0; part < 4; ++part) {
        const std::size_t dot = part < 3 ? text.find('.') : text.size();
        if (dot == std::string_view::npos)
            return std::nullopt;
        const std::string_view digits = text.substr(0, dot);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size() || value > 255)
            return std::nullopt;
        canonical += (part ? "." : "") + std::to_string(value);
        text.remove_prefix(part < 3 ? dot + 1 : dot);
    }
    return canonical;
}

// The one URL splitter looks for the port before the first "/" only, so a path may hold colons ("urn:uuid:").
std::optional<Endpoint> parseEndpoint(const std::string& url) {
    const std::optional<RPC::UrlParts> parts = RPC::splitUrl(url);
    if (!parts || parts->scheme != "http")
        return std::nullopt;
    // The path goes into the request line as it stands: a blank or a line end there would end the line early
    // and let the address write header fields of its own. Devices hand out these addresses.
    if (std::any_of(parts->path.begin(), parts->path.end(), [](char c) {
            const auto code = static_cast<unsigned char>(c);
            return code <= 0x20 || code == 0x7f;
        })) {
        std::printf("Invalid path!!! blanks or control characters in the endpoint\n");
        return std::nullopt;
    }
    Endpoint endpoint;
    endpoint.path = parts->path;
    endpoint.port = parts->port.value_or(80);
    if (endpoint.port < 1 || endpoint.port > 65535)
        return std::nullopt;
    const auto host = canonicalIpv4(parts->host);
    if (!host) {
        // The address is the device's: a host of any length, with line ends of its own, is quoted as peers are.
        std::printf("Invalid ipv4!!! ip:%s\n", RPC::peerExcerpt(parts->host).c_str());
        return std::nullopt;
    }
    endpoint.host = *host;
    return endpoint;
}

bool fitsHeaderLine(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return (code < 0x20 && c != '\t') || code == 0x7f;
    });
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The SOAP envelope decides whether a 400 or 401 carries a reply worth keeping.
bool isEnvelope(const std::string& body) {
    CSOAPMessage probe(body.c_str());
    return probe.getLastResult() == 0;
}

// A Content-ID without its angle brackets: devices write the start parameter with them or without.
std::string_view bareContentId(std::string_view id) {
    if (id.size() >= 2 && id.front() == '<' && id.back() == '>')
        id = id.substr(1, id.size() - 2);
    return id;
}

// The root part of a multipart/related body (RFC 2387): the part whose Content-ID the start parameter names,
// else the first. A delimiter line is "--boundary" at the start of the body or after a CRLF, which belongs to
// the delimiter (RFC 2046, 5.1.1). Nothing when the body is no such package.
std::optional<std::string_view> rootPart(std::string_view body, const std::string& boundary, std::string_view start) {
    if (boundary.empty())
        return std::nullopt;
    constexpr std::size_t npos = std::string_view::npos;
    const std::string delimiter = "--" + boundary;
    const std::string inner = "\r\n" + delimiter;
    auto delimiterAt = [&](std::size_t from) {
        if (from == 0 && body.starts_with(delimiter))
            return std::size_t{0};
        const std::size_t found = body.find(inner, from);
        return found == npos ? npos : found + 2;
    };
    std::optional<std::string_view> first;
    for (std::size_t at = delimiterAt(0); at != npos;) {
        const std::size_t after = at + delimiter.size();
        if (body.substr(after, 2) == "--")
            break;  // the close delimiter
        // The rest of the delimiter line may hold blanks; the part's head follows on the next line.
        const std::size_t lineEnd = body.find("\r\n", after);
        const std::size_t next = lineEnd == npos ? npos : delimiterAt(lineEnd);
        if (next == npos)
            return std::nullopt;
        const std::string_view section = body.substr(lineEnd, next - 2 - lineEnd);
        const std::size_t headEnd = section.find("\r\n\r\n");
        if (headEnd == npos)
            return std::nullopt;
        const std::string_view content = section.substr(headEnd + 4);
        CHttpHeadParser head;
        std::string id;
        if (head.parse(section.substr(0, headEnd + 4), true) == CHttpHeadParser::kHeadOk)
            head.get("Content-ID", id);
        if (start.empty() || bareContentId(id) == bareContentId(start))
            return content;
        if (!first)
            first = content;
        at = next;
    }
    // A start that names no part counts as none.
    return first;
}

}  // namespace

void setDefaultHttpPoster(std::shared_ptr<IHttpPoster> poster) {
    const std::lock_guard lock(g_posterLock);
    g_poster = std::move(poster);
}

std::shared_ptr<IHttpPoster> defaultHttpPoster() {
    static const std::shared_ptr<IHttpPoster> sockets = std::make_shared<Webtrel::CSocketHttpPoster>();
    const std::lock_guard lock(g_posterLock);
    return g_poster ? g_poster : sockets;
}

CSOAPTransport::CSOAPTransport(const char* url, std::shared_ptr<IHttpPoster> poster)
    : endpoint_(url ? url : ""), poster_(std::move(poster)) {}

int CSOAPTransport::setTimeout(int ms) {
    timeouts_.wholeMs = configured_.wholeMs = ms;
    return 0;
}

int CSOAPTransport::setConnectTimeout(int ms) {
    timeouts_.connectMs = configured_.connectMs = ms;
    return 0;
}

int CSOAPTransport::setSendTimeout(int ms) {
    timeouts_.sendMs = configured_.sendMs = ms;
    return 0;
}

int CSOAPTransport::setRecvTimeout(int ms) {
    timeouts_.recvMs = configured_.recvMs = ms;
    return 0;
}

int CSOAPTransport::setKeepAlive(bool on, int value) {
    keepAlive_ = on;
    keepAliveValue_ = value;
    return 0;
}

int CSOAPTransport::setMode(int mode) {
    mode_ = mode;
    return 0;
}

int CSOAPTransport::setProperty(const char* name, const char* value) {
    if (!name || !value || !fitsHeaderLine(value))
        return -1;
    fields_[name] = value;
    callerFields_[name] = value;
    return 0;
}

int CSOAPTransport::getReplyHead(char* buffer, unsigned size) {
    if (!buffer)
        return 0;
    std::memset(buffer, 0, size);
    if (head_.size() > size)
        return 0;
    std::memcpy(buffer, head_.data(), head_.size());
    return static_cast<int>(head_.size());
}

int CSOAPTransport::getProperty(const char* name, char* buffer, unsigned* size) const {
    if (!name || !buffer || !size)
        return -1;
    const auto found = fields_.find(name);
    if (found == fields_.end())
        return 0;
    if (found->second.size() >= *size)
        return -1;
    std::memcpy(buffer, found->second.c_str(), found->second.size() + 1);
    return 0;
}

std::string CSOAPTransport::property(const std::string& name) const {
    const auto found = fields_.find(name);
    return found == fields_.end() ? std::string() : found->second;
}

int CSOAPTransport::send(CSOAPMessage* request) {
    reply_.reset();
    retryWaitedInVain_ = false;
    if (!request || endpoint_.empty())
        return -1;
    const auto endpoint = parseEndpoint(endpoint_);
    if (!endpoint)
        return -1;
    if (!poster_) {
        std::printf("CSOAPTransport::send: no HTTP poster\n");
        return -1;
    }

    std::string envelope;
    if (request->serialize(envelope) != 0 || request->getVersion().empty())
        return -1;

    // Fields that the caller has not set.
    auto fill = [this](const char* name, const std::string& value) { fields_.try_emplace(name, value); };
    fill("Method", "POST " + (endpoint->path.empty() ? std::string("/") : endpoint->path) + " HTTP/1.1");
    fill("Host", Quelto::Webtrel::hostAuthority(endpoint->host, endpoint->port));
    fill("Uri", endpoint->path);
    fill("User-Agent", "User-Agent: Quelto SOAP Client");
    fill("Connection", keepAlive_ ? "Connection: Keep-Alive" : "Connection: close");

    HttpPost post;
    post.host = endpoint->host;
    post.port = endpoint->port;
    post.rawReply = mode_ != 2;
    std::string rootPart;
    std::vector<CSOAPAttachment::Content> parts;
    const std::string closing = "\r\n--" + request->getBoundary() + "--";
    if (request->getMtomMode() == 1) {
        // The envelope is the root part of an XOP package; the attachments follow as the caller's bytes.
        const int count = request->getAttachmentCount();
        if (count < 1)
            return -1;
        const std::string rootId = "<" + std::string(request->getVersion() == "1.2" ? "s" : "s1") + ":Envelope>";
        rootPart = "--" + request->getBoundary() +
                   "\r\nContent-Type: application/xop+xml; charset=utf-8; type=\"application/soap+xml\""
                   "\r\nContent-Transfer-Encoding: binary\r\nContent-ID: " +
                   rootId + "\r\n\r\n" + envelope + "\r\n";
        if (rootPart.size() >= kRequestLimit) {
            std::printf("message to large\n");
            return -1;
        }
        std::size_t length = rootPart.size() + request->getBoundary().size() + 6;
        parts.resize(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            CSOAPAttachment::Content& part = parts[static_cast<std::size_t>(i)];
            if (request->getAttachment(i, part) != 0 || part.partHead.empty() || part.data.empty())
                return -1;
            length += part.partHead.size() + part.data.size();
        }
        fill("Content-Type", "Content-Type: multipart/related; charset=utf-8; boundary=\"" + request->getBoundary() +
                                 "\"; type=\"application/xop+xml\"; start=\"" + rootId +
                                 "\"; start-info=\"application/soap+xml\"");
        fill("Content-Length", "Content-Length: " + std::to_string(length));
        post.body.push_back(bytesOf(rootPart));
        for (const CSOAPAttachment::Content& part : parts) {
            post.body.push_back(bytesOf(part.partHead));
            post.body.push_back(part.data);
        }
        post.body.push_back(bytesOf(closing));
    } else {
        fill("Content-Type", "Content-Type: application/soap+xml; charset=utf-8");
        fill("Content-Length", "Content-Length: " + std::to_string(envelope.size()));
        post.body.push_back(bytesOf(envelope));
    }

    for (const char* name : {"Method", "Host", "User-Agent", "Content-Type", "Content-Length", "Connection"}) {
        if (const auto found = fields_.find(name); found != fields_.end())
            post.head += (std::string_view(name) == "Host" ? "Host: " : "") + found->second + "\r\n";
    }
    if (const auto action = fields_.find("SOAPAction"); action != fields_.end())
        post.head += "SOAPAction: " + action->second + "\r\n";
    post.head += "\r\n";
    const std::size_t envelopeBytes = rootPart.empty() ? envelope.size() : rootPart.size();
    if (post.head.size() + envelopeBytes >= kRequestLimit) {
        std::printf("%s:%d\n", "SOAPTransport.cpp", __LINE__);
        return -1;
    }

    for (const CSOAPAttachment::Content& part : parts)
        std::printf("++++++begin send mtom data, size=%d\n", static_cast<int>(part.data.size()));
    reply_ = poster_->post(post, timeouts_);
    switch (reply_->outcome) {
        case HttpPostReply::Outcome::connectFailed:
            if (reply_->timedOut)
                std::printf("CSOAPTransport::connectEndpoint timeout! line[%d]\n", __LINE__);
            else
                std::printf("CSOAPTransport::connectEndpoint error! line[%d]\n", __LINE__);
            std::printf("checkConnection return false!!!\n");
            return -1;
        case HttpPostReply::Outcome::sendFailed:
            if (reply_->timedOut)
                std::printf("CSOAPTransport::send timeout! line[%d]\n", __LINE__);
            return -1;
        default:
            if (!parts.empty())
                std::printf("++++++mtom data send done\n");
            return static_cast<int>(std::min<std::int64_t>(reply_->bytesSent, INT32_MAX));
    }
}

int CSOAPTransport::receive(CSOAPMessage* response) {
    if (!response || !reply_)
        return -1;
    if (reply_->outcome != HttpPostReply::Outcome::done) {
        std::printf("%s:%d\n", "SOAPTransport.cpp", __LINE__);
        return -1;
    }
    const HttpPostReply& reply = *reply_;
    head_ = reply.head;
    if (mode_ != 2)
        return response->parse(reply.body.c_str()) == 0 ? 0 : -1;

    CHttpHeadParser head;
    std::string announced;
    if (head.parse(reply.head) == CHttpHeadParser::kHeadOk) {
        for (const char* name : {"Http-Version", "Status", "Status-Text", "Connection", "Keep-Alive", "Content-Length"})
            head.get(name, fields_[name]);  // Keep-Alive is no field the parser knows: it stays empty
        announced = fields_["Content-Length"];
    }
    if (announced == "0")
        return 0;
    // Some devices answer in MTOM form: the envelope is the package's root part.
    const std::string* body = &reply.body;
    std::string root;
    if (std::string related; head.get("multipart/related", related) == CHttpHeadParser::kHeadOk && related == "true") {
        std::string boundary, start;
        head.get("boundary", boundary);
        head.get("start", start);
        const std::optional<std::string_view> part = rootPart(reply.body, boundary, start);
        if (!part) {
            std::printf("%s:%d\n", "SOAPTransport.cpp", __LINE__);
            return -1;
        }
        root = *part;
        body = &root;
    }
    // A refusal whose body is an HTML page or nothing at all still leads to the retry: it counts as empty.
    if ((reply.status == 400 || reply.status == 401) && !isEnvelope(*body))
        return 0;
    return response->parse(body->c_str()) == 0 ? 0 : -1;
}

bool CSOAPTransport::waitedInVain() const {
    using Outcome = HttpPostReply::Outcome;
    if (retryWaitedInVain_)
        return true;
    return reply_ && reply_->timedOut && reply_->head.empty() &&
           (reply_->outcome == Outcome::sendFailed || reply_->outcome == Outcome::receiveFailed);
}

int CSOAPTransport::replyStatus() const {
    return reply_ && reply_->outcome == HttpPostReply::Outcome::done ? reply_->status : 0;
}

std::unique_ptr<ISOAPTransport> CSOAPTransport::retryTransport() const {
    auto retry = std::make_unique<CSOAPTransport>(("http://" + property("Host") + property("Uri")).c_str(), poster_);
    // The retry may take longer than the defaults, never less than the caller allowed the first attempt.
    const HttpPostTimeouts defaults;
    retry->setTimeout(std::max(defaults.wholeMs, configured_.wholeMs));
    retry->setConnectTimeout(std::max(defaults.connectMs, configured_.connectMs));
    retry->setSendTimeout(std::max(defaults.sendMs, configured_.sendMs));
    retry->setRecvTimeout(std::max(defaults.recvMs, configured_.recvMs));
    retry->setKeepAlive(keepAlive_, keepAliveValue_);
    retry->setMode(mode_);
    for (const auto& [name, value] : callerFields_)
        retry->setProperty(name.c_str(), value.c_str());
    return retry;
}

}  // namespace Quelto::SOAPFramework
