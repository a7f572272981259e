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
#include "xenolink/Component.h"
#include "xenolink/Xenolink.h"

namespace hosttest {

using namespace std::chrono_literals;
using Quelto::Component::ServerInfo;
using Quelto::Component::TComPtr;

inline constexpr const char* kUser = "admin";
inline constexpr const char* kPassword = "secret";
inline const Quelto::Component::ClassID kOnvif("Onvif");

class Camera {
public:
    explicit Camera(std::string address, int channels = 1)
        : m_device(
              {.address = std::move(address), .port = 0, .user = kUser, .password = kPassword, .channels = channels}) {
        m_device.setClockOffset(1h);
        m_started = m_device.start();
    }

    bool started() const { return m_started; }
    xlsim::SimOnvifDevice& device() { return m_device; }
    const xlsim::SimOnvifDevice& device() const { return m_device; }
    xlsim::DeviceState state() const { return m_device.state(); }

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
