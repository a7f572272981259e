// A simulated camera as the host sees it, for the tests of the PTZ, snapshot and upgrade objects: logged in
// through the "Onvif" class ID, with the client as the current user so that the factories find it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "SimOnvifDevice.h"
#include "xenolink/Component.h"
#include "xenolink/IClient.h"
#include "xenolink/ServerInfo.h"
#include "xenolink/Xenolink.h"

namespace xltest {

inline constexpr const char* kCameraUser = "admin";
inline constexpr const char* kCameraPassword = "secret";

class HostCamera {
public:
    explicit HostCamera(std::string address, int channels = 1, std::uint16_t port = 0)
        : m_device({.address = std::move(address),
                    .port = port,
                    .user = kCameraUser,
                    .password = kCameraPassword,
                    .channels = channels}) {
        // An hour off, so that only requests stamped by the camera's own clock get in.
        m_device.setClockOffset(std::chrono::hours(1));
        m_started = m_device.start();
    }

    bool started() const { return m_started; }
    xlsim::SimOnvifDevice& device() { return m_device; }

    Quelto::Component::ServerInfo info() const {
        Quelto::Component::ServerInfo info;
        info.address = m_device.config().address;
        info.port = m_device.port();
        info.userName = kCameraUser;
        info.password = kCameraPassword;
        return info;
    }

    // Creates the client, logs it in and makes it the current user; false when any of that fails.
    bool connect() {
        initOnvifComponentLibrary();
        m_client = Quelto::Component::createClient(Quelto::Component::ClassID("Onvif"), info());
        if (m_client.empty() || !m_client->login())
            return false;
        m_client.setAsCurrentUser();
        return true;
    }

    // Requests for an operation, or, for a path that starts with "/", requests to that path.
    std::size_t count(std::string_view what) const {
        if (what.empty() || what.front() != '/')
            return m_device.requests(what).size();
        std::size_t n = 0;
        for (const xlsim::RecordedRequest& r : m_device.requests())
            n += r.path == what ? 1 : 0;
        return n;
    }

    // The body of the last request for `operation`, or "".
    std::string lastBody(std::string_view operation) const {
        const auto requests = m_device.requests(operation);
        return requests.empty() ? std::string() : requests.back().body;
    }

private:
    xlsim::SimOnvifDevice m_device;
    bool m_started = false;
    Quelto::Component::TComPtr<Quelto::Component::IClient> m_client;
};

}  // namespace xltest
