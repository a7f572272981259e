#include "gb28181/media/GB28181StreamProcessManager.h"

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
    // The reading thread first hands on what it has read: a batch of datagrams, or what a TCP connection
    // holds. Taken out of the pool in the middle of a batch, the rest of that batch would be lost.
    if (server != nullptr)
        m_pool.drain(server, kDrainWait);
    if (m_pool.remove(server) != 0)
        return -1;
    // The pool no longer feeds the handle, so this thread alone does.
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
