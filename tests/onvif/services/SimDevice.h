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

// What a request's Body holds, without the Body element itself. Checks of what a request says look here: the
// Header's nonce and password digest are random Base64, which in a few thousand requests spells any short word.
inline std::string bodyOf(const std::string& envelope) {
    if (envelope.find("<s:Body/>") != std::string::npos)
        return {};
    const std::size_t open = envelope.find("<s:Body>");
    const std::size_t close = envelope.rfind("</s:Body>");
    if (open == std::string::npos || close == std::string::npos)
        return "(no Body)";
    return envelope.substr(open + 8, close - open - 8);
}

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
    // The Body of the last request for the operation.
    std::string sentBody(const std::string& operation) const { return bodyOf(lastBody(operation)); }

    xlsim::SimOnvifDevice device{{.address = "127.0.0.1", .port = 0, .user = kUser, .password = kPassword}};

private:
    bool m_started;
};

}  // namespace onviftest
