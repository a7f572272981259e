// What the brand tests share: a camera record, a host's frame counter and event procedure, the H.264 content the
// simulated RTSP camera plays, the request targets that a scripted camera took, tables of calls against it, and
// JSON helpers.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MediaContent.h"
#include "ScriptedCamera.h"
#include "TestContent.h"
#include "base/Json.h"
#include "support/TestSupport.h"
#include "xenolink/IEventManager.h"
#include "xenolink/IStreamSource.h"
#include "xenolink/ServerInfo.h"

namespace xltest {

inline Quelto::Component::ServerInfo cameraRecord(const std::string& address, uint16_t port,
                                                  const std::string& password = "pa ss",
                                                  const std::string& user = "root") {
    Quelto::Component::ServerInfo info;
    info.address = address;
    info.port = port;
    info.userName = user;
    info.password = password;
    return info;
}

// Counts the whole frames a stream delivers, as a host's callback would, and its end marks apart.
struct FrameCount {
    std::atomic<int> frames{0};
    std::atomic<int> marks{0};
    std::atomic<int> channel{-1};
    void onFrame(const Quelto::Stream::CMediaFrame& frame) {
        if (!frame.valid()) {
            ++marks;
            return;
        }
        channel = frame.getChannel();
        ++frames;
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

// The targets a scripted camera took from request `from` on, leaving out the first round of each request that
// asked for credentials: only those that carried an Authorization header.
inline std::vector<std::string> authorisedSince(const xlsim::ScriptedCamera& camera, size_t from) {
    std::vector<std::string> taken;
    const auto requests = camera.requests();
    for (size_t i = from; i < requests.size(); ++i)
        if (!requests[i].header("Authorization").empty())
            taken.push_back(requests[i].target);
    return taken;
}

// One row of a table of calls: what it is, the call, its answer and the targets it must send, in order.
struct Call {
    const char* what;
    std::function<bool()> call;
    bool answer;
    std::vector<std::string> wire;
};

// Makes each call in turn and compares its answer, and what `since` reads of the camera from the request count
// before the call on, with the row's.
inline void runTable(const xlsim::ScriptedCamera& camera, const std::vector<Call>& calls,
                     const std::function<std::vector<std::string>(size_t from)>& since) {
    for (const Call& c : calls) {
        const size_t before = camera.requests().size();
        EXPECT_EQ(c.call(), c.answer) << c.what;
        EXPECT_EQ(since(before), c.wire) << c.what;
    }
}

// The same with the targets that the camera took.
inline void runTable(const xlsim::ScriptedCamera& camera, const std::vector<Call>& calls) {
    runTable(camera, calls, [&](size_t from) { return targetsSince(camera, from); });
}

// The styled text of a JSON value, for comparing tables in a failure message that a reader can follow.
inline std::string text(const Json::Value& value) { return value.toStyledString(); }

// A JSON text that must parse.
inline Json::Value parsed(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(RPC::parseJson(text, value)) << text;
    return value;
}

// A command value of the brands' command entry: {"Zoom": {"cmd": "Tele"}} for {{"Zoom", "Tele"}}.
inline Json::Value command(std::initializer_list<std::pair<const char*, const char*>> members) {
    Json::Value value(Json::objectValue);
    for (const auto& [kind, word] : members)
        value[kind]["cmd"] = word;
    return value;
}

}  // namespace xltest
