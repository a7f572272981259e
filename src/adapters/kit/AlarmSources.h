// Where a brand's alarms come from. An event handle owns one source: it opens it for its first procedure and
// closes it after its last. Each source calls the brand's hooks on its own thread (a timer of the runtime's
// pool, or the one dispatch thread of the push servers on 8686 and 8181), never under a lock of the kit.
// Deleting a source closes it first, so that no hook runs on what is left of it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "adapters/core/HttpRtspEventCenter.h"
#include "adapters/kit/Camera.h"
#include "base/ClosedBeforeDestruction.h"
#include "platform/http/HttpAuthentication.h"
#include "platform/net/TcpConnection.h"
#include "xenolink/Timer.h"

namespace RPC::HttpRtsp::Kit {

class AlarmSource : public CClosedBeforeDestruction {
public:
    // False when the alarms cannot be had; nothing stays running then.
    virtual bool open() = 0;
    // After close no hook runs, unless close is called from inside a hook, or from a detach inside any callback
    // (Quelto::Bascor::CUnwaitedCloses): a hook under way on another thread may still end then. A closed source
    // stays as it is.
    virtual void close() = 0;
    // For the owner's destruction, after close: returns once a hook that such a close left under way has ended.
    // It waits for the source's own thread alone (its timer's, the push servers' dispatch thread, a brand's).
    virtual void awaitClosed() {}

private:
    void closeBeforeDestruction() final {
        close();
        awaitClosed();
    }

    XL_CLOSED_BY_DELETE(AlarmSource) = default;
};

// The schedule of a timer: first delay, period and the time-out the runtime reports overruns by.
struct Timing {
    uint32_t delayMs = 1000;
    uint32_t periodMs = 1000;
    uint32_t timeoutMs = 0;
};

// A named timer that calls the brand's poll. `setUp`, when given, runs first at every open (a CGI that tells
// the camera to report), and the open fails with it.
class PollSource : public AlarmSource {
public:
    PollSource(const std::string& timerName, Timing timing, std::function<void()> tick,
               std::function<bool()> setUp = {});
    bool open() override;
    void close() override;
    void awaitClosed() override;

private:
    void onTick(unsigned long);

    Quelto::Bascor::CTimer m_timer;
    Timing m_timing;
    std::function<void()> m_tick;
    std::function<bool()> m_setUp;

    XL_CLOSED_BY_DELETE(PollSource) = default;
};

// What a camera answered when it refused a held connection: the WWW-Authenticate value and, when it offers
// Digest, its parameters.
struct Challenge {
    std::string header{};
    std::optional<Quelto::Webtrel::DigestChallenge> digest{};
};

// One TCP connection to the camera that the camera keeps sending on (a motion stream). On each tick of its
// timer the source reads everything that has arrived, waiting only briefly, and hands it to `onData`, which
// takes what it has judged from the front of the buffer and leaves an unfinished tail for the next tick. A
// connection that the camera closed, or that cannot be made, is made again on the next tick. A reply whose
// status is 401 is answered on a new connection with `request(challenge)`.
class HeldConnectionSource : public AlarmSource {
public:
    struct Hooks {
        // The bytes to send on a new connection; the challenge of the last 401, when there was one. Without it
        // nothing is sent and no HTTP head is awaited: the camera speaks first (a bare alarm port).
        std::function<std::string(const std::optional<Challenge>& challenge)> request{};
        std::function<void(std::string& buffer)> onData{};
        // Told a connection that ended or failed; optional.
        std::function<void()> onLost{};
        // A tick that reads nothing on a connection made before it counts as a lost connection, which it makes
        // again at once (cameras that keep sending while the stream is alive).
        bool silentTickIsLost = false;
        // The least time from the end of one connection attempt to the next, for cameras that are not to be
        // asked again at every tick; 0: the next tick.
        uint32_t retryMs = 0;
        // open leaves even the first connection to the ticks, so that a camera that cannot be reached yet is
        // reported from once it can; open then fails only when the timer cannot start.
        bool connectOnTicks = false;
    };

