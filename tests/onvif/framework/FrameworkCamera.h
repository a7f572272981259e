// The simulated camera as the framework's tests use it: started on a 127.x address of its own with a login,
// the host's record for it, and what it was asked.
#pragma once

#include <gtest/gtest.h>
#include <json/value.h>

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

#include "SimOnvifDevice.h"
#include "base/Json.h"
#include "xenolink/ServerInfo.h"

// Failures show JSON as JSON.
namespace Json {
inline void PrintTo(const Value& value, std::ostream* out) { *out << value.toStyledString(); }
}  // namespace Json

namespace fwtest {

using namespace std::chrono_literals;
using Quelto::Component::ServerInfo;
using xlsim::Service;

inline constexpr const char* kUser = "admin";
inline constexpr const char* kPassword = "secret";

inline Json::Value json(std::string_view text) {
    Json::Value value;
    EXPECT_TRUE(RPC::parseJson(text, value)) << text;
    return value;
}

inline ::testing::AssertionResult holds(const std::string& text, const std::string& part) {
    if (text.find(part) != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << part << "\" is not in\n" << text;
}

class Camera {
public:
    explicit Camera(std::string address, int channels = 1)
        : m_device({.address = std::move(address),
                    .port = 0,
                    .user = kUser,
                    .password = kPassword,
                    .channels = channels,
                    .rtspPort = 1554}) {
        m_started = m_device.start();
    }

    bool started() const { return m_started; }
    xlsim::SimOnvifDevice& device() { return m_device; }

    ServerInfo info() const {
        ServerInfo info;
        info.address = m_device.config().address;
        info.port = m_device.port();
        info.userName = kUser;
        info.password = kPassword;
        return info;
    }

    std::size_t count(std::string_view operation) const { return m_device.requests(operation).size(); }
    std::string lastBody(std::string_view operation) const {
        const auto requests = m_device.requests(operation);
        return requests.empty() ? std::string() : requests.back().body;
    }

private:
    xlsim::SimOnvifDevice m_device;
    bool m_started = false;
};

}  // namespace fwtest
