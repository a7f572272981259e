// CPKNC cameras: the stream and PTZ of their family (adapters/kit/CpkncFamily.h), motion read from
// "/motion/motion.cgi" on port 80, settings through "/cgi-bin/admin/param.cgi", and the camera's microphone from
// "/audio/receive.cgi".
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/CpkncFamily.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/SideObjects.h"
#include "base/ClosedBeforeDestruction.h"
#include "base/FanOut.h"
#include "platform/net/TcpConnection.h"
#include "xenolink/MediaFrame.h"
#include "xenolink/Timer.h"

namespace RPC::HttpRtsp {

// The first procedure adds a default motion window on the camera, then holds a connection to its port 80 on
// which the camera reports motion levels, read every 3000 ms: a level above 25 is a "MoveDetection" on index
// 0, a start and a stop one second later. A connection the camera closed is made again on the next tick, with
// only the report request, since every set-up adds a window.
class CCPKNCEventHandle : public Kit::CEventHandle {
public:
    explicit CCPKNCEventHandle(CHttpClient& http);

    bool attach(const EventProc& proc) override;
    using CEventHandle::attach;
    // Reports nothing to the procedures: true.
    bool notify(const std::string&, int, Action, const Json::Value*, const Json::Value*) override { return true; }

    // Whether a report holds a "level" above 25.
    static bool isMotionAlarm(std::string_view text);

    static constexpr const char* kReportUri = "/motion/motion.cgi?group=0";
    static constexpr uint32_t kPulseMs = 1000;

private:
    void HttpAlarmSetup();
    void onData(std::string& buffer);

    Kit::PulseReporter m_pulse;

    XL_CLOSED_BY_DELETE(CCPKNCEventHandle) = default;
};

// "Base", "Capability" (and "ALL") and "Encode"; "Encode" (any name that begins with it) is written. The
// camera has eight stream profiles, one for each of four sizes in each stream role; the host's sizes, kept in
// the device cache, say which are read and written.
class CCPKNCConfigOprManager : public Kit::CConfigManager {
public:
    // Any name that begins with "Encode" writes "Encode".
    explicit CCPKNCConfigOprManager(CHttpClient& http);

    // The host's name of a camera resolution; "unsupported" for one it has no name for.
    static std::string ResolveResolution(const std::string& resolution);
    // The profile of a size "WxH" followed by "main" or "extra" (0 to 7); -1 for none.
    static int findPosNVRResolution(const std::string& key);

private:
    // The body of a reply with status 200.
    std::optional<std::string> sendGetRequest(const std::string& target, Kit::ReplyPolicy policy);
    bool getBaseInformation(Json::Value& table);
    bool getCapabilityInformation(Json::Value& table);
    bool getConfigEncode(Json::Value& table);
    bool setConfigEncode(const Json::Value& table);
};

// The camera's microphone: "/audio/receive.cgi" on a plain connection to the camera's HTTP port, a multipart
// reply cut into audio chunks, each handed to the host as a QLAV audio frame. The first procedure starts the
// reception and the last stop ends it; a reception that the camera ended starts again with the next startRecv.
// invite opens the transmit request; no audio is sent.
class CCPKNCVideoTalkPeer final : public CClosedBeforeDestruction, public Kit::CTalkPeer {
public:
    explicit CCPKNCVideoTalkPeer(CHttpClient& http);

    bool invite(const char* channel, const Json::Value& options) override;
    bool hangup() override;
    bool startRecv(AudioProc proc) override;
    bool stop(AudioProc proc) override;
    bool put(const Quelto::Memory::CPacket&) override { return false; }

    // Requests, sent as they stand: no line end after the last header and no empty line.
    static constexpr std::string_view kTransmitRequest = "POST /audio/transmit.cgi HTTP/1.1\r\nConnection: Keep-Alive";
    static constexpr std::string_view kReceiveRequest = "GET /audio/receive.cgi HTTP/1.1\r\nConnection: Keep-Alive";
    static constexpr size_t kBufferSize = 3072;
    // The head of each part, skipped by its length.
    static constexpr size_t kPartHeadSize = 31;

    // The QLAV audio frame of one chunk.
    static Quelto::Stream::CMediaFrame audioFrame(std::string_view chunk, uint32_t sequence);

    // Cuts every complete part out of `buffer` and hands each chunk to `emit`; what follows the last complete
    // part stays. `open` says whether the part at the front has been found already.
    template <class Emit>
    static void cutParts(std::string& buffer, const std::string& boundary, bool& open, size_t& openAt, Emit&& emit);

private:
    // One run of the receiving thread.
    struct Reception {
        std::atomic<bool> stop{false};
    };

    // Hangs up and ends the reception, before the connection and the thread go.
    void closeBeforeDestruction() override;
    // The fan-out's hooks.
    bool openReception();
    bool closeReception();
    void receive(Reception& reception);
    // Waits, with the lock released, for a thread that has ended or been asked to; from that very thread,
    // lets it go.
    void joinThread(std::unique_lock<std::mutex>& lock);
    bool onReceptionThread() const { return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id(); }

    std::mutex m_mutex;  // the reception's thread and the transmit connection
    std::shared_ptr<Reception> m_reception;
    std::thread m_thread;
    std::unique_ptr<Quelto::Tramnet::CTcpConnection> m_transmit;
    TFanOut<const Quelto::Stream::CMediaFrame&> m_talk{{.entry = "CCPKNCVideoTalkPeer::startRecv",
                                                        .open = [this] { return openReception(); },
                                                        .close = [this] { return closeReception(); }}};

    XL_CLOSED_BY_DELETE(CCPKNCVideoTalkPeer) = default;
};

template <class Emit>
void CCPKNCVideoTalkPeer::cutParts(std::string& buffer, const std::string& boundary, bool& open, size_t& openAt,
                                   Emit&& emit) {
    for (;;) {
        if (!open) {
            const size_t at = buffer.find(boundary);
            if (at == std::string::npos)
                return;
            open = true;
            openAt = at + boundary.size();
        }
        const size_t next = buffer.find(boundary, openAt);
        if (next == std::string::npos)
            return;
        const size_t begin = openAt + kPartHeadSize;
        const size_t end = next >= 2 ? next - 2 : 0;
        if (end > begin)
            emit(std::string_view(buffer).substr(begin, end - begin));
        buffer.erase(0, std::max(end, openAt));  // always past the opening, so that each round moves on
        open = false;
    }
}

}  // namespace RPC::HttpRtsp
