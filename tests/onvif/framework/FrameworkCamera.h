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
#include "onvif/OnvifTestCamera.h"
#include "xenolink/ServerInfo.h"

// Failures show JSON as JSON.
namespace Json {
inline void PrintTo(const Value& value, std::ostream* out) { *out << value.toStyledString(); }
}  // namespace Json

namespace fwtest {

using namespace std::chrono_literals;
using Quelto::Component::ServerInfo;
using xlsim::Service;

using onviftest::kPassword;
using onviftest::kUser;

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

// With the RTSP server on 1554, which the profiles' stream addresses name.
class Camera : public onviftest::Camera {
public:
    explicit Camera(std::string address, int channels = 1)
        : onviftest::Camera({.address = std::move(address), .channels = channels, .rtspPort = 1554}) {}
};

}  // namespace fwtest
