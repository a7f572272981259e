// The PTZ base of cameras that move only through the command entry: the host's command values ({"Zoom":
// {"cmd": "Tele"}}) go to start and stop, which the brand gives, and every move, preset, tour, pattern, focus
// and iris operation of the interface answers the brand's "not supported" with nothing sent.
#pragma once

#include "adapters/kit/RefusingPtzControl.h"

namespace RPC::HttpRtsp::Kit {

class CCommandPtzControl : public CRefusingPtzControl {
public:
    using CRefusingPtzControl::CRefusingPtzControl;

    bool start(int channel, Json::Value& command) override = 0;
    bool stop(int channel, Json::Value& command) override = 0;

    // The base's second set of tours answers the same "not supported".
    bool setTour(int, const std::string&) override { return notSupportedHere("setTour"); }
    bool getTours(const Json::Value&) override { return notSupportedHere("getTours"); }

    using CRefusingPtzControl::getTours;
    using CRefusingPtzControl::setTour;

protected:
    // Nothing reaches the kit's typed commands.
    bool send(const PtzCommand&) override { return false; }
    bool sendStop(const PtzCommand&) override { return false; }
};

}  // namespace RPC::HttpRtsp::Kit
