// What the settings and event tests share: the simulated camera on a 127.x address of its own, its clock an hour
// ahead of this machine's so that only requests stamped by its own clock get in, and the host's ONVIF client of
// it as the current user.
#pragma once

#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <cstddef>
#include <sstream>
#include <string>
#include <string_view>

#include "SimOnvifDevice.h"
#include "onvif/OnvifTestCamera.h"
#include "xenolink/Component.h"
#include "xenolink/Xenolink.h"

namespace hosttest {

using namespace std::chrono_literals;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;

using onviftest::kPassword;
using onviftest::kUser;
inline const Quelto::Component::ClassID kOnvif("Onvif");

// Its clock an hour ahead of this machine's.
class Camera : public onviftest::Camera {
public:
    explicit Camera(std::string address, int channels = 1)
        : onviftest::Camera({.address = std::move(address), .channels = channels},
                            [](xlsim::SimOnvifDevice& device) { device.setClockOffset(1h); }) {}
};

// The host's client of the camera, made the current user; logged in when asked.
inline TComPtr<Quelto::Component::IClient> clientOf(const Camera& camera, bool login = true) {
    TComPtr<Quelto::Component::IClient> client = Quelto::Component::createClient(kOnvif, camera.info());
    EXPECT_FALSE(client.empty());
    if (client.empty())
        return client;
    client.setAsCurrentUser();
    if (login) {
        EXPECT_TRUE(client->login());
    }
    return client;
}

inline Json::Value json(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << errors;
    return value;
}

}  // namespace hosttest
