// One RTSP stream of a device played for the host's frame callbacks: the first callback opens it and the last
// one closes it, over the RTSP client wrapper. What to play is asked of the owner each time the stream opens,
// so a stream opened again follows the device's present URL. A start that fails leaves nothing attached or
// open. A stop made inside any frame callback, of this stream or another, waits for no other thread, since the
// call under way there may be a callback stopping this one's caller in turn: the stopped callback is not called
// again, and a call of it under way on another thread ends on its own. From a host thread, once stop has returned
// no call of the callback runs; the session's close and destruction wait for every call still under way.
//
//     CRtspStreamSession session(server, channel, {.target = [&] { return findStream(); }});
//     session.start(proc);   // opens
//     session.stop(proc);    // the last callback: closes
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/FanOut.h"
#include "base/HandlerPtr.h"
#include "base/StreamStops.h"
#include "xenolink/Function.h"
#include "xenolink/MediaFrame.h"
#include "xenolink/ServerInfo.h"

namespace RPC {

class CExpRtspClient;

struct RtspStreamTarget {
    // The keep-alive request of the wrapper: 0 OPTIONS, 7 GET_PARAMETER, -1 none; kWrapperDefault leaves it.
    static constexpr int kWrapperDefault = -2;

    std::string url{};
    int keepAlive = 0;
    // 0 RTP interleaved over TCP, 1 UDP; a record's socketType of 0 or 1 overrides it.
    int transport = 0;
    // The wrapper's brand for the streams that need repairs ("Airpop", "Shepherd", "Watchnet"), else empty.
    std::string wrapperBrand{};
    // Texts of the URL that log lines must not show (a password in its path); the user information's password
    // and secret parameters are hidden anyway.
    std::vector<std::string> secrets{};
    // The frame rate that frame heads carry; nothing leaves the wrapper's.
    std::optional<int> frameRate{};
    // Ask the camera for multicast (with transport 1).
    bool multicast = false;
    // The record the wrapper signs in with and whose socketType it obeys, when it is not the session's own (a
    // device whose record changes after the session was made).
    std::optional<Quelto::Component::ServerInfo> server{};
};

class CRtspStreamSession final {
public:
    using FrameProc = Quelto::Bascor::TFunction1<void, const Quelto::Stream::CMediaFrame&>;

    struct Hooks {
        // The stream to open, asked each time it opens, with no lock of the session held; nothing refuses, and
        // nothing is opened.
        std::function<std::optional<RtspStreamTarget>()> target;
        // Sees each frame, and may stamp it, before the callbacks do; on the wrapper's threads, without a lock.
        std::function<void(Quelto::Stream::CMediaFrame&)> frame{};
        // After the stream opened, and before it closes; without a lock.
        std::function<void()> opened{};
        std::function<void()> closing{};
        // The owner's name for log lines.
        std::function<std::string()> name{};
    };

    CRtspStreamSession(Quelto::Component::ServerInfo server, int channel, Hooks hooks);
    // Closes what is open.
    ~CRtspStreamSession();
    CRtspStreamSession(const CRtspStreamSession&) = delete;
    CRtspStreamSession& operator=(const CRtspStreamSession&) = delete;

    // True also when the callback was attached already.
    bool start(const FrameProc& proc);
    // False when the callback was not attached.
    bool stop(const FrameProc& proc);
    // Opens the stream again on a new target, for every callback attached; false when none is open or the new
    // stream cannot be opened. Then it ended, as a stream the device ends: every callback gets the empty frame
    // and stays attached until it stops, and its next start opens the stream again.
    bool reopen();
    // Closes the stream now, whatever callbacks remain: the owner's end, before what its hooks read goes. Waits
    // for every frame callback under way, also in a stream that a callback stopped; not from inside one.
    void close();

    int callbacks() const { return m_frames.count(); }
    bool isOpen() const;
    // The wrapper's session state; false while nothing is open.
    bool sessionState(int& state) const;
    // The target of the last open, if any.
    std::optional<RtspStreamTarget> lastTarget() const;
    // Hands a frame the owner made (an end mark) to every callback.
    void emit(const Quelto::Stream::CMediaFrame& frame) { m_frames(frame); }

private:
    // The fan-out's hooks, which run under no lock.
    bool openStream();
    bool closeStream();
    void onFrame(const Quelto::Stream::CMediaFrame& frame);
    std::string name() const;

    const Quelto::Component::ServerInfo m_server;
    const int m_channel;
    const Hooks m_hooks;
    mutable std::mutex m_mutex;  // the target and the wrapper; never held while the wrapper opens or closes
    std::optional<RtspStreamTarget> m_target;
    THandlerPtr<CExpRtspClient> m_client;
    // The host's callbacks: the wrapper feeds one procedure of the session, so that a stop can wait for a
    // callback under way on another thread.
    // Before the fan-out, so that it goes after the fan-out has closed.
    CStreamStops m_stops;
    TFanOut<const Quelto::Stream::CMediaFrame&> m_frames{{.entry = "CRtspStreamSession::start",
                                                          .open = [this] { return openStream(); },
                                                          .close = [this] { return closeStream(); }}};
};

}  // namespace RPC