    // `port` 0 takes the camera's HTTP port.
    HeldConnectionSource(Camera camera, const std::string& timerName, Timing timing, Hooks hooks, uint16_t port = 0);
    bool open() override;
    void close() override;
    void awaitClosed() override;

    // The longest a tick waits for bytes when none have arrived, and the deadline of a connect.
    static constexpr uint32_t kReadWaitMs = 200;
    static constexpr uint32_t kConnectWaitMs = 3000;
    // A tail longer than this is dropped, so that a camera that never ends a record cannot grow it.
    static constexpr size_t kMaxBuffer = size_t{256} * 1024;

private:
    void onTick(unsigned long);
    bool connect(const std::optional<Challenge>& challenge);  // with m_mutex held

    Camera m_camera;
    Quelto::Bascor::CTimer m_timer;
    Timing m_timing;
    Hooks m_hooks;
    uint16_t m_port;
    std::mutex m_mutex;  // the connection; held by a tick, which no two run at once
    Quelto::Tramnet::CTcpConnection m_connection;
    std::string m_buffer;
    bool m_headPending = false;  // the reply head of the request has not been read yet
    bool m_stopped = true;
    std::optional<uint64_t> m_lastAttemptEnd;  // monotonic milliseconds

    XL_CLOSED_BY_DELETE(HeldConnectionSource) = default;
};

// The "Authorization: Digest ..." line (without its line end) that answers `challenge` for a held request, with
// the camera's credentials, in the field order and quoting these cameras have always been sent: username,
// realm, nonce, uri, cnonce, nc, response, qop, opaque, every value quoted. Without a qop the answer is RFC
// 2069's, with no qop, nc or cnonce. Empty when the challenge offers no Digest.
std::string heldDigestAuthorization(const Camera& camera, const Challenge& challenge, std::string_view method,
                                    std::string_view uri);

// Pushes to port 8686 through the event centre, routed by the camera's address. `setUp` tells the camera where
// to push (it gets the local address of the route to the camera) and may fail the open.
class PushSource8686 : public AlarmSource {
public:
    PushSource8686(Camera camera, std::string brand, std::function<void(const std::string& uri)> onPush,
                   std::function<bool(const std::string& localAddress)> setUp = {});
    bool open() override;
    void close() override;
    void awaitClosed() override;

private:
    void onNotify(std::string uri, std::string from);

    Camera m_camera;
    std::string m_brand;
    std::function<void(const std::string&)> m_onPush;
    std::function<bool(const std::string&)> m_setUp;
    // The centre's registration of this source while it is open; none once it is closed.
    CHttpRtspEventCenter::Registration m_registration;
    // Those closed without waiting, whose push may still be under way.
    std::vector<CHttpRtspEventCenter::Registration> m_unfinished;

    XL_CLOSED_BY_DELETE(PushSource8686) = default;
};

// Pushes to the web server on port 8181. Requests whose URI matches `pattern` ('*' for any run) are handed to
// every source open for the sender's address; `onPush` gives the reply (empty: the server's 404 page), the
// first that is not empty.
class PushSource8181 : public AlarmSource {
public:
    struct Push {
        std::string method{};
        std::string uri{};
        std::string body{};
    };

    PushSource8181(Camera camera, std::string pattern, std::function<std::string(const Push& push)> onPush,
                   std::function<bool(const std::string& localAddress)> setUp = {});
    bool open() override;
    void close() override;
    void awaitClosed() override;

    struct Registration;

private:
    Camera m_camera;
    std::string m_pattern;
    std::function<std::string(const Push&)> m_onPush;
    std::function<bool(const std::string&)> m_setUp;
    std::shared_ptr<Registration> m_registration;
    std::vector<std::shared_ptr<Registration>> m_unfinished;  // closed without waiting; a push may be under way

    XL_CLOSED_BY_DELETE(PushSource8181) = default;
};

}  // namespace RPC::HttpRtsp::Kit
