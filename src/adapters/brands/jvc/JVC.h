// JVC cameras: RTSP streams on "/PSIA/Streaming/channels/N", or a plain HTTP MPEG-4 stream on the VN-V685U;
// PTZ through the camera's "/api/param?" interface or Pelco-D through its serial tunnel on port 49152; motion
// and input events pushed to port 8686; base information and encoder settings through "/api/param?".
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/kit/BasicPtzControl.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"
#include "adapters/kit/SerialTunnel.h"

namespace RPC {
class CHttpMediaClient;
}

namespace RPC::HttpRtsp {

namespace Jvc {

// The one model that streams MPEG-4 over plain HTTP, has no extra stream and numbers its encoder 2.
inline constexpr std::string_view kHttpModel = "VN-V685U";

// A GET of the camera's parameter interface; false for a status other than 200, and for the body "NG", with
// which the camera refuses a parameter.
std::optional<Kit::CgiReply> get(const Kit::Camera& camera, const Kit::Query& query, std::string_view who,
                                 bool keepAlive = false);

// The value of `key` in a reply of the parameter interface ("encode(1).type=h264high&200 OK"): the key
// matched whole, one separator character, and the text up to `terminator`.
std::optional<std::string> replyValue(std::string_view body, std::string_view key, std::string_view terminator);

}  // namespace Jvc

// The RTSP stream of every model but the VN-V685U, whose main stream is read over HTTP, one connection for all
// its callbacks; nothing plays before the configuration manager has stored the camera's model.
class CJVCMediaSession final : public Kit::CRtspMediaSession {
public:
    CJVCMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                     Quelto::Media::StreamType type);

    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    bool StartMediaSession(FrameProc proc) override;
    bool StopMediaSession(FrameProc proc) override;

    // The request of the HTTP stream; `authority` is what its Host header names.
    static std::string httpRequest(const std::string& authority);

private:
    bool GetManuFactoryModel(Json::Value& model) override;
    bool startHttp(const FrameProc& proc);

    std::mutex m_httpMutex;  // the HTTP stream and its callbacks
    std::shared_ptr<CHttpMediaClient> m_http;
    std::vector<FrameProc> m_httpProcs;
    // Clients whose stream a callback ended, kept until their thread is over: deleting one waits for it.
    std::vector<std::shared_ptr<CHttpMediaClient>> m_stoppedHttp;

    XL_CLOSED_BY_DELETE(CJVCMediaSession);
};

// Three roads chosen by the model: the VN-V models move through "/api/param?", the VN-H models through Pelco-D
// frames on their serial tunnel, and every other model takes commands and drops them.
class CJVCPtzCtrl final : public Kit::CBasicPtzControl {
public:
    explicit CJVCPtzCtrl(CHttpClient& http);

    enum class Road { unknown, none, api, serial };
    // The road of a model; unknown while no model is stored.
    static Road roadOf(const std::optional<std::string>& model);

    bool moveContinuously(const Space& speed, int) override;
    bool stopMove() override;
    bool start(int channel, Json::Value& command) override;
    bool stop(int channel, Json::Value& command) override;
    using CBasicPtzControl::moveContinuously;

    static constexpr uint16_t kTunnelPort = 49152;

protected:
    bool send(const Kit::PtzCommand& command) override;
    bool sendStop(const Kit::PtzCommand& running) override;
    bool noRunningStop() override;

private:
    Road road() const;
    bool sendApi(const std::string& parameters, const char* what);
    bool sendSerial(const Kit::PtzCommand& command);
    bool openTunnel(const std::string& localAddress);
    void closeTunnel();

    Kit::SerialTunnel m_tunnel;
};

// Motion and the four input edges are pushed to port 8686 under "jvc-cgi-bin"; the pushes are only logged, so
// the host's procedures hear only what notify tells them.
class CJVCEventHandle final : public Kit::CEventHandle {
public:
    explicit CJVCEventHandle(CHttpClient& http);

private:
    bool setUp(const std::string& localAddress);

    XL_CLOSED_BY_DELETE(CJVCEventHandle) = default;
};

// "Base", "Capability" from the model's built-in table, and "Encode" of both streams, read and written.
class CJVCConfigOprManager final : public Kit::CConfigManager {
public:
    explicit CJVCConfigOprManager(CHttpClient& http);

private:
    bool readBase(Json::Value& table);
    bool readCapability(Json::Value& table);
    bool readEncode(Json::Value& table);
    bool writeEncode(const Json::Value& table, int& result);
};

}  // namespace RPC::HttpRtsp
