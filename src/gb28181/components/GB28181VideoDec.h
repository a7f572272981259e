// A GB/T 28181 device used as a decoder: start asks it to open a channel (an INVITE in which we are the
// sender, offering the port we send from) and learns from its answer the port to send to; putPacket forwards
// the host's packets there unchanged, one datagram each, by UDP; stop ends the call.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "gb28181/signalling/GB28181Call.h"
#include "xenolink/IDevVideoDec.h"
#include "xenolink/ServerInfo.h"

namespace RPC::GB28181 {

class CGB28181UDPServer;

class CGB28181IVideoDec final : public Quelto::Media::IDevVideoDec {
public:
    static constexpr std::chrono::milliseconds kAnswerWait{3000};

    CGB28181IVideoDec(const Quelto::Component::ServerInfo& info, int channel);
    ~CGB28181IVideoDec() override;
    CGB28181IVideoDec(const CGB28181IVideoDec&) = delete;
    CGB28181IVideoDec& operator=(const CGB28181IVideoDec&) = delete;

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // True once the device has named its port; true at once while the channel is open.
    bool start() override;
    // True also when nothing was open.
    bool stop() override;
    bool reserved6() override { return true; }
    bool reserved7(int) override { return true; }
    bool putPacket(Quelto::Memory::CPacket& packet) override;

    int channel() const { return m_channel; }

private:
    void releaseCall();

    const int m_channel;
    const Quelto::Component::ServerInfo m_serverInfo;
    std::mutex m_mutex;  // start, stop and the destination
    uint16_t m_nvdPort = 0;
    std::string m_deviceIp;
    int m_port = 0;  // ours, from the pool
    std::unique_ptr<CGB28181UDPServer> m_server;
    CGB28181Call m_call;
};

}  // namespace RPC::GB28181
