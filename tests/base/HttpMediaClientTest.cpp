#include "base/HttpMediaClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "Mpeg4TestStream.h"
#include "support/TestSupport.h"
#include "xenolink/Time.h"

using namespace std::chrono_literals;
using Quelto::Bascor::Testing::advanceClock;
using Quelto::Stream::CMediaFrame;
using RPC::CHttpMediaClient;
using xltest::Bytes;
using xltest::operator+;
using xltest::intraFrame;
using xltest::text;
using xltest::vop;

namespace {

const std::string kRequest = "GET /api/video?encode=mpeg4 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const std::string kOkHead =
    "HTTP/1.1 200 OK\r\nContent-Type: video/mpeg4\r\nX-Video-Info: Encode=MPEG4&FrameRate=15&FrameSize=VGA\r\n\r\n";

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// True once the client has closed its end, within `timeout`.
bool peerCloses(int fd, std::chrono::milliseconds timeout = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[256];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        if (::recv(fd, buffer, sizeof buffer, 0) <= 0)
            return true;
    }
    return false;
}

// A camera on loopback that serves `connections` connections, one after the other: it reads each request
// head, records it, and hands the connection to the test's script, closing it when the script returns.
class MediaCamera {
public:
    using Script = std::function<void(int fd)>;

    explicit MediaCamera(Script script, int connections = 1) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this, connections, script = std::move(script)] {
            for (int served = 0; served < connections; ++served) {
                const int fd = ::accept(m_listener, nullptr, nullptr);
                if (fd < 0)
                    return;
                std::string head;
                char byte;
                while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &byte, 1, 0) == 1)
                    head += byte;
                {
                    std::lock_guard lock(m_mutex);
                    m_request = head;
                    ++m_served;
                }
                script(fd);
                ::close(fd);
            }
        });
    }
    ~MediaCamera() {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }

    Quelto::Component::ServerInfo server() const {
        Quelto::Component::ServerInfo info;
        info.address = "127.0.0.1";
        info.port = m_port;
        return info;
    }
    std::string request() {
        std::lock_guard lock(m_mutex);
        return m_request;
    }
    int served() {
        std::lock_guard lock(m_mutex);
        return m_served;
    }

private:
    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_request;
    int m_served = 0;
};

// A frame as the host's recorder reads the private format, written from the format and not the library.
struct Qlav {
    uint8_t type = 0;
    int channel = 0;
    uint32_t sequence = 0;
    std::optional<std::pair<int, int>> size;  // block 0x82
    std::optional<std::array<int, 3>> video;  // block 0x81: attribute, codec, rate
    bool checksumRight = false;               // block 0x88
    Bytes payload;
};

uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

std::optional<Qlav> readQlav(const CMediaFrame& frame) {
    const uint8_t* b = frame.getBuffer();
    const size_t n = frame.size();
    if (n < 32 || std::memcmp(b, "QLAV", 4) != 0 || le32(b + 12) != n || std::memcmp(b + n - 8, "qlav", 4) != 0 ||
        le32(b + n - 4) != n)
        return std::nullopt;
    unsigned sum = 0;
    for (int i = 0; i < 23; ++i)
        sum += b[i];
    if (uint8_t(sum) != b[23])
        return std::nullopt;
    Qlav q;
    q.type = b[4];
    q.channel = b[6];
    q.sequence = le32(b + 8);
    const size_t blocksEnd = 24 + b[22];
    q.payload.assign(b + blocksEnd, b + n - 8);
    std::optional<uint32_t> checksum;
    for (size_t at = 24; at < blocksEnd;) {
        switch (b[at]) {
            case 0x82:
                q.size = std::make_pair(b[at + 4] | b[at + 5] << 8, b[at + 6] | b[at + 7] << 8);
                at += 8;
                break;
            case 0x81:
                q.video = std::array<int, 3>{b[at + 1], b[at + 2], b[at + 3]};
                at += 4;
                break;
            case 0x88:
                checksum = le32(b + at + 1);
                at += 8;
                break;
            default:
                return std::nullopt;
        }
    }
    uint32_t data = 0;
    for (size_t i = 0; i < q.payload.size(); i += 4) {
        uint8_t word[4] = {};
        std::memcpy(word, q.payload.data() + i, std::min<size_t>(4, q.payload.size() - i));
        data += le32(word);
    }
    q.checksumRight = checksum == data;
    return q;
}

// The host's frame procedure: records what comes, and runs the test's hook inside the call.
class Host {
public:
    CHttpMediaClient::FrameProc proc() { return CHttpMediaClient::FrameProc(&Host::onFrame, this); }

