// Gives every brand's configuration manager arbitrary JSON through the host's setConfig, and its readers
// arbitrary CGI replies through getConfig: the camera is a peer on the loopback interface that answers every
// request with the reply bytes of the input. Input: the choice of brand, of table and of direction, a record
// with the reply, then the table's JSON text.
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "LoopbackPeer.h"
#include "adapters/core/HttpRtspComponentLibrary.h"
#include "adapters/kit/BrandTable.h"
#include "base/Json.h"
#include "xenolink/Component.h"
#include "xenolink/IConfigManager.h"

using Quelto::Component::ClassID;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;
using Quelto::Manager::IConfigManager;

namespace {

std::mutex g_replyLock;
std::string g_reply;

// Reads the request head and any body that its Content-Length announces, then answers with the reply.
void answer(int socket) {
    std::string request;
    char buffer[4096];
    for (;;) {
        const size_t got = XlFuzz::LoopbackPeer::readSome(socket, buffer, sizeof buffer, 200);
        if (got == 0)
            return;
        request.append(buffer, got);
        const size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos)
            continue;
        const size_t length = request.find("Content-Length:");
        const size_t body = length == std::string::npos || length > end ? 0 : std::stoul(request.substr(length + 15));
        if (request.size() >= end + 4 + body)
            break;
    }
    std::string reply;
    {
        std::lock_guard lock(g_replyLock);
        reply = g_reply;
    }
    XlFuzz::LoopbackPeer::writeAll(socket, reply);
}

struct Brands {
    XlFuzz::LoopbackPeer peer{answer};
    std::vector<std::string> names;
    std::map<std::string, TComPtr<IConfigManager>> managers;

    Brands() {
        RPC::HttpRtsp::initComponentLibrary();
        for (const auto* row : RPC::HttpRtsp::Kit::brandTable())
            for (const auto factory : row->factories)
                if (factory == RPC::HttpRtsp::Kit::Factory::config)
                    names.emplace_back(row->name);
    }

    // A client for the brand on first use, which the manager keeps alive.
    IConfigManager* manager(const std::string& brand) {
        auto& manager = managers[brand];
        if (manager.empty()) {
            ServerInfo camera;
            camera.address = "127.0.0.1";
            camera.port = peer.port();
            camera.userName = "admin";
            camera.password = "4321";
            auto client = Quelto::Component::createClient(ClassID(brand.c_str()), camera);
            if (client.empty())
                return nullptr;
            manager = Quelto::Component::getComponentInstance<IConfigManager>(ClassID(brand.c_str()), camera);
        }
        return manager.empty() ? nullptr : manager.operator->();
    }
};

constexpr const char* kTables[] = {
    "Base",         "Capability",   "Encode",     "TimeSync", "VideoWidget", "ALL",     "BlindDetect",
    "MotionDetect", "ChannelTitle", "VideoColor", "OSD",      "PrivacyMask", "NetWork", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Brands brands;
    XlFuzz::Input input(data, size);
    const uint8_t brand = input.byte();
    const uint8_t table = input.byte();
    {
        const auto reply = input.recordText();
        std::lock_guard lock(g_replyLock);
        g_reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(reply.size()) + "\r\n\r\n";
        g_reply += reply;
    }
    if (brands.names.empty())
        XlFuzz::setUpFailed("the brand table lists no configuration manager");
    IConfigManager* manager = brands.manager(brands.names[brand % brands.names.size()]);
    if (manager == nullptr)
        return 0;
    const char* name = kTables[table % std::size(kTables)];
    if (table & 0x80) {
        Json::Value read;
        manager->getConfig(name, read);
        return 0;
    }
    Json::Value value;
    if (!RPC::parseJson(input.restText(), value))
        return 0;
    int result = 0;
    manager->setConfig(name, value, result, 0);
    return 0;
}
