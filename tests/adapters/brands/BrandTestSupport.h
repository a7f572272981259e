// What the brand tests share: a camera record, a host's frame counter and event procedure, the H.264 content the
// simulated RTSP camera plays, and the request targets that a scripted camera took.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "MediaContent.h"
#include "ScriptedCamera.h"
#include "TestContent.h"
#include "support/TestSupport.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/ServerInfo.h"

namespace xltest {

inline Quelto::Component::ServerInfo cameraRecord(const std::string& address, uint16_t port,
                                                  const std::string& password = "pa ss") {
    Quelto::Component::ServerInfo info;
    info.address = address;
    info.port = port;
    info.userName = "root";
    info.password = password;
    return info;
}

// Counts the whole frames a stream delivers, as a host's callback would.
struct FrameCount {
    std::atomic<int> frames{0};
    std::atomic<int> channel{-1};
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        if (frame.valid()) {
            channel = frame.getChannel();
            ++frames;
        }
    }
    Quelto::Stream::IStreamSource::FrameProc proc() { return {&FrameCount::onFrame, this}; }
};

inline const std::vector<uint8_t>& h264Content() {
    static const std::vector<uint8_t> content = [] {
        xlsim::TemporaryFolder folder;
        return xlsim::readFile(xlsim::makeH264(folder.path(), {.seconds = 1}));
    }();
    return content;
}

using Event = std::tuple<std::string, int, int>;  // code, index, action

// A host's event procedure that keeps what it is told, and whether each call's data pointed at a JSON null
// (read during the call: the value need not outlive it).
class EventHost {
public:
    void onEvent(std::string code, int index, Quelto::Manager::IEventManager::Action action, const Json::Value* data,
                 const Json::Value*) {
        std::lock_guard lock(m_mutex);
        m_events.emplace_back(code, index, static_cast<int>(action));
        m_nullData.push_back(data != nullptr && data->isNull());
    }
    Quelto::Manager::IEventManager::EventProc proc() { return {&EventHost::onEvent, this}; }
    std::vector<Event> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    std::vector<bool> nullData() const {
        std::lock_guard lock(m_mutex);
        return m_nullData;
    }
    bool waitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return xltest::waitFor([&] { return events().size() >= count; }, timeout);
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Event> m_events;
    std::vector<bool> m_nullData;
};

// A JSON array of texts.
inline Json::Value textArray(std::initializer_list<const char*> items) {
    Json::Value array(Json::arrayValue);
    for (const char* item : items)
        array.append(item);
    return array;
}

// The targets a scripted camera took from request `from` on.
inline std::vector<std::string> targetsSince(const xlsim::ScriptedCamera& camera, size_t from) {
    const std::vector<std::string> all = camera.targets();
    return from < all.size() ? std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end())
                             : std::vector<std::string>{};
}

}  // namespace xltest
