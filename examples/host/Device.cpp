#include "Device.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "Protocols.h"

namespace xlhost {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kConnectMs = 3000;
// How long the host's own question waits for the device's first byte.
constexpr int kAnswerMs = 3000;
constexpr std::size_t kAnswerHead = 4096;

// A connected TCP socket, closed when it goes.
class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
};

// Connects to the device's port: 0, or why it failed.
int connectTo(const Quelto::Component::ServerInfo& info, Connection& connection) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(info.port);
    ::inet_pton(AF_INET, info.address.c_str(), &address.sin_addr);
    connection.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (connection.fd < 0)
        return errno;
    if (::connect(connection.fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return 0;
    int error = errno;
    if (error != EINPROGRESS)
        return error;
    pollfd wait{.fd = connection.fd, .events = POLLOUT, .revents = 0};
    socklen_t length = sizeof error;
    if (::poll(&wait, 1, kConnectMs) != 1)
        return ETIMEDOUT;
    if (::getsockopt(connection.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

// Whether an HTTP answer is all there, as its Content-Length tells (else the close ends it).
bool whole(const std::string& answer) {
    const std::size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return false;
    std::string head = answer.substr(0, headEnd);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t field = head.find("\r\ncontent-length:");
    if (field == std::string::npos)
        return false;
    return answer.size() - headEnd - 4 >= std::strtoul(head.c_str() + field + 17, nullptr, 10);
}

// What the device says to `request`: its first bytes, empty when it closed the connection without a word, or
// nothing when it said nothing within the wait.
std::optional<std::string> answerTo(const Connection& connection, const std::string& request) {
    if (::send(connection.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return std::string();
    std::string answer;
    const auto end = SteadyClock::now() + std::chrono::milliseconds(kAnswerMs);
    while (answer.size() < kAnswerHead) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - SteadyClock::now()).count();
        pollfd wait{.fd = connection.fd, .events = POLLIN, .revents = 0};
        if (left <= 0 || ::poll(&wait, 1, static_cast<int>(left)) != 1)
            break;
        char buffer[1024];
        const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return answer;
        answer.append(buffer, static_cast<std::size_t>(got));
        if (whole(answer))
            break;
    }
    if (answer.empty())
        return std::nullopt;
    return answer;
}

// A question that needs no login, in the protocol of the class ID: an ONVIF device answers it with SOAP, any
// web server with HTTP. Empty for the protocols that do not speak HTTP.
std::string questionFor(const std::string& classId, const Quelto::Component::ServerInfo& info) {
    const std::string host = "Host: " + info.address + (info.port == 80 ? "" : ":" + std::to_string(info.port));
    if (classId == "Onvif") {
        const std::string body =
            R"(<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">)"
            R"(<s:Body><GetDeviceInformation xmlns="http://www.onvif.org/ver10/device/wsdl"/></s:Body></s:Envelope>)";
        return "POST /onvif/device_service HTTP/1.1\r\n" + host +
               "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }
    if (classId == "HIKVISION" || classId == "GB28181" || classId == "KZPL")
        return {};
    const char* path = classId == "PSIA" ? "/PSIA/System/deviceInfo" : "/";
    return std::string("GET ") + path + " HTTP/1.1\r\n" + host + "\r\nConnection: close\r\n\r\n";
}

// "a PSIA device", "an AXIS device".
std::string aDevice(const std::string& classId) {
    const bool vowel = !classId.empty() && std::strchr("AEIOUaeiou", classId[0]) != nullptr;
    return (vowel ? "an " : "a ") + classId + " device";
}

std::string seconds(SteadyClock::duration took) {
    const auto tenths = std::chrono::duration_cast<std::chrono::milliseconds>(took).count() / 100;
    return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
}

// The whole wait of a failed login: the library's, then that of this host's own question.
std::string waited(SteadyClock::duration login, SteadyClock::duration question) {
    return "waited " + seconds(login + question) + " in all: " + seconds(login) + " by the login, " +
           seconds(question) + " by this host's own question";
}

// The address and port of an RTSP (or HTTP) URL's server, which the splitters of the library find there too:
// without its user information, and with the scheme's port where the URL names none. Nothing for a URL whose
// server is no IPv4 address.
std::optional<std::pair<std::string, uint16_t>> serverOf(const std::string& url) {
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return std::nullopt;
    std::string authority = url.substr(scheme + 3, url.find('/', scheme + 3) - scheme - 3);
    authority = authority.substr(authority.rfind('@') + 1);  // npos + 1 is 0
    const std::size_t colon = authority.find(':');
    const bool rtsp = scheme == 4 && ::strncasecmp(url.c_str(), "rtsp", 4) == 0;
    unsigned long port = rtsp ? 554 : 80;
    if (colon != std::string::npos) {
        char* end = nullptr;
        port = std::strtoul(authority.c_str() + colon + 1, &end, 10);
        if (end == authority.c_str() + colon + 1 || *end != '\0' || port == 0 || port > 65535)
            return std::nullopt;
    }
    const std::string address = authority.substr(0, colon);
    in_addr ignored{};
    if (::inet_pton(AF_INET, address.c_str(), &ignored) != 1)
        return std::nullopt;
    return std::make_pair(address, static_cast<uint16_t>(port));
}

// Why a device known by its URL alone ("General"), whose login only connects to the URL's server, failed it,
// as the stream itself would tell; nothing where that server takes the connection.
std::optional<std::string> whyUrlUnreachable(const Target& target, const std::string& name) {
    const auto server = serverOf(target.info.url);
    if (target.classId != "General" || !server)
        return std::nullopt;
    Quelto::Component::ServerInfo info = target.info;
    info.address = server->first;
    info.port = server->second;
    Connection connection;
    const std::string what = "the stream by URL on " + name + ": ";
    switch (const int error = connectTo(info, connection)) {
        case 0:
            return std::nullopt;
        case ECONNREFUSED:
            return what + "the RTSP connection was refused";
        case ETIMEDOUT:
            return what + "the RTSP connection timed out";
        default:
            return what + "the RTSP connection failed: " + std::strerror(error);
    }
}

// The port that the library's login connects to: the HIKVISION protocol speaks on 8000 to a device named with its
// web port (80) or its RTSP-over-HTTP one (8001).
uint16_t loginPort(const Target& target) {
    constexpr uint16_t kHikvisionPort = 8000;
    if (target.classId == "HIKVISION" && (target.info.port == 80 || target.info.port == 8001))
        return kHikvisionPort;
    return target.info.port;
}

// Why a login that took `took` failed, as far as this host can tell: the library answers only that it did, so the
// host asks the port that the login used itself, as a player tells a refused, silent or foreign address from a
// refusal.
std::string whyLoginFailed(const Target& target, SteadyClock::duration took) {
    Quelto::Component::ServerInfo info = target.info;
    info.port = loginPort(target);
    const std::string onPort = info.port == target.info.port
                                   ? std::string()
                                   : " on port " + std::to_string(info.port) + ", where the login goes";
    const auto asked = SteadyClock::now();
    in_addr ignored{};
    if (::inet_pton(AF_INET, info.address.c_str(), &ignored) != 1)
        return info.address + " is no IPv4 address";
    Connection connection;
    switch (const int error = connectTo(info, connection)) {
        case 0:
            break;
        case ECONNREFUSED:
            return onPort.empty() ? "connection refused" : "nothing listens" + onPort;
        case ETIMEDOUT:
            return "connection timed out" + onPort;
        default:
            return std::strerror(error) + onPort;
    }
    if (info.password.empty())
        return "no password was given (in the address or in XENOLINK_PASSWORD)";
    const std::string question = questionFor(target.classId, info);
    if (question.empty())
        return "the device took the connection but the login failed after " + seconds(took) +
               " (the user name or password, or not " + aDevice(target.classId) + "? -v shows the library's log)";
    const std::optional<std::string> answer = answerTo(connection, question);
    if (!answer)
        return "the device took the connection but did not answer (" + waited(took, SteadyClock::now() - asked) + ")";
    if (answer->empty())
        return "the device closed the connection without answering";
    // A device that answers the host's question at once may still have left one of the login's unanswered, and
    // its refusal of a question without credentials says nothing of the ones given.
    if (requestLeftUnanswered())
        return "the device took the connection but left a request of the login unanswered (" +
               waited(took, SteadyClock::now() - asked) + ")";
    if (answer->rfind("HTTP/1.", 0) != 0)
        return "the device answered with something that is not HTTP (not " + aDevice(target.classId) + " or port?)";
    const std::string statusLine = answer->substr(0, answer->find("\r\n"));
    const std::string status = statusLine.substr(std::min<std::size_t>(9, statusLine.size()));
    const bool soap = answer->find("Envelope") != std::string::npos;
    const bool asksForLogin =
        status.rfind("401", 0) == 0 || (soap && answer->find("NotAuthorized") != std::string::npos);
    // The host's question goes without credentials, so a device that asks for a login refuses it whatever the
    // password: where the library tells whether the credentials were refused, or which request failed, its word
    // counts.
    const LoginEnd login = lastLoginEnd();
    const std::size_t colon = login.failedRequest.find(": ");
    const bool told = login.credentialsRefused || colon != std::string::npos;
    if (login.credentialsRefused || (asksForLogin && !told))
        return "the device refused the login (the user name or password?)";
    if (target.classId == "Onvif" && !soap && !asksForLogin)
        return "the device answered HTTP " + status + ", not SOAP (not an ONVIF device or port?)";
    if (colon != std::string::npos)
        return "the " + login.failedRequest.substr(0, colon) +
               " request failed: " + login.failedRequest.substr(colon + 2);
    // Every PSIA device serves its identity there, to a user or to nobody.
    if (target.classId == "PSIA" && status.rfind("404", 0) == 0)
        return "the device answered HTTP " + status + " to /PSIA/System/deviceInfo (not a PSIA device or port?)";
    // The host's question needs no login, the library's do: a refusal of those is not seen from here.
    return "the device answered HTTP " + status + " but the login failed (the user name or password, or not " +
           aDevice(target.classId) + "? -v shows the library's log)";
}

}  // namespace

Device::Device(const Target& target) : m_target(target) {
    // Some clients ask the device already when they are made: that wait counts too.
    const auto start = SteadyClock::now();
    m_client = Quelto::Component::createClient(Quelto::Component::ClassID(m_target.classId), m_target.info);
    if (m_client.empty())
        throw UsageError("no protocol serves class ID " + m_target.classId + "; the class IDs: " + knownClassIds());
    if (m_target.login && !m_client->login()) {
        const auto took = SteadyClock::now() - start;
        if (const auto unreachable = whyUrlUnreachable(m_target, name()))
            throw Failure(*unreachable);
        throw Failure("login to " + name() + " failed: " + whyLoginFailed(m_target, took));
    }
}

Device::~Device() {
    if (!m_client.empty())
        m_client->logout();
}

std::string Device::name() const {
    // A device known by its URL alone is the server that the URL names.
    if (const auto server = m_target.classId == "General" ? serverOf(m_target.info.url) : std::nullopt)
        return server->first + ":" + std::to_string(server->second);
    return m_target.info.address + ":" + std::to_string(m_target.info.port);
}

}  // namespace xlhost
