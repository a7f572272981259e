#include "gb28181/media/GB28181StreamProcessManager.h"

#include <span>
#include <vector>

#include "gb28181/media/GB28181SocketServer.h"

namespace RPC::GB28181 {

GB28181StreamProcessManager& GB28181StreamProcessManager::instance() {
    static GB28181StreamProcessManager manager;
    return manager;
}

int GB28181StreamProcessManager::AddTask(GB28181SocketServer* server) { return m_pool.add(server); }

int GB28181StreamProcessManager::DecTask(GB28181SocketServer* server) {
    if (m_pool.remove(server) != 0)
        return -1;
    server->Close();
    return 0;
}

int GB28181StreamProcessManager::FinishTask(GB28181SocketServer* server) {
    // The reading thread first hands on what it has read and what waits in the socket or the TCP connection,
    // and then reads no more. It may be busy (another stream's frame procedure, which may be waiting for this
    // one), so the wait is bounded; the removal then stops it reading all the same.
    if (server != nullptr)
        m_pool.drain(server, kDrainWait);
    if (m_pool.remove(server) != 0)
        return -1;
    // What came since reaches the handle from this thread alone: first what the reading thread read but could
    // not hand on (when the wait above ran out while that thread was busy), then what waits in the socket or
    // the device's connection.
    std::vector<std::vector<uint8_t>> leftovers;
    {
        const auto& state = server->state();
        std::lock_guard lock(state->drainLock);
        leftovers.swap(state->leftovers);
    }
    for (const std::vector<uint8_t>& packet : leftovers)
        server->GetParseHandle().RTPPacketHandle(packet.data(), static_cast<int>(packet.size()));
    CRPCRTPParseHandle& handle = server->GetParseHandle();
    m_pool.readConnectionLeft(server, [&handle](std::span<const uint8_t> packet) {
        handle.RTPPacketHandle(packet.data(), static_cast<int>(packet.size()));
    });
    if (auto socket = server->datagramSocket()) {
        std::vector<uint8_t> datagram(65536);
        Quelto::Tramnet::CSockAddrIPv4 from;
        for (int got; (got = socket->Recv(datagram.data(), datagram.size(), &from)) > 0;)
            if (server->state()->fromDevice(from.GetIp()))
                server->GetParseHandle().RTPPacketHandle(datagram.data(), got);
    }
    server->GetParseHandle().flush();
    server->Close();
    return 0;
}

int GB28181StreamProcessManager::DropTask(GB28181SocketServer* server) { return m_pool.drop(server); }

size_t GB28181StreamProcessManager::TaskCount() const { return m_pool.count(); }

}  // namespace RPC::GB28181
