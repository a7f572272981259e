/*
 * Carries Pelco-D frames to a camera's serial port in two stages: a hook asks the camera to open
 * its tunnel, then a connection to m_port takes the bytes. pelcoRequest turns a typed command into
 * a request, send builds the frame from it, and sendFrame brings up whichever stage is down and
 * writes. The stages are tracked apart, since the connection may close while the tunnel stays
 * open. sendFrame and disconnect take m_mutex around this state.
 */
#include "adapters/kit/SerialTunnel.h"

#include <chrono>

#include "base/Log.h"

namespace RPC::HttpRtsp::Kit {

SerialTunnel::SerialTunnel(Camera camera, uint16_t port, Hooks hooks)
    : m_camera(camera), m_port(port), m_hooks(std::move(hooks)) {}

SerialTunnel::~SerialTunnel() { disconnect(); }

// Leaves m_tunnelOpen alone and calls no hook, so a later frame connects again without asking the
// camera to open the tunnel.
void SerialTunnel::disconnect() {
    std::lock_guard lock(m_mutex);
    m_connection.close();
}

// Expects the caller to hold m_mutex, as sendFrame does.
bool SerialTunnel::ensureOpen() {
    if (!m_tunnelOpen) {
        // Without an open hook the tunnel counts as open. After a refusal m_tunnelOpen stays
        // false, so the next frame asks again.
        if (m_hooks.open && !m_hooks.open(m_camera.localAddress())) {
            XL_LOG(kLogError, "send open %u error!!\n", static_cast<unsigned>(m_port));
            return false;
        }
        XL_LOG(kLogInfo, "send open %u OK!!\n", static_cast<unsigned>(m_port));
        m_tunnelOpen = true;
    }
    if (!m_connection.isOpen()) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectWaitMs);
        if (!m_connection.connect(m_camera.address(), m_port, deadline)) {
            XL_LOG(kLogError, "SerialTunnel: Connect failed!\n");
            return false;
        }
    }
    return true;
}

bool SerialTunnel::sendFrame(const CPelcoDProtocol::Frame& frame) {
    std::lock_guard lock(m_mutex);
    // Takes both stages down, so the next frame begins with the open hook. The hooks run with
    // m_mutex held and must not call back into sendFrame or disconnect.
    const auto failed = [&] {
        XL_LOG(kLogError, "sendData error!!\n");
        m_connection.close();
        if (m_hooks.close)
            m_hooks.close();
        m_tunnelOpen = false;
        return false;
    };
    if (!ensureOpen()) {
        // With a connection per frame, one that cannot be made fails like a write; a tunnel that the camera
        // would not open has nothing to close.
        if (m_hooks.connectionPerFrame && m_tunnelOpen)
            return failed();
        // Where connections are kept, a failed connect leaves the tunnel marked open, and the next
        // frame retries just the connection.
        return false;
    }
    // A fresh deadline: connecting has its own, so one frame may wait for kConnectWaitMs twice,
    // besides the time its hooks take.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectWaitMs);
    if (m_connection.sendAll(frame.data(), frame.size(), deadline) != Quelto::Tramnet::NetStatus::ok)
        return failed();
    // Closes the connection alone; m_tunnelOpen stays true, so the next frame connects without the
    // open hook.
    if (m_hooks.connectionPerFrame)
        m_connection.close();
    return true;
}

bool SerialTunnel::send(const Json::Value& request) {
    const std::optional<CPelcoDProtocol::Frame> frame = CPelcoDProtocol::build(request);
    if (!frame) {
        XL_LOG(kLogError, "get Pelco D protocol content failed\n");
        return false;
    }
    return sendFrame(*frame);
}

// The speed becomes a fraction of fullSpeed, the brand's highest step: 4 with a fullSpeed of 8
// gives 0.5. Nothing comes back for the automatic pan.
std::optional<Json::Value> pelcoRequest(const PtzCommand& command, double fullSpeed) {
    const char* name = nullptr;
    // There is no default label, so a compiler that checks enum switches can report a new word; an
    // unmapped one leaves name null and is refused below.
    switch (command.word) {
        case PtzWord::left:
            name = "PanLeft";
            break;
        case PtzWord::right:
            name = "PanRight";
            break;
        case PtzWord::up:
            name = "TileUp";
            break;
        case PtzWord::down:
            name = "TileDown";
            break;
        case PtzWord::leftUp:
            name = "LeftUp";
            break;
        case PtzWord::leftDown:
            name = "LeftDown";
            break;
        case PtzWord::rightUp:
            name = "RightUp";
            break;
        case PtzWord::rightDown:
            name = "RightDown";
            break;
        case PtzWord::stop:
            name = "Stop";
            break;
        case PtzWord::wide:
            name = "ZoomWide";
            break;
        case PtzWord::tele:
            name = "ZoomTele";
            break;
        case PtzWord::nearer:
            name = "FocusNear";
            break;
        case PtzWord::farther:
            name = "FocusFar";
            break;
        case PtzWord::smaller:
            name = "IrisSmall";
            break;
        case PtzWord::larger:
            name = "IrisLarge";
            break;
        case PtzWord::set:
            name = "SetPreset";
            break;
        case PtzWord::goTo:
            name = "GoToPreset";
            break;
        case PtzWord::clean:
            name = "ClearPreset";
            break;
        case PtzWord::autoPanOn:
        case PtzWord::autoPanOff:
            break;  // Pelco-D has no word for it
    }
    if (name == nullptr)
        return std::nullopt;
    Json::Value request(Json::objectValue);
    request["Command"] = name;
    // The test of fullSpeed comes before the division, so 0 or less gives speed 0.0 instead of
    // dividing by it.
    request["Speed"] = command.word == PtzWord::stop || fullSpeed <= 0 ? 0.0 : command.speed / fullSpeed;
    if (command.kind == PtzKind::preset)
        request["Preset"] = command.index;
    return request;
}

}  // namespace RPC::HttpRtsp::Kit