    size_t count() {
        std::lock_guard lock(m_mutex);
        return m_frames.size();
    }
    size_t marks() {
        std::lock_guard lock(m_mutex);
        return static_cast<size_t>(std::count_if(m_frames.begin(), m_frames.end(), [](auto& f) { return !f.valid(); }));
    }
    CMediaFrame at(size_t i) {
        std::lock_guard lock(m_mutex);
        return m_frames.at(i);
    }
    std::function<void(const CMediaFrame&, size_t)> hook;

private:
    void onFrame(const CMediaFrame& frame) {
        size_t n;
        {
            std::lock_guard lock(m_mutex);
            m_frames.push_back(frame);
            n = m_frames.size();
        }
        if (hook)
            hook(frame, n);
    }

    std::mutex m_mutex;
    std::vector<CMediaFrame> m_frames;
};

// A camera that streams intra and predicted frames until the client goes, or `limit` frames are out.
void streamEndlessly(int fd, size_t limit = 2000) {
    if (!sendAll(fd, kOkHead))
        return;
    for (size_t i = 0; i < limit; ++i) {
        const Bytes frame = i % 5 == 0 ? intraFrame(uint8_t(i)) : vop(1, 200, uint8_t(i));
        if (!sendAll(fd, text(frame)))
            return;
        std::this_thread::sleep_for(2ms);
    }
}

}  // namespace

TEST(CHttpMediaClient, DeliversWrappedFramesFromTheFirstIntraFrameAndOneEndMark) {
    const Bytes p0 = vop(1, 30, 1), p1 = vop(1, 30, 2), i1 = intraFrame(3), p2 = vop(1, 300, 4), i2 = intraFrame(5),
                p3 = vop(1, 20, 6);
    const std::string stream = text(p0 + p1 + i1 + p2 + i2 + p3);
    MediaCamera camera([&](int fd) {
        // The head and the stream's start in one write, the rest in pieces that cut start codes.
        sendAll(fd, kOkHead + stream.substr(0, 50));
        for (size_t at = 50; at < stream.size(); at += 37) {
            sendAll(fd, stream.substr(at, 37));
            std::this_thread::sleep_for(1ms);
        }
    });
    Host host;
    const auto client = RPC::makeClosed<CHttpMediaClient>(2, camera.server(), 0, "JVC");
    client->setStreamOption(1);
    client->setStreamFlag(1);
    ASSERT_TRUE(client->start(kRequest, host.proc()));

    // The predicted frames before the first intra one are not emitted, and the last frame, which no VOP
    // ends, goes with the camera's close.
    ASSERT_TRUE(xltest::waitFor([&] { return host.marks() == 1; }));
    EXPECT_EQ(camera.request(), kRequest);
    ASSERT_EQ(host.count(), 4u);
    const Bytes payloads[] = {i1, p2, i2};
    for (size_t i = 0; i < 3; ++i) {
        const CMediaFrame frame = host.at(i);
        const bool intra = i != 1;
        EXPECT_EQ(frame.getType(), intra ? 'I' : 'P');
        EXPECT_EQ(frame.getSequence(), i + 2) << "the two frames before the first intra one count";
        EXPECT_EQ(frame.getChannel(), 2);
        const auto qlav = readQlav(frame);
        ASSERT_TRUE(qlav.has_value()) << "frame " << i;
        EXPECT_EQ(qlav->type, intra ? 0xFD : 0xFC);
        EXPECT_EQ(qlav->channel, 2);
        EXPECT_EQ(qlav->sequence, i + 2);
        EXPECT_TRUE(qlav->checksumRight);
        EXPECT_EQ(qlav->payload, payloads[i]);
        if (intra) {
            // The reply head's description, read in lower case, wins over the sequence header's.
            EXPECT_EQ(qlav->size, std::make_pair(640, 480));
            EXPECT_EQ(qlav->video, (std::array<int, 3>{1, 1, 15}));
        } else {
            EXPECT_FALSE(qlav->size.has_value());
            EXPECT_FALSE(qlav->video.has_value());
        }
    }

    // After the close nothing more is read or told, not even once the camera would count as silent.
    advanceClock(2 * CHttpMediaClient::kSilenceMs);
    EXPECT_FALSE(xltest::waitFor([&] { return host.count() > 4; }, 200ms));
    EXPECT_TRUE(client->stop(host.proc()));
}

