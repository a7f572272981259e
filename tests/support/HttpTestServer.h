// A loopback HTTP device for the tests, written from the protocol and sharing no code with the library's parser
// and writers: it reads each request by its head and Content-Length, records it, and answers what the test's
// handler says. Connections are served one after the other on the server's own thread, or each on a thread of
// its own when the server is concurrent.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace xltest {

// MD5 in lower-case hexadecimal, computed here so that a test does not check the library against itself.
inline std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

// The parameters of an Authorization value "Digest a=b, c=\"d\"", read the plain way: by commas, each value
// bare or in quotes without escapes.
inline std::map<std::string, std::string> digestParams(std::string value) {
    std::map<std::string, std::string> params;
    if (value.rfind("Digest ", 0) != 0)
        return params;
    value = value.substr(7);
    size_t pos = 0;
    while (pos < value.size()) {
        while (pos < value.size() && (value[pos] == ' ' || value[pos] == ','))
            ++pos;
        const size_t equals = value.find('=', pos);
        if (equals == std::string::npos)
            break;
        const std::string name = value.substr(pos, equals - pos);
        size_t end;
        if (equals + 1 < value.size() && value[equals + 1] == '"') {
            end = value.find('"', equals + 2);
            params[name] = value.substr(equals + 2, end - equals - 2);
            end = end == std::string::npos ? value.size() : end + 1;
        } else {
            end = std::min(value.find(',', equals), value.size());
            params[name] = value.substr(equals + 1, end - equals - 1);
        }
        pos = end;
    }
    return params;
}

// True when the Digest answer in `authorization` is right for the method and target, as RFC 2617 computes it:
// with qop when the client sent one, else the form of RFC 2069.
inline bool digestValid(const std::string& authorization, const std::string& method, const std::string& target,
                        const std::string& user, const std::string& password, const std::string& realm,
                        const std::string& nonce) {
    auto p = digestParams(authorization);
    const std::string ha1 = md5Hex(user + ":" + realm + ":" + password);
    const std::string ha2 = md5Hex(method + ":" + target);
    const std::string expected =
        p["qop"].empty() ? md5Hex(ha1 + ":" + nonce + ":" + ha2)
                         : md5Hex(ha1 + ":" + nonce + ":" + p["nc"] + ":" + p["cnonce"] + ":" + p["qop"] + ":" + ha2);
    return p["username"] == user && p["realm"] == realm && p["nonce"] == nonce && p["uri"] == target &&
           p["response"] == expected;
}

class HttpTestServer {
public:
    struct Request {
        std::string head;  // up to and with the empty line
        std::string body;
        std::string method;
        std::string target;

        // The value of the first header of that name in any letter case, trimmed; empty when absent.
        std::string header(const std::string& name) const {
            size_t pos = head.find('\n');
            while (pos != std::string::npos && pos + 1 < head.size()) {
                const size_t end = head.find('\n', pos + 1);
                const std::string line = head.substr(pos + 1, end == std::string::npos ? end : end - pos - 1);
                const size_t colon = line.find(':');
                if (colon == name.size() && ::strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
                    size_t first = colon + 1;
                    size_t last = line.size();
                    while (first < last && (line[first] == ' ' || line[first] == '\t'))
                        ++first;
                    while (last > first && (line[last - 1] == '\r' || line[last - 1] == ' '))
                        --last;
                    return line.substr(first, last - first);
                }
                pos = end;
            }
            return {};
        }
    };

    struct Reply {
        std::string bytes;
        // Keep the connection open after the bytes, until the client closes it or the server stops.
        bool hold = false;
    };

    // The handler sees each request with its number, counted from 0.
    using Handler = std::function<Reply(const Request&, int)>;

    explicit HttpTestServer(Handler handler, const char* ip = "127.0.0.1", uint16_t port = 0, bool concurrent = false)
        : m_handler(std::move(handler)), m_concurrent(concurrent) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &address.sin_addr);
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 16) != 0)
            throw std::runtime_error("the test server cannot listen");
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_stop = ::eventfd(0, EFD_CLOEXEC);
        m_thread = std::thread([this] { serve(); });
    }

    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    ~HttpTestServer() {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_stop, &one, sizeof one);
        m_thread.join();
        for (std::thread& connection : m_connectionThreads)
            connection.join();
        ::close(m_listener);
        ::close(m_stop);
    }

    uint16_t port() const { return m_port; }

    std::vector<Request> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    size_t connections() const {
        std::lock_guard lock(m_mutex);
        return m_connections;
    }

private:
    // Waits for the socket or the stop signal; false once the server stops.
    bool wait(int fd) {
        pollfd entries[2] = {{fd, POLLIN, 0}, {m_stop, POLLIN, 0}};
        while (::poll(entries, 2, -1) < 0) {
        }
        return (entries[1].revents & POLLIN) == 0;
    }

    // Reads into `buffer` until it holds `enough` bytes; false when the peer closes first.
    bool readUntil(int fd, std::string& buffer, const std::function<bool()>& enough) {
        char chunk[4096];
        while (!enough()) {
            if (!wait(fd))
                return false;
            const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
            if (count <= 0)
                return false;
            buffer.append(chunk, static_cast<size_t>(count));
        }
        return true;
    }

    void serve() {
        while (wait(m_listener)) {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            {
                std::lock_guard lock(m_mutex);
                ++m_connections;
            }
            if (m_concurrent) {
                m_connectionThreads.emplace_back([this, fd] {
                    serveConnection(fd);
                    ::close(fd);
                });
            } else {
                serveConnection(fd);
                ::close(fd);
            }
        }
    }

    void serveConnection(int fd) {
        std::string buffer;
        if (!readUntil(fd, buffer, [&] { return buffer.find("\r\n\r\n") != std::string::npos; }))
            return;
        Request request;
        const size_t headEnd = buffer.find("\r\n\r\n") + 4;
        request.head = buffer.substr(0, headEnd);
        const size_t firstBlank = request.head.find(' ');
        const size_t secondBlank = request.head.find(' ', firstBlank + 1);
        request.method = request.head.substr(0, firstBlank);
        request.target = request.head.substr(firstBlank + 1, secondBlank - firstBlank - 1);
        const std::string length = request.header("Content-Length");
        const size_t bodyLength = length.empty() ? 0 : std::strtoull(length.c_str(), nullptr, 10);
        readUntil(fd, buffer, [&] { return buffer.size() >= headEnd + bodyLength; });
        request.body = buffer.substr(headEnd, bodyLength);

        int index;
        {
            std::lock_guard lock(m_mutex);
            index = static_cast<int>(m_requests.size());
            m_requests.push_back(request);
        }
        const Reply reply = m_handler(request, index);
        size_t sent = 0;
        while (sent < reply.bytes.size()) {
            const ssize_t count = ::send(fd, reply.bytes.data() + sent, reply.bytes.size() - sent, MSG_NOSIGNAL);
            if (count <= 0)
                return;
            sent += static_cast<size_t>(count);
        }
        if (reply.hold) {
            std::string rest;
            readUntil(fd, rest, [] { return false; });
        }
    }

    Handler m_handler;
    bool m_concurrent;
    std::vector<std::thread> m_connectionThreads;
    int m_listener = -1;
    int m_stop = -1;
    uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
    size_t m_connections = 0;
    std::thread m_thread;
};

}  // namespace xltest
