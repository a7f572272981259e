// The simulated camera as the PTZ and imaging tests use it: started on loopback with a login, a core's key for
// it, inputs addressed to one of its services, and the Body of what it received.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <ostream>
#include <string>
#include <string_view>

#include "SimOnvifDevice.h"
#include "base/Json.h"
#include "onvif/services/OnvifCore.h"

// Failures show JSON as JSON.
namespace Json {
inline void PrintTo(const Value& value, std::ostream* out) { *out << value.toStyledString(); }
}  // namespace Json

namespace onviftest {

inline constexpr const char* kUser = "admin";
inline constexpr const char* kPassword = "secret";

// JSON written in the test, for tables of cases.
inline Json::Value json(std::string_view text) {
    Json::Value value;
    EXPECT_TRUE(RPC::parseJson(text, value)) << text;
    return value;
}

// What a request's Body holds, without the Body element itself.
inline std::string bodyOf(const std::string& envelope) {
    if (envelope.find("<s:Body/>") != std::string::npos)
        return {};
    const std::size_t open = envelope.find("<s:Body>");
    const std::size_t close = envelope.rfind("</s:Body>");
    if (open == std::string::npos || close == std::string::npos)
        return "(no Body)";
    return envelope.substr(open + 8, close - open - 8);
}

class SimulatedCamera {
public:
    explicit SimulatedCamera(xlsim::Service service)
        : m_service(service), m_device({.address = "127.0.0.1", .port = 0, .user = kUser, .password = kPassword}) {
        m_started = m_device.start();
    }

    bool started() const { return m_started; }
    xlsim::SimOnvifDevice& device() { return m_device; }

    RPC::Onvif::OnvifCoreKey key(const char* operType) const {
        RPC::Onvif::OnvifCoreKey key;
        key.ip = "127.0.0.1";
        key.port = m_device.port();
        key.user = kUser;
        key.password = kPassword;
        key.operType = operType;
        return key;
    }

    // The input with the members that the framework adds to every request.
    Json::Value input(Json::Value in = Json::Value(Json::objectValue)) const {
        in["XAddr"] = m_device.serviceUrl(m_service);
        in["UseStamp"] = true;
        in["TimeDifference"] = 0;
        return in;
    }

    // The Body of the last request for the operation (the local name of its element), "" for none.
    std::string lastBody(std::string_view operation) const {
        const auto requests = m_device.requests(operation);
        return requests.empty() ? std::string("(not sent)") : bodyOf(requests.back().body);
    }
    std::size_t sent(std::string_view operation = "*") const {
        return operation == "*" ? m_device.requests().size() : m_device.requests(operation).size();
    }

private:
    xlsim::Service m_service;
    xlsim::SimOnvifDevice m_device;
    bool m_started = false;
};

template <class Core>
int run(Core& core, const char* operation, const Json::Value& in, Json::Value& out) {
    const std::string name(operation);
    return core.execute(&name, in, out);
}

}  // namespace onviftest
