// What the GB28181 media tests share: a host that collects frames from any thread, a device that sends UDP
// from an address of its choice, and program-stream packets written from the standard (ISO/IEC 13818-1,
// 2.5.3), apart from the demultiplexer under test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "SimGbMedia.h"
#include "platform/media/TestBytes.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"

namespace gbtest {

using mediatest::Bytes;
using Quelto::Stream::CMediaFrame;

class FrameSink {
public:
    using Proc = Quelto::Bascor::TFunction1<void, const CMediaFrame&>;

    Proc proc() { return Proc(&FrameSink::onFrame, this); }
    std::vector<CMediaFrame> frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    size_t count() const {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }
    size_t emptyCount() const {
        std::lock_guard lock(m_mutex);
        size_t n = 0;
        for (const auto& f : m_frames)
            n += f.valid() ? 0 : 1;
        return n;
    }

private:
    void onFrame(const CMediaFrame& frame) {
        std::lock_guard lock(m_mutex);
        m_frames.push_back(frame);
    }
    mutable std::mutex m_mutex;
    std::vector<CMediaFrame> m_frames;
};

// A UDP socket of the simulated device, bound to `ip` (any 127.x.y.z works on loopback) and `port` (0: any).
class Device {
public:
    explicit Device(const std::string& ip = "127.0.0.1", uint16_t port = 0) {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = make(ip, port);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        timeval wait{0, 200'000};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Device() { ::close(m_fd); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    uint16_t port() const { return m_port; }
    void send(const Bytes& bytes, uint16_t port, const std::string& to = "127.0.0.1") const {
        sockaddr_in address = make(to, port);
        ::sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // One datagram, waiting up to 200 ms a try; empty when none came.
    Bytes receive(int tries = 5, uint16_t* fromPort = nullptr) const {
        Bytes buffer(65536);
        for (int i = 0; i < tries; ++i) {
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t got =
                ::recvfrom(m_fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got >= 0) {
                if (fromPort != nullptr)
                    *fromPort = ntohs(from.sin_port);
                buffer.resize(static_cast<size_t>(got));
                return buffer;
            }
        }
        return {};
    }

private:
    static sockaddr_in make(const std::string& ip, uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        ::inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
        return address;
    }
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A pack header (MPEG-2 syntax, SCR 0, no stuffing).
inline Bytes packHeader() { return mediatest::hex("000001BA 4400040004 01 0189C3 F8"); }

// A PES packet of stream `id` with a PTS (90 kHz).
inline Bytes pes(uint8_t id, const Bytes& payload, uint64_t pts) { return xlsim::pesWithPts(id, payload, pts); }

// H.264 units of a key frame and of a following picture, with start codes.
inline Bytes keyPicture() {
    return mediatest::hex("00000001 67 42 00 28 DA 01 E0 08 9F 95 00000001 68 CE 38 80 00000001 65 88 84 21 A0 B0 C0");
}
inline Bytes nextPicture() { return mediatest::hex("00000001 41 9A 02 03 04"); }

// The stream map a camera sends with each key frame: H.264 video on 0xE0, G.711 A-law audio on 0xC0.
inline Bytes streamMap() { return mediatest::hex("000001BC 0012 E0FF 0000 0008 1B E0 0000 90 C0 0000 11223344"); }

// One access unit as a camera sends it: a pack header, the stream map before a key frame, the picture's PES.
inline Bytes accessUnit(const Bytes& picture, uint64_t pts) {
    const bool key = picture.size() > 4 && (picture[4] & 0x1F) == 7;
    return mediatest::cat({packHeader(), key ? streamMap() : Bytes{}, pes(0xE0, picture, pts)});
}

inline Bytes bytesOf(const CMediaFrame& frame) { return Bytes(frame.bytes().begin(), frame.bytes().end()); }

}  // namespace gbtest
