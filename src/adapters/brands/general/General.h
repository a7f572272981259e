// "General": any camera that serves RTSP at a URL the host already knows. The host gives the URLs with the
// stream's options; the configuration answers "Base" by whether the camera accepts a connection.
#pragma once

#include <mutex>
#include <string>

#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CGeneralMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;

    // "MainUrl", "SubUrl", and "protocol", which becomes the camera's transport byte (2: multicast).
    bool SetGenealRtspUrl(Json::Value& options) override;
    // The main URL for the main stream, the sub URL for any other; refused while it is empty.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The host knows the URL already.
    bool GetStreamUrl(Json::Value&) override { return false; }

private:
    std::mutex m_mutex;
    std::string m_mainUrl;
    std::string m_subUrl;
};

class CGeneralConfigOprManager final : public Kit::CConfigManager {
public:
    // Asks for "Base" once, as a first test of the camera.
    explicit CGeneralConfigOprManager(CHttpClient& http);

    // A "General" camera has no configuration file, defaults or change procedures: plain refusals.
    bool config(Json::Value&) override { return false; }
    bool deleteFile() override { return false; }
    bool saveFile() override { return false; }
    bool getDefault(const char*, Json::Value&) override { return false; }
    bool setDefault(const char*, const Json::Value&) override { return false; }
    bool attach(const char*, ChangeProc) override { return false; }
    bool attachVerify(const char*, ChangeProc) override { return false; }
    bool restore(const Json::Value&, int&) override { return false; }
    bool restoreExcept(const Json::Value&, int&) override { return false; }
    bool detach(const char*, ChangeProc) override { return false; }
    bool detachVerify(const char*, ChangeProc) override { return false; }

private:
    bool reachable(Json::Value& table);
};

}  // namespace RPC::HttpRtsp
