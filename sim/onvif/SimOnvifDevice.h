// A simulated ONVIF camera for tests and demos: it listens on a given 127.x address and port, answers SOAP 1.2
// requests for the device, media, PTZ, imaging, event, analytics, device IO, recording, search and replay
// services from state it keeps, checks WS-Security password digests against its own clock, and misbehaves on
// request.
//
//     SimOnvifDevice device({.address = "127.0.0.21", .port = 80, .user = "admin", .password = "secret"});
//     device.start();
//     device.misbehave("GetProfiles", {.delay = std::chrono::seconds(3)});
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Misbehaviour.h"
#include "Namespaces.h"
#include "SimState.h"

namespace xlsim {

// What a device answers when a request that needs a login carries no valid one.
enum class AuthFailure {
    soapFault400,  // HTTP 400 with an env:Sender ter:NotAuthorized fault
    soapFault401,  // HTTP 401 with the same fault
    html401,       // HTTP 401 with an HTML page, as some web servers in front of the SOAP stack answer
    empty401,      // HTTP 401 with no body at all
};

struct SimOnvifConfig {
    std::string address = "127.0.0.1";
    std::uint16_t port = 80;
    std::string user = "admin";  // empty: the device asks nobody to log in
    std::string password{};
    int channels = 1;
    AuthFailure authFailure = AuthFailure::soapFault400;
    std::chrono::seconds clockTolerance{30};  // how far a token's Created may lie from the device's clock
    bool rejectReusedNonce = true;
    // Operations that anybody may call (ONVIF's PRE_AUTH class, and the maker's video-format Set, which its
    // clients send unsigned); any other needs a valid UsernameToken.
    std::set<std::string, std::less<>> anonymousOperations = {"GetSystemDateAndTime", "GetCapabilities",
                                                              "GetServices",          "GetWsdlUrl",
                                                              "GetEndpointReference", "SetVideoFormat"};
    // Of those, the ones that still refuse a UsernameToken that does not check: a camera tells its time to
    // anybody who asks without one, but answers a wrong one as it answers any other request.
    std::set<std::string, std::less<>> checkedWhenSigned = {"GetSystemDateAndTime"};
    // Prefixes the device understands even when a request leaves them undeclared.
    UndeclaredPrefixes undeclaredPrefixes = {{"hon", std::string(ns::videoFormat)}};
    std::uint16_t rtspPort = 554;
    // Some cameras take Renew and Unsubscribe at the event service address too; by the standard it has no
    // such operations, so by default they are refused there.
    bool eventServiceTakesSubscriptionOperations = false;
    // Answers every SOAP request in MTOM form, as some cameras do: a multipart/related package whose root part,
    // of type application/xop+xml, holds the envelope.
    bool mtomReplies = false;
    // Answers 400 Bad Request, as the web servers that many cameras embed do, to a request whose Host header
    // does not name this device: its address, with the port unless that is 80 (RFC 9112, 3.2).
    bool strictHost = false;
    // Holds WS-Addressing 1.0 to the letter, as some cameras do: a request that carries wsa:Action without a
    // wsa:MessageID gets a wsa:MessageAddressingHeaderRequired fault, but only after the operation was done (a
    // Subscribe made its subscription all the same).
    bool requireMessageId = false;
    // Prints one line per request (method, path, operation, status) on standard output; never credentials.
    bool printRequests = false;
    // When set, subscriptions share one manager address and tell themselves apart by a reference parameter
    // of this local name, in this namespace, that the client must echo as a SOAP header.
    std::string referenceParameterNamespace{};
    std::string referenceParameterName{};
    // Told, under the device's lock, when a profile's multicast streaming starts (true) or stops, with the
    // multicast settings of its video encoder, so that a media server can send the stream to that group.
    std::function<void(const std::string& profile, const MulticastSettings& video, bool streaming)>
        onMulticastStreaming{};
};

struct RecordedRequest {
    std::string method{};
    std::string path{};
    std::string operation{};  // the local name of the Body's first element, empty for other requests
    std::string raw{};        // every byte as it arrived
    std::string body{};       // the body, with any chunked transfer coding removed
    Clock::time_point at{};
};

// The services, by the path their address ends in.
enum class Service { device, media, ptz, imaging, events, analytics, deviceIO, recording, search, replay };

class SimOnvifDevice {
public:
    explicit SimOnvifDevice(SimOnvifConfig config);
    ~SimOnvifDevice();
    SimOnvifDevice(const SimOnvifDevice&) = delete;
    SimOnvifDevice& operator=(const SimOnvifDevice&) = delete;

    // Starts listening; false when the address and port cannot be had.
    bool start();
    void stop();

    const SimOnvifConfig& config() const;
    std::uint16_t port() const;
    // "http://127.0.0.21" (with ":port" unless it is 80), and a service's address below it.
    std::string baseUrl() const;
    std::string serviceUrl(Service service) const;

    // Changes settings while running (credentials, authentication failure, tolerances).
    void configure(const std::function<void(SimOnvifConfig&)>& change);
    // Reads or changes the device's state under its lock.
    void edit(const std::function<void(DeviceState&)>& change);
    DeviceState state() const;

    // Sets the device's clock off the real one.
    void setClockOffset(std::chrono::seconds offset);

    // From now on, requests for `operation` (the Body's first element, "GetProfiles"; "media/GetProfiles" to
    // name one service; "*" for every request) misbehave as described, up to `times` of them, once `after` of
    // them have been answered as usual.
    void misbehave(const std::string& operation, Misbehaviour how);
    void behave();

    // Delivers a notification to every pull point and push subscriber; properties are remembered for
    // SetSynchronizationPoint and new subscriptions.
    void injectEvent(const SimEvent& event);

    // Waits until `count` notifications in all have been posted to push subscribers, each post ending with the
    // subscriber's reply or a failure; false when `timeout` passes first.
    bool waitForPushes(std::size_t count, std::chrono::milliseconds timeout) const;

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(std::string_view operation) const;
    void clearRequests();
    // Waits until `count` requests for `operation` ("*" for any) have arrived.
    bool waitForRequests(std::string_view operation, std::size_t count, std::chrono::milliseconds timeout) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

std::string_view servicePath(Service service);

}  // namespace xlsim
