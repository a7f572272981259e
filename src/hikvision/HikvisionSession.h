// What a HIKVISION client knows of its login, and the one place where its objects read it. A device gives a new
// user ID at every login, so each request reads the login as it stands rather than a copy taken earlier.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace RPC::HIKVISION {

struct LoginInfo {
    int interMode = 0;  // 1 when the device is reached on port 80: its live streams then come over RTSP
    uint32_t resState = 0;
    uint32_t userId = 0;
    int ptzId = 0;
    int chanNum = 0;
    int startChan = 0;
    int protocol = 0;
    uint32_t sdkVersion = 0;
    int deviceType = 0;
    std::string deviceName;  // at most 8 characters
};

class CHikvisionSession {
public:
    explicit CHikvisionSession(LoginInfo info) : m_info(std::move(info)) {}

    LoginInfo current() const {
        std::lock_guard lock(m_mutex);
        return m_info;
    }
    void update(const LoginInfo& info) {
        std::lock_guard lock(m_mutex);
        m_info = info;
    }

private:
    mutable std::mutex m_mutex;
    LoginInfo m_info;
};

}  // namespace RPC::HIKVISION
