// The simulated camera's fixture with the media core made from its key, as the framework asks for it.
#pragma once

#include <string>

#include "SimDevice.h"
#include "onvif/services/OnvifMediaCfg.h"

namespace onviftest {

class MediaDevice : public SimDevice {
protected:
    Json::Value input() const { return SimDevice::input(Service::media); }

    using SimDevice::run;
    int run(const std::string& operation, const Json::Value& in, Json::Value& out) {
        return run(core, operation, in, out);
    }

    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    RPC::Onvif::COnvifMediaCfg core{key()};
};

}  // namespace onviftest
