// ACTi cameras: one RTSP stream at the bare "rtsp://address:port", over UDP; PTZ through "/cgi-bin/encoder"
// with the credentials in the query; and a configuration that sets the camera up for streaming and publishes
// its RTSP port.
#pragma once

#include "adapters/kit/BasicPtzControl.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CACTiMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CACTiMediaSession) = default;
};

// Eight pan directions, zoom, stop, and presets 0 to 32; everything else is not supported.
class CACTiPtzCtrl final : public Kit::CBasicPtzControl {
public:
    explicit CACTiPtzCtrl(CHttpClient& http);

    bool setPreset(int preset, const char* name) override;
    bool gotoPreset(int preset) override;
    bool removePreset(int preset) override;
    // The camera has no lens steps.
    bool focusManually(float) override { return notSupportedHere("focusManually"); }
    bool adjustIris(float) override { return notSupportedHere("adjustIris"); }
    using CBasicPtzControl::setPreset;

    // The highest preset number the camera stores.
    static constexpr int kMaxPreset = 32;

protected:
    bool send(const Kit::PtzCommand& command) override;
    bool sendStop(const Kit::PtzCommand& running) override;

private:
    bool sendQuery(Kit::PtzCommand const& command, bool starting);
};

// Sets the camera to one H.264 stream and reads its RTSP port into the device cache, at creation and at each
// "Base" read. No other table is served.
class CACTiConfigOprManager final : public Kit::CConfigManager {
public:
    explicit CACTiConfigOprManager(CHttpClient& http);

    // The RTSP port that a port reply names between single quotes; 554 for none, 0 or one out of range.
    static unsigned portOf(const std::string& body);

private:
    bool readBase(Json::Value& table);
};

}  // namespace RPC::HttpRtsp
