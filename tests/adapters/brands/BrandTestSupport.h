// What the brand tests share: a camera record, a host's frame counter and the H.264 content the simulated RTSP
// camera plays.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "MediaContent.h"
#include "TestContent.h"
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

}  // namespace xltest
