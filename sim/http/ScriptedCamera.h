// A scripted HTTP camera for the adapter tests: each request target gets the reply that the test set for it,
// and every request is recorded as it arrived, so that a brand's test is a table of calls and the exact wire
// text they must send. It speaks plain HTTP/1.1 from its own reading of the protocol and shares no code with
// the library: heads up to the empty line, bodies by Content-Length, Basic or Digest when asked (CameraAuth),
// and requests that come without any line end, as some cameras' clients send them, taken after a pause.
// A reply may hold its connection open, so that the test can send a camera's alarm stream on it later.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CameraAuth.h"

namespace xlsim {

struct ScriptedRequest {
    std::string method;
    std::string target;
    std::string version;  // empty for a bare request line
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string raw;  // every byte of the request as it arrived

    // The first header of that name in any letter case, trimmed; empty when absent.
    std::string header(std::string_view name) const;
    std::string path() const;  // the target without its query
};

struct ScriptedReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "text/plain";
    // Sent byte for byte instead of a reply made from the members above.
    std::optional<std::string> raw;
    // The connection stays open after the reply; sendHeld writes on it, closeHeld ends it.
    bool hold = false;
    // A reply held open carries no Content-Length, as a camera's endless stream does not.
    std::chrono::milliseconds delay{0};
    // The reply leaves in writes of at most this many bytes (0: in one), with the pause between them.
    std::size_t splitEvery = 0;
    std::chrono::milliseconds splitPause{0};

    static ScriptedReply text(std::string body, int status = 200);
    static ScriptedReply rawBytes(std::string bytes, bool hold = false);
};

class ScriptedCamera {
public:
    using Handler = std::function<ScriptedReply(const ScriptedRequest&)>;

    // Listens on `address` (a loopback address of this machine) and port, 0 for a free one.
    explicit ScriptedCamera(std::string address = "127.0.0.1", std::uint16_t port = 0);
    ~ScriptedCamera();
    ScriptedCamera(const ScriptedCamera&) = delete;
    ScriptedCamera& operator=(const ScriptedCamera&) = delete;

    std::uint16_t port() const;
    const std::string& address() const { return address_; }

    // The reply to a request whose target equals `target`; a target that ends in "*" matches every target that
    // begins with what precedes it. The last one set for the same text wins; exact targets before patterns.
    void on(std::string target, ScriptedReply reply);
    void on(std::string target, Handler handler);
    // For every other target; 404 unless set.
    void otherwise(Handler handler);
    // Asks every request for these credentials first (a 401 with the challenge until they come).
    void requireAuth(Credentials credentials);

    std::vector<ScriptedRequest> requests() const;
    // The targets of the recorded requests, in order.
    std::vector<std::string> targets() const;
    void clearRequests();
    // Waits until at least `count` requests have been recorded.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Writes on every connection held open now; the number written to.
    std::size_t sendHeld(std::string_view bytes);
    std::size_t heldConnections() const;
    bool waitForHeld(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Closes the held connections, as a camera does that drops its alarm stream.
    void closeHeld();

    // How long a request without an empty line may rest before it is taken as it is.
    static constexpr std::chrono::milliseconds kBareRequestPause{300};

private:
    struct Impl;
    std::string address_;
    std::unique_ptr<Impl> impl_;
};

// One request sent as the given bytes from `from` (a local address; empty lets the system choose) to
// address:port, as a camera pushes an alarm; answers the reply's status line and all, or nothing when the
// exchange failed within `timeout`.
std::optional<std::string> pushRaw(const std::string& address, std::uint16_t port, std::string_view bytes,
                                   const std::string& from = {},
                                   std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace xlsim
