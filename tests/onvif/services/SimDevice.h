// A test fixture that speaks like the framework: a simulated camera on loopback, a core key with its
// credentials, and requests that carry the members the framework adds to every operation.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <string>

#include "SimOnvifDevice.h"
#include "onvif/services/OnvifCore.h"

namespace onviftest {

using xlsim::Service;

inline constexpr const char* kUser = "admin";
inline constexpr const char* kPassword = "pass word";

class SimDevice : public ::testing::Test {
protected:
    // Started before the fixtures built on it take its addresses.
    SimDevice() : m_started(device.start()) {}
    void SetUp() override { ASSERT_TRUE(m_started); }

    RPC::Onvif::OnvifCoreKey key(const std::string& user = kUser) const {
        RPC::Onvif::OnvifCoreKey key;
        key.ip = "127.0.0.1";
        key.port = device.port();
        key.user = user;
        key.password = user.empty() ? "" : kPassword;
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

    // The body of the last request for the operation (its element name), or empty.
    std::string lastBody(const std::string& operation) const {
        const auto requests = device.requests(operation);
        return requests.empty() ? std::string() : requests.back().body;
    }

    xlsim::SimOnvifDevice device{{.address = "127.0.0.1", .port = 0, .user = kUser, .password = kPassword}};

private:
    bool m_started;
};

}  // namespace onviftest
