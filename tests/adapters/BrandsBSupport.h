// What the tests of the brands Baokang to HIKVISION share: a camera record, a host's frame and event
// procedures, the test picture, and the request targets that a scripted camera took.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "ScriptedCamera.h"
#include "TestContent.h"
#include "base/Log.h"
#include "support/TestSupport.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/ServerInfo.h"

namespace brandsb {

inline Quelto::Component::ServerInfo recordOf(const std::string& address, uint16_t port) {
    Quelto::Component::ServerInfo info;
    info.address = address;
    info.port = port;
    info.userName = "admin";
    info.password = "se cret";
    return info;
}

struct FrameCount {
    std::atomic<int> frames{0};
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        if (frame.valid())
            ++frames;
    }
    Quelto::Stream::IStreamSource::FrameProc proc() { return {&FrameCount::onFrame, this}; }
};

using Event = std::tuple<std::string, int, int>;  // code, index, action

class EventHost {
public:
    void onEvent(std::string code, int index, Quelto::Manager::IEventManager::Action action, const Json::Value* data,
                 const Json::Value*) {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(code, index, static_cast<int>(action));
        m_data.push_back(data);
    }
    Quelto::Manager::IEventManager::EventProc proc() { return {&EventHost::onEvent, this}; }
    std::vector<Event> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<const Json::Value*> data() const {
        std::lock_guard lock(m_mutex);
        return m_data;
    }
    bool waitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return xltest::waitFor([&] { return events().size() >= count; }, timeout);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
    std::vector<const Json::Value*> m_data;
};

inline const std::vector<uint8_t>& h264() {
    static const std::vector<uint8_t> content = [] {
        xlsim::TemporaryFolder folder;
        return xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 1}));
    }();
    return content;
}

// The targets a scripted camera took from request `from` on.
inline std::vector<std::string> targetsSince(const xlsim::ScriptedCamera& camera, size_t from) {
    const std::vector<std::string> all = camera.targets();
    return from < all.size() ? std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())
                             : std::vector<std::string>{};
}

}  // namespace brandsb
