// A tiny RTSP server for the tests, written from RFC 2326 with plain blocking sockets and none of the
// library's parsers: it accepts one connection on 127.0.0.1, reads each request up to its empty line and its
// Content-Length, and lets the test answer it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace xltest {

struct RtspRequestSeen {
    std::string method;
    std::string url;
    std::string head;  // the whole head
    std::string body;

    // A header's value by its exact name, empty when absent.
    std::string header(const std::string& name) const {
        const size_t at = head.find("\r\n" + name + ": ");
        if (at == std::string::npos)
            return {};
        const size_t start = at + 4 + name.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

class ScriptedRtspServer {
public:
    // Answers one request; writes with send().
    using Script = std::function<void(ScriptedRtspServer&, const RtspRequestSeen&)>;

    explicit ScriptedRtspServer(Script script) : m_script(std::move(script)) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }

    ~ScriptedRtspServer() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        hangUp();
        m_thread.join();
        ::close(m_listener);
    }

    uint16_t port() const { return m_port; }
    std::string url(const std::string& path = "/live") const {
        return "rtsp://127.0.0.1:" + std::to_string(m_port) + path;
    }

    void send(const std::string& bytes) {
        const int fd = m_connection.load();
        if (fd >= 0)
            ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    // A reply to `request` with its CSeq, extra header lines (each ending in CRLF) and a body.
    void reply(const RtspRequestSeen& request, const std::string& status, const std::string& headers = {},
               const std::string& body = {}) {
        std::string text = "RTSP/1.0 " + status + "\r\nCSeq: " + request.header("CSeq") + "\r\n" + headers;
        if (!body.empty())
            text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        send(text + "\r\n" + body);
    }
    // Ends the connection, as a camera that hangs up; the serving thread closes it.
    void hangUp() {
        const int fd = m_connection.load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }

    std::vector<RtspRequestSeen> requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // How many requests of that method have come.
    size_t count(const std::string& method) const {
        size_t n = 0;
        for (const RtspRequestSeen& r : requests())
            n += r.method == method ? 1 : 0;
        return n;
    }
    RtspRequestSeen last(const std::string& method) const {
        RtspRequestSeen found;
        for (const RtspRequestSeen& r : requests())
            if (r.method == method)
                found = r;
        return found;
    }
    // Interleaved bytes that came instead of requests ("$" records).
    std::string interleaved() const {
        std::lock_guard lock(m_mutex);
        return m_interleaved;
    }

private:
    void serve() {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        m_connection = fd;
        std::string input;
        char buffer[4096];
        while (!m_stop) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            input.append(buffer, static_cast<size_t>(n));
            while (takeOne(input)) {
            }
        }
        m_connection = -1;
        ::close(fd);
    }

    // One request or interleaved record from the front of `input`.
    bool takeOne(std::string& input) {
        if (!input.empty() && input[0] == '$') {
            if (input.size() < 4)
                return false;
            const size_t length = 4 + (static_cast<uint8_t>(input[2]) << 8 | static_cast<uint8_t>(input[3]));
            if (input.size() < length)
                return false;
            {
                std::lock_guard lock(m_mutex);
                m_interleaved += input.substr(0, length);
            }
            input.erase(0, length);
            return true;
        }
        const size_t end = input.find("\r\n\r\n");
        if (end == std::string::npos)
            return false;
        RtspRequestSeen request;
        request.head = input.substr(0, end + 2);
        const std::string line = request.head.substr(0, request.head.find("\r\n"));
        request.method = line.substr(0, line.find(' '));
        request.url = line.substr(line.find(' ') + 1, line.rfind(' ') - line.find(' ') - 1);
        const std::string length = request.header("Content-Length");
        const size_t bodyLength = length.empty() ? 0 : std::stoul(length);
        if (input.size() < end + 4 + bodyLength)
            return false;
        request.body = input.substr(end + 4, bodyLength);
        input.erase(0, end + 4 + bodyLength);
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        m_script(*this, request);
        return true;
    }

    Script m_script;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<int> m_connection{-1};
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<RtspRequestSeen> m_requests;
    std::string m_interleaved;
    std::thread m_thread;
};

}  // namespace xltest
