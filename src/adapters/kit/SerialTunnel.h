// Pelco-D over a serial line that the camera passes through to a TCP port (the Sony SNC-VB635 on 5000, JVC on
// 49152). The brand tells the camera to open the tunnel; the kit keeps one connection open between commands (or
// makes one per frame, where the camera wants that) and writes one 7-byte frame per command. A failed write
// closes the connection and the tunnel, so the next command opens both again.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include <json/json.h>

#include "adapters/core/PelcoDProtocol.h"
#include "adapters/kit/Camera.h"
#include "adapters/kit/PtzCommand.h"
#include "platform/net/TcpConnection.h"

namespace RPC::HttpRtsp::Kit {

class SerialTunnel {
public:
    struct Hooks {
        // Tells the camera to open the tunnel; it gets the local address of the route to the camera.
        std::function<bool(const std::string& localAddress)> open{};
        // Tells the camera to close it; optional.
        std::function<void()> close{};
        // Each frame goes on a connection of its own, closed once the frame is written; a connection that
        // cannot be made then fails the frame like a failed write.
        bool connectionPerFrame = false;
    };

    SerialTunnel(Camera camera, uint16_t port, Hooks hooks);
    ~SerialTunnel();

    // Builds the frame of a Pelco-D request ({"Command": "TileUp", "Speed": 0.5}) and writes it.
    bool send(const Json::Value& request);
    bool sendFrame(const CPelcoDProtocol::Frame& frame);
    // Closes the connection without telling the camera.
    void disconnect();

    static constexpr uint32_t kConnectWaitMs = 3000;

private:
    bool ensureOpen();  // with m_mutex held

    Camera m_camera;
    uint16_t m_port;
    Hooks m_hooks;
    std::mutex m_mutex;
    bool m_tunnelOpen = false;
    Quelto::Tramnet::CTcpConnection m_connection;
};

// The Pelco-D request of a typed command: "PanLeft", "TileUp", "ZoomTele", "SetPreset" with "Preset", and so
// on, with "Speed" = speed / `fullSpeed`; nothing for a command Pelco-D lacks.
std::optional<Json::Value> pelcoRequest(const PtzCommand& command, double fullSpeed);

}  // namespace RPC::HttpRtsp::Kit
