// The protocol handle against devices that answer byte for byte as a test scripts them, and against the
// simulated device for what the login forms do with long names and odd challenges; the stream source's RTSP
// URLs, and the playback's reading of its path.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "SimHikvisionDevice.h"
#include "base/Settings.h"
#include "hikvision/HikvisionFileStreamSource.h"
#include "hikvision/HikvisionNetMsgHandle.h"
#include "hikvision/HikvisionStreamSource.h"
#include "support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using namespace RPC::HIKVISION;
using Quelto::Component::ServerInfo;
using xlsim::SimHikvisionDevice;

// A device that accepts one connection, reads one request and answers with the scripted pieces, a pause
// before each, then closes or keeps the connection open.
class ScriptedDevice {
public:
    struct Piece {
        Bytes bytes;
        std::chrono::milliseconds pauseBefore{0};
    };

    ScriptedDevice(std::vector<Piece> pieces, bool closeAfter) : m_pieces(std::move(pieces)), m_close(closeAfter) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listener, 4);
        socklen_t n = sizeof a;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~ScriptedDevice() {
        m_done = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }

    uint16_t port() const { return m_port; }
    ServerInfo info() const {
        ServerInfo i;
        i.address = "127.0.0.1";
        i.port = m_port;
        return i;
    }

private:
    void serve() {
        const int c = ::accept(m_listener, nullptr, nullptr);
        if (c < 0)
            return;
        uint8_t request[512];
        ::recv(c, request, sizeof request, 0);
        for (const Piece& p : m_pieces) {
            std::this_thread::sleep_for(p.pauseBefore);
            ::send(c, p.bytes.data(), p.bytes.size(), MSG_NOSIGNAL);
        }
        if (!m_close)
            while (!m_done)
                std::this_thread::sleep_for(10ms);
        ::close(c);
    }

    std::vector<Piece> m_pieces;
    bool m_close;
    int m_listener = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

Bytes reply(size_t length, uint32_t status, uint32_t lengthWord) {
    Bytes r(length, 0);
    for (int i = 0; i < 4; ++i) {
        if (length >= 4)
            r[static_cast<size_t>(i)] = static_cast<uint8_t>(lengthWord >> (24 - 8 * i));
        if (length >= 12)
            r[8 + static_cast<size_t>(i)] = static_cast<uint8_t>(status >> (24 - 8 * i));
    }
    return r;
}

TEST(HikvisionTransport, PortDecidesWhereToConnectAndWhatBecomesOfTheData) {
    struct Case {
        int given, connected;
        bool rewraps;
    };
    for (const Case& c : {Case{8001, 8000, true}, Case{80, 8000, true}, Case{8000, 8000, false},
                          Case{8002, 8002, false}, Case{37777, 37777, false}}) {
        ServerInfo info;
        info.port = c.given;
        const CHikvisionNetMsgHandle handle(info);
        EXPECT_EQ(handle.port(), c.connected) << c.given;
        EXPECT_EQ(handle.rewraps(), c.rewraps) << c.given;
    }
}

TEST(HikvisionTransport, HeartbeatReplyMustHoldItsHeaderAndStatusOne) {
    struct Case {
        const char* name;
        std::vector<ScriptedDevice::Piece> pieces;
        bool closeAfter;
        bool ok;
    };
    const Bytes whole = reply(16, 1, 16);
    const Case cases[] = {
        {"15 bytes", {{reply(15, 1, 15)}}, true, false},
        {"16 bytes, status 1", {{reply(16, 1, 16)}}, false, true},
        {"16 bytes, status 0", {{reply(16, 0, 16)}}, false, false},
        {"split, late",
         {{Bytes(whole.begin(), whole.begin() + 6), 500ms}, {Bytes(whole.begin() + 6, whole.end()), 150ms}},
         false,
         true},
        {"no length word", {{reply(16, 1, 0)}}, false, true},
        {"closed without a reply", {}, true, false},
    };
    for (const Case& c : cases) {
        ScriptedDevice device(c.pieces, c.closeAfter);
        CHikvisionNetMsgHandle handle(device.info());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(handle.loginHeartbeatReq(LoginInfo{}), c.ok) << c.name;
        if (c.pieces.empty()) {
            EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "a close ends the wait at once";
        }
    }
}

TEST(HikvisionTransport, UnreachableDeviceFailsEveryRequestAtOnce) {
    ServerInfo info;
    info.address = "127.0.0.1";
    {
        ScriptedDevice gone({}, true);
        info.port = gone.port();
    }
    CHikvisionNetMsgHandle handle(info);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(handle.loginReq());
    EXPECT_FALSE(handle.loginHeartbeatReq({}));
    EXPECT_FALSE(handle.logOutReq({}));
    EXPECT_FALSE(handle.startPtzReq(0, 24, {}, 4));
    EXPECT_FALSE(handle.startFindFile({}, 0, {}, {}, 10));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(handle.mediaHeartbeatReq({})) << "no stream runs";
}

const xlsim::HikLoginKeys kKeys = {
    "CONSTANT01", "CONSTANT02",
    "CONSTANT03", Bytes{0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0xef, 0xcd, 0xab, 0x89, 0x67, 0x45, 0x23, 0x01},
    "11111",      "222222"};