TEST(CHttpMediaClient, LearnsTheSizeFromTheStreamWhenTheHeadGivesNone) {
    const std::string stream = text(vop(1) + intraFrame(1) + vop(1, 30, 2));
    MediaCamera camera([&](int fd) {
        sendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + stream);
        peerCloses(fd);
    });
    Host host;
    const auto client = RPC::makeClosed<CHttpMediaClient>(0, camera.server(), 0, "JVC");
    client->setStreamFlag(0);
    ASSERT_TRUE(client->start(kRequest, host.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return host.count() == 1; }));
    const auto qlav = readQlav(host.at(0));
    ASSERT_TRUE(qlav.has_value());
    EXPECT_EQ(qlav->size, std::make_pair(704, 576));
    EXPECT_EQ(qlav->video, (std::array<int, 3>{3, 2, 25})) << "default attribute, H.264 code, the user data's rate";
    EXPECT_TRUE(client->stop(host.proc()));
}

TEST(CHttpMediaClient, FailsToStartWithNothingLeftAttachedOrOpen) {
    Host host;
    {
        // Nobody listens.
        Quelto::Component::ServerInfo nowhere;
        nowhere.address = "127.0.0.1";
        nowhere.port = MediaCamera([](int) {}).server().port;
        const auto client = RPC::makeClosed<CHttpMediaClient>(0, nowhere, 0, "JVC");
        EXPECT_FALSE(client->start(kRequest, host.proc()));
        EXPECT_FALSE(client->stop(host.proc())) << "the procedure was not left attached";
    }
    {
        std::atomic<bool> closed{false};
        MediaCamera camera([&](int fd) {
            sendAll(fd, "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n");
            closed = peerCloses(fd);
        });
        const auto client = RPC::makeClosed<CHttpMediaClient>(0, camera.server(), 0, "JVC");
        EXPECT_FALSE(client->start(kRequest, host.proc()));
        EXPECT_TRUE(xltest::waitFor([&] { return closed.load(); }));
        EXPECT_FALSE(client->stop(host.proc()));
    }
    EXPECT_EQ(host.count(), 0u);
}

TEST(CHttpMediaClient, WaitsForACameraThatIsSlowToAnswer) {
    MediaCamera camera([](int fd) {
        std::this_thread::sleep_for(400ms);  // far more than a healthy camera's round trip
        streamEndlessly(fd, 20);
        peerCloses(fd);
    });
    Host host;
    const auto client = RPC::makeClosed<CHttpMediaClient>(0, camera.server(), 0, "JVC");
    ASSERT_TRUE(client->start(kRequest, host.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return host.count() >= 2; }));
    EXPECT_TRUE(client->stop(host.proc()));
}

TEST(CHttpMediaClient, BearsBeingStoppedAndDeletedFromInsideItsFrameProcedure) {
    std::atomic<bool> closed{false};
    MediaCamera camera([&](int fd) {
        streamEndlessly(fd);
        closed = peerCloses(fd);
    });
    Host host;
    auto client = RPC::makeClosed<CHttpMediaClient>(0, camera.server(), 0, "JVC");
    std::atomic<bool> deleted{false};
    host.hook = [&](const CMediaFrame&, size_t n) {
        if (n == 2) {
            EXPECT_TRUE(client->stop(host.proc()));
            client.reset();
            deleted = true;
        }
    };
    ASSERT_TRUE(client->start(kRequest, host.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return deleted.load(); }));
    EXPECT_TRUE(xltest::waitFor([&] { return closed.load(); }));
    EXPECT_EQ(host.count(), 2u);
}

TEST(CHttpMediaClient, SharesTheStreamAmongItsProceduresAndEndsItWithTheLast) {
    std::atomic<bool> closed{false};
    MediaCamera camera([&](int fd) {
        streamEndlessly(fd);
        closed = peerCloses(fd);
    });
    Host first, second;
    const auto client = RPC::makeClosed<CHttpMediaClient>(0, camera.server(), 0, "JVC");
    ASSERT_TRUE(client->start(kRequest, first.proc()));
    ASSERT_TRUE(client->start(kRequest, second.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return second.count() >= 2; }));

    EXPECT_TRUE(client->stop(first.proc()));
    const size_t firstCount = first.count();
    const size_t secondCount = second.count();
    EXPECT_TRUE(xltest::waitFor([&] { return second.count() > secondCount + 2; })) << "the stream goes on";
    EXPECT_EQ(first.count(), firstCount) << "no call once stop has returned";
    EXPECT_FALSE(closed.load());

    EXPECT_TRUE(client->stop(second.proc()));
    const size_t last = second.count();
    EXPECT_TRUE(xltest::waitFor([&] { return closed.load(); }));
    EXPECT_EQ(second.count(), last);
    EXPECT_EQ(first.marks() + second.marks(), 0u);
}

