// The simulated camera as the ONVIF tests use it: started on a 127.x address of its own with the tests' login,
// the host's record for it, and what it was asked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "SimOnvifDevice.h"
#include "xenolink/ServerInfo.h"

namespace onviftest {

inline constexpr const char* kUser = "admin";
inline constexpr const char* kPassword = "secret";

class Camera {
public:
    // The device of `config` with the tests' login on a free port; `prepare` sets it up before it starts.
    template <class Prepare>
    Camera(xlsim::SimOnvifConfig config, Prepare&& prepare) : m_device(withLogin(std::move(config))) {
        std::forward<Prepare>(prepare)(m_device);
        m_started = m_device.start();
    }
    explicit Camera(xlsim::SimOnvifConfig config) : Camera(std::move(config), [](xlsim::SimOnvifDevice&) {}) {}

    bool started() const { return m_started; }
    xlsim::SimOnvifDevice& device() { return m_device; }
    const xlsim::SimOnvifDevice& device() const { return m_device; }
    xlsim::DeviceState state() const { return m_device.state(); }

    Quelto::Component::ServerInfo info() const {
        Quelto::Component::ServerInfo info;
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
    static xlsim::SimOnvifConfig withLogin(xlsim::SimOnvifConfig config) {
        config.port = 0;
        config.user = kUser;
        config.password = kPassword;
        return config;
    }

    xlsim::SimOnvifDevice m_device;
    bool m_started = false;
};

}  // namespace onviftest
