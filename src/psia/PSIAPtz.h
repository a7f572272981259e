// Pan, tilt and zoom of one channel of a PSIA device. The device's PTZ channel is the one whose video input is
// the channel's main or sub stream; it is looked up once, when the object is made, and an object that found
// none refuses every operation. Moves and presets are PUTs of the PTZ resources, each judged by the device's
// status document.
#pragma once

#include <string>

#include "xenolink/IPtz.h"
#include "xenolink/ServerInfo.h"

namespace Json {
class Value;
}

namespace RPC::PSIA {

using Quelto::Component::ServerInfo;

class CPSIAMsgHandle;

class CPSIAIPtz final : public Quelto::Comm::IPtz {
public:
    CPSIAIPtz(int channel, const ServerInfo& server);
    CPSIAIPtz(const CPSIAIPtz&) = delete;
    CPSIAIPtz& operator=(const CPSIAIPtz&) = delete;

    void destroy() override {}
    Quelto::Bascor::CVersion getVersion() override;

    // Azimuth = trunc(pan × 180) + 180, elevation = trunc(tilt × 90), as getStatus reads them back.
    bool moveAbsolutely(const Space& position) override;
    // A point of the picture, pan and tilt -1 to 1 spanning it.
    bool moveRelatively(const Space& position) override;
    bool moveDirectly(const Space& position) override;
    bool moveContinuously(const Space& speed, int) override;
    bool stopMove() override;
    // "Postion": [azimuth / 180 - 1, elevation / 90, zoom / 100].
    bool getStatus(Json::Value& status) override;
    bool attachStatusProc(const StatusProc&) override { return false; }
    bool detachStatusProc(const StatusProc&) override { return false; }
    bool setPreset(int preset, const char* name) override;
    // "PtzPreset": [{"id", "Name"}], as the device wrote them.
    bool getPresets(Json::Value& presets) override;
    bool gotoPreset(int preset) override;
    bool removePreset(int preset) override;
    bool setHomePosition() override;
    bool gotoHomePosition() override;

    int getChannel() const { return m_channel; }
    const std::string& ptzChannelId() const { return m_ptzId; }

private:
    bool getPtzID();
    bool getResolution(int& width, int& height) const;
    // The picture that a relative or direct move is measured against; false, with nothing sent, for a position
    // that is not finite, without a PTZ channel or without the picture's size.
    bool moveFrame(const Space& position, const char* operation, int& width, int& height) const;
    // The PTZ channel's resource path with `tail`; empty (with the log line) when no PTZ channel was found.
    std::string path(const std::string& tail) const;
    bool write(const char* operation, const std::string& tail, Json::Value request) const;
    bool remove(const char* operation, const std::string& tail, Json::Value request) const;
    // Sends `request` to the PTZ channel's resource `tail` with `method` and reads the status that answers it.
    bool call(bool (CPSIAMsgHandle::*method)(const Json::Value&, Json::Value&), const char* methodName,
              const char* operation, const std::string& tail, Json::Value request) const;
    bool read(const std::string& tail, Json::Value& reply) const;

    const ServerInfo m_server;
    const int m_channel;
    std::string m_ptzId;
    std::string m_videoInputId;
};

}  // namespace RPC::PSIA
