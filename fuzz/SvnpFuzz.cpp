// Drives the reading of what a Samsung camera answers on its SVNP port: the login reply, then the replies to a
// text item's read and write. The camera is a peer on the loopback interface that answers each request with
// the next record of the input; a reply that its head does not announce whole ends the connection, as a
// camera that stops sending would.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "LoopbackPeer.h"
#include "adapters/brands/samsung/SvnpClient.h"

using RPC::HttpRtsp::CSVNPOsdMessage;

namespace {

std::mutex g_lock;
std::vector<std::string> g_replies;

bool announcedWhole(std::string_view reply) {
    if (reply.size() < CSVNPOsdMessage::kHeadSize)
        return false;
    uint32_t body = 0;
    for (int i = 3; i >= 0; --i)
        body = body << 8 | static_cast<uint8_t>(reply[23 + i]);
    return reply.size() == CSVNPOsdMessage::kHeadSize + uint64_t{body};
}

void answer(int socket) {
    std::vector<std::string> replies;
    {
        std::lock_guard lock(g_lock);
        replies = g_replies;
    }
    char buffer[1024];
    for (const auto& reply : replies) {
        if (XlFuzz::LoopbackPeer::readSome(socket, buffer, sizeof buffer, 1000) == 0)
            return;
        XlFuzz::LoopbackPeer::writeAll(socket, reply);
        if (!announcedWhole(reply))
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static XlFuzz::LoopbackPeer peer(answer);
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    {
        std::lock_guard lock(g_lock);
        g_replies.clear();
        for (int i = 0; i < 3; ++i)
            g_replies.emplace_back(input.recordText());
    }
    RPC::HttpRtsp::SvnpKeys keys{.userSeed = "0123456789",
                                 .passwordSeed = "abcdefghijklm",
                                 .table = std::vector<uint8_t>(RPC::HttpRtsp::SvnpKeys::kTableLength, 7)};
    CSVNPOsdMessage session(keys);
    if (!session.svnpLogin("admin", "4321", "127.0.0.1", peer.port()))
        return 0;
    if (choice & 1)
        session.svnpSetOsdMsg(1, "Gate", 2, 3);
    else
        session.svnpGetOsdMsg(1, choice >> 1);
    session.svnpClose();
    return 0;
}
