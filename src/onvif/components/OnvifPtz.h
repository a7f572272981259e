// Pan, tilt and zoom of one channel of an ONVIF device: moves and status through the PTZ service of the
// channel's profile, focus and iris through the imaging service of its video source, and the presets and tours
// that the host numbers, which the object maps to the device's tokens through the names it gives them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "xenolink/IPtz.h"
#include "xenolink/ServerInfo.h"

namespace RPC::Onvif {

class COnvifPtz final : public Quelto::Comm::IPtz {
public:
    // Finds the channel's profile that carries a PTZ configuration (the main stream's, else the extra one's)
    // and loads the device's presets, maker and tours. Without such a profile every request names no profile,
    // and the device refuses it.
    COnvifPtz(int channel, const Quelto::Component::ServerInfo& info);
    ~COnvifPtz() override;
    COnvifPtz(const COnvifPtz&) = delete;
    COnvifPtz& operator=(const COnvifPtz&) = delete;

    // The client owns the object: destroy does nothing.
    void destroy() override;
    Quelto::Bascor::CVersion getVersion() override;

    bool getProtocolList(Json::Value& list) override;
    // Would add the device's first PTZ configuration to the channel's profile; the framework has neither the
    // operation that lists the configurations nor the one that adds one, so this answers false.
    bool getCurrentProtocolCaps(Json::Value& caps) override;
    bool reset() override;
    // ONVIF absolute and relative moves are not offered: false, and nothing is sent.
    bool moveAbsolutely(const Space& position) override;
    bool moveRelatively(const Space& offset) override;
    bool moveDirectly(const Space& position) override;
    bool moveContinuously(const Space& speed, int) override;
    bool stopMove() override;
    bool isMoving(bool& moving) override;
    bool getStatus(Json::Value& status) override;
    bool attachStatusProc(const StatusProc& proc) override;
    bool detachStatusProc(const StatusProc& proc) override;
    bool setFocusMode(bool automatic) override;
    bool setFocusPoint(float x, float y) override;
    bool focusManually(float speed) override;
    bool setIrisMode(bool automatic) override;
    bool setIrisValue(float value) override;
    bool adjustIris(float change) override;
    bool setPreset(int preset, const char* name) override;
    // The device's reply, {"Preset": [{"token", "Name"}]}.
    bool getPresets(Json::Value& presets) override;
    bool gotoPreset(int preset) override;
    bool removePreset(int preset) override;
    bool setHomePosition() override;
    bool gotoHomePosition() override;
    bool setTour(int tour, const char* name) override;
    // The device's reply, {"PresetTour": [{"Token", "Name", "TourSpot", ...}]}.
    bool getTours(Json::Value& tours) override;
    bool removeTour(int tour) override;
    bool addTourPoint(int tour, int, int preset, int, float) override;
    bool removeTourPoint(int tour, int, int point) override;
    bool startTour(int tour) override;
    bool stopTour(int tour) override;
    bool startPatternRecord(int pattern, const char* name) override;
    bool stopPatternRecord(int pattern) override;
    bool removePattern(int pattern) override;
    bool startPatternReplay(int pattern) override;
    bool stopPatternReplay(int pattern) override;
    bool menuControl(const char* command) override;
    bool auxControl(const char* name, bool on) override;

private:
    // What stopMove stops: the last movement that started.
    enum class Movement { none, ptz, focus, iris };

    // A tour's name, and whether this object gave it (the device keeps its own name for a tour it created).
    struct TourName {
        std::string name;
        bool given = false;
    };

    bool ptzOperation(Json::Value& request, Json::Value& reply, const char* operation) const;
    bool imagingOperation(Json::Value& request, const char* operation) const;
    bool mainProfile(Json::Value& profile) const;
    std::string presetName(int preset) const;
    // The device's tokens of the presets of that name, and of the tours of that number, in token order.
    std::vector<std::string> presetTokens(const std::string& name) const;
    std::vector<std::string> tourTokens(int tour) const;
    bool readTour(int tour, Json::Value& out);
    bool operateTour(int tour, const char* operation);
    bool modifyTour(int tour, const Json::Value& points);

    const Quelto::Component::ServerInfo m_serverInfo;
    const int m_channel;
    std::string m_profileToken;
    std::map<std::string, std::string> m_presetNames;  // device token -> name
    std::map<std::string, TourName> m_tourNames;       // device token -> name
    std::string m_manufacturer;
    Movement m_lastMove = Movement::none;
};

}  // namespace RPC::Onvif
