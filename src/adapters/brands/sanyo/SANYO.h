// SANYO cameras: one H.264 stream on port 554, a lens control (zoom, focus and an iris value the control keeps
// itself) behind a session cookie, and the configuration of the VCC-HD4000, whose stream layout follows the
// aspect ratio the camera reports.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "adapters/kit/CommandPtzControl.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

// "/VideoInput/1/h264/1" on port 554, whatever the cache holds, and "/ch_<channel + 1>" above channel 0. The
// camera has no extra stream here.
class CSANYOMediaSession final : public Kit::CRtspMediaSession {
public:
    CSANYOMediaSession(CHttpClient& http, int channel, Quelto::Media::VideoGroupMode mode,
                       Quelto::Media::StreamType type);
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.
    // The "ModelName" of the base information that the device cache holds; false while it holds none.
    // Hiding the base's table overload is meant: it is private, and the host reaches it through the base.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    bool GetManuFactoryModel(std::string& model);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif

    XL_CLOSED_BY_DELETE(CSANYOMediaSession) = default;
};

// Commands go to "/cgi-bin/opecmd.cgi?ope=<operation>&<milliseconds>" with the NOBSESS cookie that
// "/cgi-bin/lang.cgi?" hands out, fetched anew for each command. Zoom runs until stopped; focus and iris are
// one step each, and after one of them further focus or iris commands are taken as done until a stop. The
// iris value (0 to 100) is the control's own: building the control opens it one step, from 40 to 41. Each
// request goes on a connection of its own, beside the camera's shared client.
class CSANYOPtzCtrl final : public Kit::CCommandPtzControl {
public:
    explicit CSANYOPtzCtrl(CHttpClient& http);

    // {"Iris": ...}, else {"Zoom": ...}, else {"Focus": ...}; the word alone chooses the operation.
    bool start(int channel, Json::Value& command) override;
    // Stops a zoom ("Wide" or "Tele"); false for anything else, which has nothing to stop.
    bool stop(int channel, Json::Value& command) override;

    int irisValue() const;

private:
    // The NOBSESS value of the cookie page; nothing when the camera handed none out.
    std::optional<std::string> fetchCookie() const;
    bool sendOperation(const std::string& cookie, const std::string& operation) const;
    // The operation of a command word, moving the iris value for "Large" and "Small"; nothing for another word.
    std::optional<std::string> operationFor(std::string_view word);

    mutable std::mutex m_mutex;  // the two below
    bool m_stopped = true;
    int m_iris = 40;
};

// "Base" from "/cgi-bin/cam_set.cgi?status=1", and "Capability" and "Encode" from
// "/cgi-bin/codec_stream.cgi?status=1", for the VCC-HD4000 alone. "Capability" learns the aspect ratio code
// that "Encode" needs, and needs the model that "Base" stored in the device cache.
class CSANYOConfigOprManager final : public Kit::CConfigManager {
public:
    explicit CSANYOConfigOprManager(CHttpClient& http);

    // The camera's code of a size in the list of the learned aspect ratio (H.264 or MJPEG where the ratio has
    // both); nothing for a size outside it or without a known ratio. Sizes match by pixel count.
    std::optional<int> ResolutionToSANYO(int width, int height, bool h264) const;

private:
    struct Learned {
        std::string model;
        std::string tvFormat;
        std::string aspectRatio;
    };

    bool getBaseInformation(Json::Value& table);
    bool getCapabilityInformation(Json::Value& table);
    bool getConfigEncode(Json::Value& table);
    bool setConfigEncode(const Json::Value& table);
    // The body of a status page; nothing when the request failed or the body is empty.
    std::optional<std::string> statusPage(const char* target, const char* failure) const;
    Learned learned() const;

    mutable std::mutex m_mutex;  // what the reads learned
    Learned m_learned;
};

}  // namespace RPC::HttpRtsp
