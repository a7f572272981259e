// Speaking to the simulated camera as the framework does: a core key with the camera's credentials, and
// requests that carry the members the framework adds to every operation.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>

#include "SimOnvifDevice.h"
#include "onvif/services/OnvifCore.h"

namespace evtest {

using xlsim::Service;

inline constexpr const char* kUser = "operator";
inline constexpr const char* kPassword = "o'pen <sesame>";

class SimCamera : public ::testing::Test {
protected:
    explicit SimCamera(xlsim::SimOnvifConfig config = {}) : device(withLogin(std::move(config))) {}

    void SetUp() override { ASSERT_TRUE(device.start()); }

    RPC::Onvif::OnvifCoreKey key() const {
        RPC::Onvif::OnvifCoreKey key;
        key.ip = "127.0.0.1";
        key.port = device.port();
        key.user = kUser;
        key.password = kPassword;
        return key;
    }

    Json::Value input(Service service) const {
        Json::Value in(Json::objectValue);
        in["XAddr"] = device.serviceUrl(service);
        in["UseStamp"] = true;
        in["TimeDifference"] = 0;
        return in;
    }

    template <class Core>
    static int run(Core& core, const std::string& operation, const Json::Value& in, Json::Value& out) {
        return core.execute(&operation, in, out);
    }

    // The body of the last request for the operation (the local name of its element), or empty.
    std::string lastBody(const std::string& operation) const {
        const auto requests = device.requests(operation);
        return requests.empty() ? std::string() : requests.back().body;
    }

    xlsim::SimOnvifDevice device;

private:
    static xlsim::SimOnvifConfig withLogin(xlsim::SimOnvifConfig config) {
        config.address = "127.0.0.1";
        config.port = 0;
        config.user = kUser;
        config.password = kPassword;
        return config;
    }
};

// Whether `text` holds `part`, with the text shown when it does not.
inline ::testing::AssertionResult holds(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << part << "\" is not in\n" << text;
}

}  // namespace evtest
