// Airlive cameras speak one of two CGI dialects: "1.3MP_SDK" ("/param.cgi", numbered stream profiles that pair a
// codec with a size) and "VGA_SDK" ("/cgi-bin/view/param", one stream). The configuration manager finds out which
// and stores it in the device cache as the base field "CgiProtocol", where the media session and the event handle
// read it.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/AlarmSources.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"

namespace RPC::HttpRtsp {

namespace Airlive {

enum class Dialect { none, megapixel, vga };

inline constexpr const char* kMegapixel = "1.3MP_SDK";
inline constexpr const char* kVga = "VGA_SDK";

// The dialect that the device cache holds for the camera.
Dialect dialectOf(const Kit::Camera& camera);

}  // namespace Airlive

// "1.3MP_SDK": "/media/media.amp?videocodec=C&resolution=R" with the stream profile that the current selection
// binds the stream to; "VGA_SDK": "/video.mp4". Nothing while the dialect, or the selection, is unknown.
class CAirliveMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;

    XL_CLOSED_BY_DELETE(CAirliveMediaSession) = default;
};

// "MoveDetection" from the camera's motion-data stream: a level above the dialect's threshold reports a start
// and, a second later, its stop.
class CAirliveEventHandle final : public Kit::CEventHandle {
public:
    explicit CAirliveEventHandle(CHttpClient& http);

    // Whether the levels of `text` report motion in the dialect of the last request (1 "1.3MP_SDK",
    // 2 "VGA_SDK", 0 none).
    static bool reportsMotion(std::string_view text, int requestMode);
    // Whether the records that `buffer` ends report motion; takes them from the front of the buffer and leaves
    // a record that the read cut off for the rest of it.
    static bool takeRecords(std::string& buffer, int requestMode);
    // The dialect's request, answering `challenge` with Digest when there is one; empty, so that nothing is
    // sent, for an unknown dialect.
    std::string request(const std::optional<Kit::Challenge>& challenge);

private:
    void onData(std::string& buffer);

    std::atomic<int> m_requestMode{0};
    Kit::PulseReporter m_reporter;

    XL_CLOSED_BY_DELETE(CAirliveEventHandle);
};

class CAirliveConfigOprManager final : public Kit::CConfigManager {
public:
    // Finds the dialect ("Base") and reads "Capability", so that the device cache holds both. Any name that
    // begins with "Encode" writes "Encode".
    explicit CAirliveConfigOprManager(CHttpClient& http);

    // A camera's resolution text to the host's name; "unsupported" for any other text.
    static std::string ResolveResolution(const std::string& resolution);
    // The profile number 0 to 8 whose description names both words, or -1.
    int FindStreamNum(const std::string& codec, const std::string& resolution);

private:
    std::optional<std::string> get(const std::string& target);
    Airlive::Dialect dialect() const { return m_dialect.load(); }
    bool readBase(Json::Value& table);
    bool readCapability(Json::Value& table);
    bool readCapabilityMegapixel(Json::Value& table);
    bool readCapabilityVga(Json::Value& table);
    bool readEncode(Json::Value& table);
    bool readEncodeMegapixel(Json::Value& table);
    bool readEncodeVga(Json::Value& table);
    bool writeEncode(const Json::Value& table, int& result);
    bool writeEncodeMegapixel(const Json::Value& table, int& result);
    bool writeEncodeVga(const Json::Value& table);
    bool readProfile(const std::string& codec, const std::string& resolution, Json::Value& video);
    std::optional<std::string> profileSuffix(int profile);

    std::atomic<Airlive::Dialect> m_dialect{Airlive::Dialect::none};
};

}  // namespace RPC::HttpRtsp
