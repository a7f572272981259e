// A fixture that speaks to the media core as the framework does: a simulated camera on loopback, the core made
// from the camera's key, and requests that carry the members the framework adds to every operation.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <memory>
#include <string>

#include "SimOnvifDevice.h"
#include "onvif/services/OnvifMediaCfg.h"

namespace onviftest {

inline constexpr const char* kMediaUser = "admin";
inline constexpr const char* kMediaPassword = "pass word";

class MediaDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(device.start());
        core = std::make_unique<RPC::Onvif::COnvifMediaCfg>(key());
    }

    RPC::Onvif::OnvifCoreKey key() const {
        RPC::Onvif::OnvifCoreKey key;
        key.ip = device.config().address;
        key.port = device.port();
        key.user = kMediaUser;
        key.password = kMediaPassword;
        key.operType = "MediaCfg";
        return key;
    }

    Json::Value input() const {
        Json::Value in(Json::objectValue);
        in["XAddr"] = device.serviceUrl(xlsim::Service::media);
        in["UseStamp"] = true;
        in["TimeDifference"] = 0;
        return in;
    }

    template <class Core>
    static int run(Core& core, const std::string& operation, const Json::Value& in, Json::Value& out) {
        return core.execute(&operation, in, out);
    }
    int run(const std::string& operation, const Json::Value& in, Json::Value& out) {
        return run(*core, operation, in, out);
    }

    // The body of the last request for the operation (its element name), or empty.
    std::string lastBody(const std::string& operation) const {
        const auto requests = device.requests(operation);
        return requests.empty() ? std::string() : requests.back().body;
    }

    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    xlsim::SimOnvifDevice device{{.address = "127.0.0.1", .port = 0, .user = kMediaUser, .password = kMediaPassword}};
    std::unique_ptr<RPC::Onvif::COnvifMediaCfg> core;
};

}  // namespace onviftest
