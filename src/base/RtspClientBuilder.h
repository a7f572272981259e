// The RTSP client wrapper made and started for one stream, in one place. What the owner of a stream chooses
// is data: the settings the wrapper takes before it starts, then the URL, transport and receiver it plays.
//
//     THandlerPtr<CExpRtspClient> client = makeRtspClient({.server = info, .keepAlive = -1});
//     if (startRtspClient(*client, {.url = url, .receiver = proc}) != RtspStartResult::kStarted)
//         client.reset();   // closed
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ExpRtspClient.h"
#include "base/HandlerPtr.h"
#include "xenolink/ServerInfo.h"

namespace RPC {

struct RtspClientSettings {
    // The record whose user name and password sign in, and whose socketType of 0 or 1 decides the transport.
    Quelto::Component::ServerInfo server;
    // Empty but for the cameras whose streams need repairs ("Airpop", "Shepherd", "Watchnet").
    std::string brand{};
    // The channel stamped on every frame.
    std::optional<int> channel{};
    // 0 OPTIONS, 7 GET_PARAMETER, -1 none; unset keeps the wrapper's own.
    std::optional<int> keepAlive{};
    std::optional<unsigned> idleTimeoutMs{};
    // The frame rate that frame heads carry.
    std::optional<int> frameRate{};
    // Ask the camera for multicast (with transport 1).
    bool multicast = false;
    // Headers of PLAY in order, or "Param" for a playback range (the wrapper's setOptions).
    std::vector<std::pair<std::string, std::string>> play{};
};

struct RtspClientStream {
    std::string url;
    // 0 RTP interleaved over TCP, 1 UDP; a record's socketType of 0 or 1 overrides it.
    int transport = 0;
    // Gets every frame, on the wrapper's threads.
    CExpRtspClient::FrameProc receiver;
};

enum class RtspStartResult { kStarted, kNotAttached, kNotStarted };

// A new wrapper with the settings; null when it refuses one of the PLAY options.
THandlerPtr<CExpRtspClient> makeRtspClient(const RtspClientSettings& settings);

// Attaches the receiver and starts the stream; the setup and PLAY follow without waiting. The wrapper stays
// the caller's, started or not.
RtspStartResult startRtspClient(CExpRtspClient& client, const RtspClientStream& stream);

}  // namespace RPC
