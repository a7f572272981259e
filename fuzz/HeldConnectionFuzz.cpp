// Drives the kit's held connection, the source of the brands' motion streams, as a camera would: the camera is
// a peer on the loopback interface that answers each connection with the next record of the input (a reply
// head, a 401 with its challenge, stream bytes) and closes. What the source hands on goes to the brands'
// readers of such streams, as their hooks do.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "LoopbackPeer.h"
#include "adapters/brands/airlive/Airlive.h"
#include "adapters/kit/AlarmSources.h"
#include "base/HttpClient.h"
#include "xenolink/ServerInfo.h"

using namespace RPC::HttpRtsp;

namespace {

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<std::string> g_replies;
size_t g_next = 0;
bool g_cameraFirst = false;
bool g_lost = false;

void answer(int socket) {
    std::string reply;
    bool speaksFirst = false;
    {
        std::lock_guard lock(g_lock);
        if (g_next < g_replies.size())
            reply = g_replies[g_next++];
        speaksFirst = g_cameraFirst;
    }
    char buffer[2048];
    if (!speaksFirst && XlFuzz::LoopbackPeer::readSome(socket, buffer, sizeof buffer, 1000) == 0)
        return;
    XlFuzz::LoopbackPeer::writeAll(socket, reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static XlFuzz::LoopbackPeer peer(answer);
    XlFuzz::Input input(data, size);
    const uint8_t choice = input.byte();
    {
        std::lock_guard lock(g_lock);
        g_replies.clear();
        for (int i = 0; i < 3 && !input.empty(); ++i)
            g_replies.emplace_back(input.recordText());
        g_next = 0;
        g_cameraFirst = choice & 1;
        g_lost = false;
    }
    Quelto::Component::ServerInfo server;
    server.address = "127.0.0.1";
    server.port = peer.port();
    server.userName = "admin";
    server.password = "4321";
    CHttpClient http(server);
    const Kit::Camera camera(http);

    std::string records;
    Kit::HeldConnectionSource::Hooks hooks;
    if (!(choice & 1))
        hooks.request = [&camera](const std::optional<Kit::Challenge>& challenge) {
            std::string request = "GET /cgi-bin/motion HTTP/1.1\r\nHost: 127.0.0.1\r\n";
            if (challenge) {
                const std::string authorization =
                    Kit::heldDigestAuthorization(camera, *challenge, "GET", "/cgi-bin/motion");
                if (!authorization.empty())
                    request += authorization + "\r\n";
            }
            return request + "\r\n";
        };
    hooks.onData = [&records, choice](std::string& buffer) {
        records += buffer;
        CAirliveEventHandle::takeRecords(records, choice >> 1 & 1);
        buffer.clear();
    };
    hooks.onLost = [] {
        std::lock_guard lock(g_lock);
        g_lost = true;
        g_changed.notify_all();
    };
    const auto source = RPC::makeClosed<Kit::HeldConnectionSource>(
        camera, "FuzzHeld", Kit::Timing{.delayMs = 0, .periodMs = 5, .timeoutMs = 0}, hooks, peer.port());
    if (source->open()) {
        std::unique_lock lock(g_lock);
        g_changed.wait_for(lock, std::chrono::seconds(2), [] { return g_lost; });
    }
    source->close();
    return 0;
}