TEST(CHttpMediaClient, MarksACameraThatFallsSilentAndReadsOn) {
    std::atomic<bool> resume{false};
    MediaCamera camera([&](int fd) {
        sendAll(fd, kOkHead + text(intraFrame(1) + vop(1)));
        while (!resume)
            std::this_thread::sleep_for(1ms);
        sendAll(fd, text(vop(1, 30, 2) + vop(1, 30, 3)));
        peerCloses(fd);
    });
    Host host;
    const auto client = RPC::makeClosed<CHttpMediaClient>(0, camera.server(), 0, "JVC");
    ASSERT_TRUE(client->start(kRequest, host.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return host.count() == 1; }));
    EXPECT_TRUE(xltest::waitFor([&] {
        advanceClock(1000);
        return host.marks() == 1;
    }));
    resume = true;
    EXPECT_TRUE(xltest::waitFor([&] { return host.count() == 4; }));
    EXPECT_EQ(host.marks(), 1u);
    EXPECT_TRUE(host.at(3).valid());
    EXPECT_TRUE(client->stop(host.proc()));
}

// A camera that serves two connections, each an intra frame and then its end, and a client of it.
class EndedStream : public ::testing::Test {
protected:
    MediaCamera camera{[](int fd) { sendAll(fd, kOkHead + text(intraFrame(1) + vop(1, 30, 2))); }, 2};
    const std::unique_ptr<CHttpMediaClient> client = RPC::makeClosed<CHttpMediaClient>(0, camera.server(), 0, "JVC");
};

// The camera closes: one end mark, and the stream counts as ended; the next start, of a procedure still
// attached, connects again and is served anew.
TEST_F(EndedStream, AStreamTheCameraEndedOpensAgainAtTheNextStart) {
    Host host;
    ASSERT_TRUE(client->start(kRequest, host.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return host.marks() == 1; }));
    EXPECT_EQ(camera.served(), 1);

    ASSERT_TRUE(client->start(kRequest, host.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return host.marks() == 2; }));
    EXPECT_EQ(camera.served(), 2);
    EXPECT_EQ(camera.request(), kRequest);
    EXPECT_EQ(host.count(), 4u);  // each connection: its intra frame and its end mark
    EXPECT_TRUE(client->stop(host.proc()));
    EXPECT_FALSE(client->stop(host.proc()));
}

// A procedure that starts on another thread while the end mark goes out to the first one is not joined to the
// stream that has ended: it is told true and served by a connection of its own, with no mark of the old one.
TEST_F(EndedStream, AStartWhileTheEndMarkGoesOutConnectsAgain) {
    Host first, second;
    std::thread starter;
    std::atomic<bool> fired{false}, started{false}, answer{false};
    first.hook = [&](const CMediaFrame& frame, size_t) {
        if (frame.valid() || fired.exchange(true))
            return;
        starter = std::thread([&] {
            answer = client->start(kRequest, second.proc());
            started = true;
        });
        // The mark is held while the other start runs; a start that waits for the mark to be out is let go.
        xltest::waitFor([&] { return started.load(); }, 500ms);
    };
    ASSERT_TRUE(client->start(kRequest, first.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return started.load(); }));
    starter.join();
    EXPECT_TRUE(answer.load());
    EXPECT_TRUE(xltest::waitFor([&] { return second.marks() == 1; })) << "joined to the stream that had ended";
    EXPECT_EQ(camera.served(), 2);
    ASSERT_EQ(second.count(), 2u);
    EXPECT_TRUE(second.at(0).valid());
    EXPECT_TRUE(client->stop(first.proc()));
    EXPECT_TRUE(client->stop(second.proc()));
}

// From inside the end mark the stream's own thread is still ending: a start there is told false, connects
// nothing, and the next start from outside is served anew.
TEST_F(EndedStream, AStartFromInsideTheEndMarkIsRefusedAndTheNextOneConnects) {
    Host first, second;
    std::atomic<int> answer{-1};
    first.hook = [&](const CMediaFrame& frame, size_t) {
        if (!frame.valid() && answer.load() == -1)
            answer = client->start(kRequest, second.proc());
    };
    ASSERT_TRUE(client->start(kRequest, first.proc()));
    ASSERT_TRUE(xltest::waitFor([&] { return answer.load() != -1; }));
    EXPECT_EQ(answer.load(), 0) << "joined to the stream that had ended";
    EXPECT_EQ(camera.served(), 1);

    ASSERT_TRUE(client->start(kRequest, second.proc()));
    EXPECT_TRUE(xltest::waitFor([&] { return second.marks() == 1; }));
    EXPECT_EQ(camera.served(), 2);
    EXPECT_TRUE(client->stop(first.proc()));
    EXPECT_TRUE(client->stop(second.proc()));
}