TEST(HikvisionTransport, LoginFormsTakeLongNamesAndChallengesWithZeroBytes) {
    xlsim::setLoginKeysInEnvironment(kKeys);
    RPC::Testing::rereadSettings();
    struct Case {
        const char* name;
        std::string user, password;
        bool challenges, zeroInChallenge;
        size_t challengeLength;
        uint32_t lastForm;
    };
    const Case cases[] = {
        {"encrypted, 40-character user, 20-character password", std::string(40, 'u'), std::string(20, 'p'), false,
         false, 16, SimHikvisionDevice::kLoginEncrypted},
        {"challenge with a zero byte", "admin", "secret", true, true, 16, SimHikvisionDevice::kLogin},
        {"challenge, empty password", "admin", "", true, false, 16, SimHikvisionDevice::kLogin},
        {"challenge longer than a login record", "admin", "secret", true, false, 128, SimHikvisionDevice::kLogin},
    };
    for (const Case& c : cases) {
        xlsim::HikDeviceOptions options;
        options.user = c.user;
        options.password = c.password;
        options.keys = kKeys;
        options.challenges = c.challenges;
        options.challengeHasZero = c.zeroInChallenge;
        options.challengeLength = c.challengeLength;
        SimHikvisionDevice device(options);
        device.start();
        ServerInfo info;
        info.address = "127.0.0.1";
        info.port = device.port();
        info.userName = c.user;
        info.password = c.password;
        CHikvisionNetMsgHandle handle(info);
        const auto record = handle.loginReq();
        ASSERT_TRUE(record) << c.name;
        EXPECT_EQ(record->userId, options.firstUserId);
        EXPECT_EQ(record->deviceName, options.deviceName);
        EXPECT_EQ(record->startChannel, options.startChannel);
        const auto requests = device.requests();
        EXPECT_EQ(requests.back().command, c.lastForm) << c.name;
        // A password that equals neither comparison password leaves the first request's field empty.
        EXPECT_EQ(Bytes(requests[0].bytes.begin() + 68, requests[0].bytes.end()), Bytes(16, 0));
    }
}

std::shared_ptr<CHikvisionSession> sessionOf(int deviceType, int channels, std::string name, int interMode = 0) {
    LoginInfo login;
    login.deviceType = deviceType;
    login.chanNum = channels;
    login.deviceName = std::move(name);
    login.interMode = interMode;
    return std::make_shared<CHikvisionSession>(login);
}

TEST(HikvisionTransport, RtspUrlsFollowTheDevicesForm) {
    ServerInfo info;
    info.address = "192.0.2.7";
    info.port = 8000;
    info.userName = "admin";
    info.password = "a:b@c/d%";
    struct Case {
        int channel, streamType, deviceType, channels;
        const char* name;
        int interMode;
        bool rtsp;
        const char* path;
    };
    const Case cases[] = {
        {2, 0, 195, 4, "", 0, true, "/h264/ch03/main/av_stream"},
        {5, 0, 195, 4, "", 0, true, "/h264/ch34/main/av_stream"},
        {0, 1, 0, 4, "DS-HDVR1", 1, true, "/mpeg4/ch17/sub/av_stream"},
        {0, 0, 0, 4, "", 1, true, "/h264/ch01/main/av_stream"},
        {11, 1, 0, 16, "", 0, false, "/h264/ch12/sub/av_stream"},
        {0, 2, 189, 1, "", 0, true, "/h264/ch01"},
    };
    for (const Case& c : cases) {
        const auto source = RPC::makeClosed<CHikvisionStreamSourceManager>(
            c.channel, info, sessionOf(c.deviceType, c.channels, c.name, c.interMode), c.streamType);
        EXPECT_EQ(source->usesRtsp(), c.rtsp) << c.path;
        EXPECT_EQ(source->streamUri(), std::string("rtsp://admin:a%3Ab%40c%2Fd%25@192.0.2.7:554") + c.path);
    }
}

TEST(HikvisionTransport, PlaybackPathGivesFileNameAndRemoteChannel) {
    ServerInfo info;
    const auto session = sessionOf(0, 4, "");
    const auto marked = RPC::makeClosed<CHikvisionFileStreamSourceManager>(
        info, "ch03-0001;2014-05-01 00:00:00;2014-05-01 01:00:00;RemoteChan:3 x", session);
    EXPECT_EQ(marked->fileName(), "ch03-0001");
    EXPECT_EQ(marked->remoteChannel(), 3);
    const auto unmarked = RPC::makeClosed<CHikvisionFileStreamSourceManager>(info, "ch03-0001;a;b", session);
    EXPECT_EQ(unmarked->remoteChannel(), 0);
    const auto bare =
        RPC::makeClosed<CHikvisionFileStreamSourceManager>(info, "RemoteChan:99999999999999999999", session);
    EXPECT_EQ(bare->fileName(), "RemoteChan:99999999999999999999");
    EXPECT_EQ(bare->remoteChannel(), 0) << "a number beyond range reads as none";
}

}  // namespace
