// Samsung cameras: streams on the profile paths of "/profileN/media.smp" (two older models have their own),
// PTZ through "/cgi-bin/ptz.cgi" or, on the "SNP-3370", "/public/stw.cgi", motion and alarm inputs polled every
// 3 s, JPEG snapshots from "/cgi-bin/video.cgi", and settings through the "/cgi-bin" CGIs, with the channel
// title over the camera's on-screen-text protocol (SvnpClient.h). What differs per model is in SamsungModels.h.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "adapters/kit/AlarmReporters.h"
#include "adapters/kit/BasicPtzControl.h"
#include "adapters/kit/Cgi.h"
#include "adapters/kit/ConfigManager.h"
#include "adapters/kit/EventHandle.h"
#include "adapters/kit/RtspMediaSession.h"
#include "adapters/kit/SideObjects.h"

namespace RPC::HttpRtsp {

class CSamsungMediaSession final : public Kit::CRtspMediaSession {
public:
    using CRtspMediaSession::CRtspMediaSession;
    // Nothing without a model, or for a stream type above the second extra stream.
    std::optional<Kit::StreamTarget> target(const Kit::Camera& camera, unsigned port) override;
    // The URL is not handed out.

private:
    // The brand answers without a model description: true, the value untouched.
    bool GetManuFactoryModel(Json::Value&) override { return true; }

    XL_CLOSED_BY_DELETE(CSamsungMediaSession) = default;
};

// Continuous moves, focus and presets; everything else is "not supported". The dialect follows the cached model
// at each command, so a camera whose model was learnt late is driven right.
class CSamsungPtzCtrl final : public Kit::CPositionlessPtzControl {
public:
    explicit CSamsungPtzCtrl(CHttpClient& http);

    // Neither dialect has an iris step or a preset removal.
    bool adjustIris(float) override { return notSupportedHere("adjustIris"); }
    bool removePreset(int) override { return notSupportedHere("removePreset"); }

    // The request path of a command in either dialect; nothing for what the dialect cannot say.
    static std::optional<std::string> path(const Kit::PtzCommand& command, bool stw);
    static std::optional<std::string> stopPath(const Kit::PtzCommand& running, bool stw);

protected:
    bool send(const Kit::PtzCommand& command) override;
    bool sendStop(const Kit::PtzCommand& running) override;
    // With no move of this object's own, what runs may have been started by another one, or before the host
    // restarted: "/public/stw.cgi" stops whatever runs, "/cgi-bin/ptz.cgi" the pan and tilt.
    bool noRunningStop() override;

private:
    bool stw() const;
    bool get(const std::string& path);
};

// "MotionDetect" and "AlarmLocal" (inputs "IO00" to "IO04", all index 0), polled on "Samsung_IPCAlarmTime":
// a start at every poll that reads "H", a stop at the first "L" after it.
class CSamsungEventHandle final : public Kit::CEventHandle {
public:
    explicit CSamsungEventHandle(CHttpClient& http);

    // The motion level of a reply: an "L" anywhere wins over an "H"; nothing without the word "motion" or
    // either letter.
    static std::optional<bool> motionLevel(const std::string& body);
    // The level of each input key present with "H" or "L", in key order: {index into IO00..IO04, active}.
    static std::vector<std::pair<int, bool>> inputLevels(const std::string& body);

private:
    void poll();
    // The body of the first of the two paths that answers 200 with a body other than "NG".
    std::optional<std::string> check(const char* first, const char* second, const char* what) const;

    Kit::RepeatReporter m_reporter;

    XL_CLOSED_BY_DELETE(CSamsungEventHandle) = default;
};

class CSamsungConfigOprManager final : public Kit::CConfigManager {
public:
    // Reads "Base", so that the model is cached; an "SND-5080" then gets its profile 4.
    explicit CSamsungConfigOprManager(CHttpClient& http);

    // A table name may carry a channel, "BlindDetect[12]"; a value without members is refused.
    bool setConfig(const char* name, const Json::Value& table, int& result, int options) override;

    // The grid the privacy masks were last given in.
    int maskRows() const { return m_maskRows; }
    int maskColumns() const { return m_maskColumns; }

    // The host's name of a camera size ("1280x720" is "720P"); "NODEFINE" for one it has none for.
    static std::string resolutionName(const std::string& size);

private:
    // One GET of a camera target: the body of a 200 reply whose body is neither empty nor "NG".
    std::optional<std::string> get(const Kit::Query& query) const;
    // The same, with "http://" and the camera's address in front of `path` on the request line.
    std::optional<std::string> getAbsolute(const std::string& path) const;
    std::string model() const;

    bool readBase(Json::Value& table);
    bool readCapability(Json::Value& table);

    // "Encode": the profile road of the profile models, the series road of the others.
    bool readEncode(Json::Value& table);
    bool writeEncode(const Json::Value& table);
    bool readSeries(const std::string& model, Json::Value& table);
    bool writeSeries(const std::string& model, const Json::Value& table);
    bool readProfiles(Json::Value& table);
    bool writeProfiles(const Json::Value& table);
    bool writeProfile(int profile, const Json::Value& entry, const Json::Value& profiles,
                      const Json::Value& capability);
    bool createProfile(int profile);
    // The format entry of one profile reply; `profiles` holds the profile's element already.
    static bool profileEntry(int profile, const std::string& body, const Json::Value& profiles,
                             const Json::Value& capability, Json::Value& entry);
    bool addProfile4();

    bool readChannelTitle(Json::Value& table);
    bool writeChannelTitle(const Json::Value& table);
    bool readVideoWidget(Json::Value& table);
    bool writeVideoWidget(const Json::Value& table);
    bool writeTime(const Json::Value& table);
    struct Grids {
        int titleColumns = 0;
        int titleRows = 0;
        int timeColumns = 0;
        int timeRows = 0;
    };
    // The text grids of the model, after the overlay options that go with them were set.
    std::optional<Grids> textGrids();

    bool writeBlindDetect(const Json::Value& table);
    bool clearMasks();

    // The grid of the last "BlindDetect" table that gave one.
    std::atomic<int> m_maskRows{18};
    std::atomic<int> m_maskColumns{22};
};

// Samsung cameras are not controlled through this interface: every operation is false.
class CSamsungDeviceCtrlManager final : public Kit::CInertDeviceControl {
public:
    using CInertDeviceControl::CInertDeviceControl;
};

// JPEG pictures from "/cgi-bin/video.cgi?msubmenu=jpg", each wrapped as a frame of the private format.
class CSamsungSnapManager final : public Kit::CJpegSnapshotManager {
public:
    explicit CSamsungSnapManager(CHttpClient& http)
        : CJpegSnapshotManager(http, {.countsUndelivered = true, .lowByteChannel = true}) {}
    // False at the first picture that cannot be fetched; a reply that is no JPEG, or is larger than a
    // picture may be, is not delivered, and makes the call false once the other pictures were taken.
    bool snapshot(int channel, int count) override;
};

}  // namespace RPC::HttpRtsp
