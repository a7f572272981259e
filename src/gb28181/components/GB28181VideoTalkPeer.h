// Voice talk and broadcast with a GB/T 28181 device. invite opens an audio call, "Broadcast" (we send) or
// "Talk" (both ways), from one local port: the host's audio packets leave from it as RTP (G.711 A-law, one
// packet each), and the device's audio that comes back to it reaches the callbacks of startRecv in the private
// frame format. hangup ends the call and releases everything.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "base/ClosedBeforeDestruction.h"
#include "base/FanOut.h"
#include "gb28181/media/GB28181AudioPacker.h"
#include "gb28181/signalling/GB28181Call.h"
#include "xenolink/IVideoTalkPeer.h"
#include "xenolink/ServerInfo.h"

namespace RPC::GB28181 {

class CGB28181UDPServer;

class CGB28181VideoTalkPeerManager final : public CClosedBeforeDestruction, public Quelto::VideoTalk::IVideoTalkPeer {
public:
    static constexpr std::chrono::milliseconds kAnswerWait{2000};
    enum TalkType : int { kTalk = 0, kBroadcast = 1 };

    CGB28181VideoTalkPeerManager(int, const Quelto::Component::ServerInfo& info);

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // Options: {"Type": "Broadcast"} broadcasts, anything else talks. True once the device has answered, and
    // at once, changing nothing, while a call is up.
    bool invite(const char* channel, const Json::Value& options) override;
    // False without a call; true when the call ended cleanly. Everything is released either way.
    bool hangup() override;
    // Starts receiving the device's audio for the callback; false without a call, or when 64 calls receive.
    bool startRecv(AudioProc proc) override;
    bool stop(AudioProc proc) override;
    // One audio packet of 1 to 8192 bytes to the device, as one RTP packet.
    bool put(const Quelto::Memory::CPacket& packet) override;

private:
    // Ends the call and its reception.
    void closeBeforeDestruction() override;
    bool receiveTalk();
    void OnTalk(const Quelto::Stream::CMediaFrame& frame);
    // Ends receiving and the call; true unless a due BYE could not be sent.
    bool releaseCall();

    const Quelto::Component::ServerInfo m_serverInfo;
    std::mutex m_controlMutex;  // invite, hangup, startRecv, stop
    std::mutex m_sendMutex;     // put, and the server's destination
    int m_Channel = 0;
    int m_port = 0;
    uint16_t m_devicePort = 0;
    std::string m_deviceIp;
    TalkType m_talkType = kTalk;
    std::atomic<bool> m_procAttached{false};
    uint32_t m_sequence = 0;
    CGB28181AudioPSPacker m_psPacker;
    CGB28181AudioRTPPacker m_rtpPacker;
    std::unique_ptr<CGB28181UDPServer> m_server;
    CGB28181Call m_call;
    // The first callback has the device's audio received, with m_controlMutex held; it is received until the
    // call ends, whatever the callbacks do.
    TFanOut<const Quelto::Stream::CMediaFrame&> m_procs{{.entry = "CGB28181VideoTalkPeerManager::startRecv",
                                                         .open = [this] { return receiveTalk(); },
                                                         .close = [] { return true; }},
                                                        Quelto::Bascor::kSlotFront};

    XL_CLOSED_BY_DELETE(CGB28181VideoTalkPeerManager);
};

}  // namespace RPC::GB28181
