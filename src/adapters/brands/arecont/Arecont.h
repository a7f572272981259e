// Arecont cameras: the whole stream description rides in the RTSP URL ("h264.sdp" with resolution mode, image
// window, bit rate, frame rate, quantiser and a session number), built from the model and the encoder settings
// the host last chose; motion is polled from "/get?mdresult". The camera is asked only for its model: its
// capabilities come from a table of model families, and "Encode" settings stay in the device cache, where
// the media session takes them from.
#pragma once

#include <mutex>
#include <optional>
#include <string>

#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

class CArecontMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    // Nothing without a cached model, or when default settings cannot be stored.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    // The parameters of one stream request, before the URL is built.
    struct Request {
        unsigned width = 1280;
        unsigned height = 960;
        unsigned fps = 25;
        unsigned bitRate = 1024;
        unsigned qp = 16;
        unsigned session = 1;
        std::string mode = "full";
    };
    // The URL for `model`, on `channel`, from a request.
    static std::string url(const std::string& address, unsigned port, const std::string& model, int channel,
                           const Request& request);

    XL_CLOSED_BY_DELETE(CArecontMediaSession) = default;
};

// "MoveDetection" from "/get?mdresult" every 5 s: a report of motion starts it again at every poll, "no motion"
// ends it.
class CArecontEventHandle final : public Kit::CEventHandle {
public:
    explicit CArecontEventHandle(CHttpClient& http);

    // Whether a reply body reports motion (true), its end (false), or neither.
    static std::optional<bool> judge(const std::string& body);

private:
    void poll();

    Kit::RepeatReporter m_reporter;

    XL_CLOSED_BY_DELETE(CArecontEventHandle);
};

class CArecontConfigOprManager final : public Kit::CConfigManager {
public:
    // Reads "Base" once, so that the camera's model is known.
    explicit CArecontConfigOprManager(CHttpClient& http);

private:
    bool readBase(Json::Value& table);
    bool readCapability(Json::Value& table);
    bool readEncode(Json::Value& table);
    bool writeEncode(const Json::Value& table, int& result);
    std::string model() const;

    mutable std::mutex m_mutex;  // the model
    std::string m_model;
};

}  // namespace RPC::HttpRtsp
